#include "lobby/PlayerManager.h"

#include <charconv>
#include <string>

#include "backend/LoginManager.h"

#include "lobby/SceneFlow.h"
#include "platform/engine/Device.h"
#include "platform/net/NetworkService.h"
#include "platform/net/NetworkView.h"

namespace lobby {

void PlayerManager::Awake() {
  if (auto* view = GetComponent<platform::net::NetworkView>())
    view_ = platform::Ref<platform::net::NetworkView>(*view);
}

void PlayerManager::Start() {
  if (view_ && view_->isMine())
    CreateController();
}

void PlayerManager::CreateController() {
  if (controller_ || !view_)
    return;
  auto* net = platform::net::NetworkService::Of(GetDevice());
  if (!net)
    return;
  platform::Vec3 at{};
  if (auto* spawns = GetDevice().Find(scene::kSpawnManager); spawns && spawns->ChildCount() > 0) {
    const int pick = GetDevice().GetRandom().Range(0, static_cast<int>(spawns->ChildCount()));
    at = spawns->GetChild(static_cast<size_t>(pick))->Position();
  }
  // The seat carries its owner's chips at sitting down, so every device starts from the same
  // count for it.
  int32_t chips = 0;
  // Not its owner's phone: under the backend's contract a phone number alone opens its account,
  // so it never goes to the other devices of a table (an unpaid win names its winner by nickname).
  if (auto* login = backend::LoginManager::Instance.Get(GetDevice())) {
    const std::string& text = login->balance;
    auto result = std::from_chars(text.data(), text.data() + text.size(), chips);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
      chips = 0;
  }
  if (auto* seat = net->Instantiate(scene::kSeatTemplate, at, {view_->viewID(), chips}))
    controller_ = platform::Ref<platform::GameObject>(*seat);
}

}  // namespace lobby
