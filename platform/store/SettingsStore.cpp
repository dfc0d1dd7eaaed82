/*
 * Keeps the settings in a map in memory and mirrors the whole map to one JSON file. The
 * constructor fills the map once; after that reads come from memory alone, and each change
 * rewrites the file through Save.
 */
#include "platform/store/SettingsStore.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <system_error>

#include "platform/store/AtomicFile.h"

namespace platform::store {

using nlohmann::ordered_json;

SettingsStore::SettingsStore(std::filesystem::path folder) : file_(std::move(folder) / kFileName) {
  std::string bytes, error;
  bool missing = false;
  if (!AtomicFile::Read(file_, bytes, missing, error)) {
    // No file yet is a normal first run, so no error is recorded.
    if (!missing)
      lastError_ = error;
    return;
  }
  // With exceptions off, broken text gives a discarded value, which is not an object and so takes
  // the same branch as a valid array or number.
  ordered_json root = ordered_json::parse(bytes, nullptr, false);
  if (!root.is_object()) {
    // Kept for a person to look at rather than silently written over by the next change.
    std::error_code ec;
    auto aside = file_;
    aside += ".corrupt";
    std::filesystem::rename(file_, aside, ec);
    lastError_ =
        "Settings file " + file_.string() + " is not a JSON object; moved to " + aside.string();
    return;
  }
  for (const auto& [key, value] : root.items()) {
    // Values of other kinds, such as true, 1.5 or null, are not taken in, so the next Save writes
    // the file without them.
    if (value.is_string()) {
      values_[key] = value.get<std::string>();
    } else if (value.is_number_integer()) {
      const auto v = value.get<int64_t>();
      // 2147483648 is one past the int32 range: it is skipped rather than wrapped, and GetInt then
      // gives the fallback.
      if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
        values_[key] = static_cast<int32_t>(v);
    }
  }
}

bool SettingsStore::HasKey(std::string_view key) const {
  return values_.find(key) != values_.end();
}

std::string SettingsStore::GetString(std::string_view key, std::string_view fallback) const {
  auto it = values_.find(key);
  if (it != values_.end())
    if (auto* s = std::get_if<std::string>(&it->second))
      return *s;
  return std::string(fallback);
}

int32_t SettingsStore::GetInt(std::string_view key, int32_t fallback) const {
  auto it = values_.find(key);
  // Nothing is converted: a stored string "5" still gives the fallback.
  if (it != values_.end())
    if (auto* i = std::get_if<int32_t>(&it->second))
      return *i;
  return fallback;
}

bool SettingsStore::SetString(std::string_view key, std::string_view value) {
  // The new value may change the key's type, from number to string or back.
  values_.insert_or_assign(std::string(key), std::string(value));
  return Save();
}

bool SettingsStore::SetInt(std::string_view key, int32_t value) {
  values_.insert_or_assign(std::string(key), value);
  return Save();
}

bool SettingsStore::DeleteKey(std::string_view key) {
  auto it = values_.find(key);
  // Nothing to remove counts as success, without touching the file.
  if (it == values_.end())
    return true;
  values_.erase(it);
  return Save();
}

bool SettingsStore::Save() {
  ordered_json root = ordered_json::object();
  for (const auto& [key, value] : values_) {
    if (auto* s = std::get_if<std::string>(&value))
      root[key] = *s;
    else
      root[key] = std::get<int32_t>(value);
  }
  // Bytes that are not UTF-8 are written as the replacement character instead of making dump
  // throw; the map keeps the original bytes.
  const std::string text = root.dump(2, ' ', false, ordered_json::error_handler_t::replace) + "\n";
  std::string error;
  if (!AtomicFile::Write(file_, text, 0600, error)) {
    lastError_ = error;
    return false;
  }
  return true;
}

}  // namespace platform::store
