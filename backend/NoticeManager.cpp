/*
 * Requests the notice in a coroutine and hands its text to the banner registered for the same
 * device. ShowNotice only starts the work; FetchNotice then passes through transfer, JSON shape
 * and blank-text checks, and the first one that fails ends it with the banner untouched.
 */
#include "backend/NoticeManager.h"

#include "backend/BackendRequest.h"
#include "backend/InputRules.h"
#include "backend/NoticeResponse.h"
#include "platform/engine/Color32.h"
#include "platform/engine/Device.h"
#include "platform/json/JsonRecord.h"
#include "platform/json/JsonValue.h"
#include "ui/NotificationStatus.h"

namespace backend {

void NoticeManager::Awake() {
  instance.SetIfEmpty(GetDevice(), this);
}

void NoticeManager::ShowNotice() {
  StartCoroutine(FetchNotice());
}

platform::Routine NoticeManager::FetchNotice() {
  auto& device = GetDevice();
  auto response = co_await BackendRequest::Send(device, BackendRequest::Get(apiUrl, true));
  if (!BackendRequest::Succeeded(response)) {
    Log().Error("Failed to fetch notice: " + response.error);
    co_return;
  }
  platform::json::JsonValue root;
  std::string error;
  // The order matters: root is indexed only after it has parsed and proved to be an object, and
  // Fill runs only once "notice" is an object too.
  if (!platform::json::JsonValue::Parse(response.text, root, error) || !root.IsObject() ||
      !root["notice"].IsObject()) {
    Log().Error("Invalid response format");
    co_return;
  }
  NoticeResponse notice;
  platform::json::JsonRecord::Fill(root, notice);
  Log().Info("Notice ID: " + std::to_string(notice.notice.id) +
             ", Message: " + notice.notice.message);
  // A notice of nothing but white space is logged above yet never reaches the banner.
  if (InputRules::Trim(notice.notice.message).empty())
    co_return;
  if (auto* banner = ui::NotificationStatus::instance.Get(device)) {
    banner->ShowLog(notice.notice.message, platform::Color32::Black());
  } else {
    Log().Warning("No notice banner to show the notice on");
  }
}

}  // namespace backend
