#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace platform::store {

// The device's plain key-value settings ("phone", "selectedAvatar"), kept across runs in one
// small JSON file in the device's data folder. Every change is written at once, atomically, so
// a crash never loses or half-writes it. Not for secrets: those go to the CredentialStore.
class SettingsStore {
 public:
  static constexpr const char* kFileName = "settings.json";

  // Reads `folder`/settings.json. A missing file is an empty store; an unreadable one is moved
  // aside (settings.json.corrupt) and reported through LastError.
  explicit SettingsStore(std::filesystem::path folder);

  bool HasKey(std::string_view key) const;
  // The stored string, or `fallback` when the key is missing or holds a number.
  std::string GetString(std::string_view key, std::string_view fallback = {}) const;
  // The stored integer, or `fallback` when the key is missing or holds a string.
  int32_t GetInt(std::string_view key, int32_t fallback = 0) const;

  // False when the file could not be written (the value is kept in memory all the same).
  bool SetString(std::string_view key, std::string_view value);
  bool SetInt(std::string_view key, int32_t value);
  bool DeleteKey(std::string_view key);

  const std::string& LastError() const { return lastError_; }
  const std::filesystem::path& FilePath() const { return file_; }

 private:
  bool Save();

  std::filesystem::path file_;
  std::map<std::string, std::variant<std::string, int32_t>, std::less<>> values_;
  std::string lastError_;
};

}  // namespace platform::store
