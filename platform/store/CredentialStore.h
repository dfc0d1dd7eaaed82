#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform::store {

// Secrets kept on the device (the remembered "password"), never in the settings file. The
// entries are sealed together with an authenticated secret-key cipher (XSalsa20-Poly1305) in
// credentials.bin; the 32-byte key lives in its own file, credentials.key, created readable and
// writable by the owner only. A sealed file that fails to open (tampered, or its key lost)
// reads as empty and is reported through LastError; the next Set replaces it.
class CredentialStore {
 public:
  static constexpr const char* kFileName = "credentials.bin";
  static constexpr const char* kKeyFileName = "credentials.key";

  explicit CredentialStore(std::filesystem::path folder);
  ~CredentialStore();
  CredentialStore(const CredentialStore&) = delete;
  CredentialStore& operator=(const CredentialStore&) = delete;

  std::optional<std::string> Get(std::string_view key);
  bool Set(std::string_view key, std::string_view secret);
  bool Delete(std::string_view key);

  const std::string& LastError() const { return lastError_; }
  const std::filesystem::path& FilePath() const { return file_; }
  const std::filesystem::path& KeyPath() const { return keyFile_; }

 private:
  bool Load();
  bool Save();
  bool LoadKey(bool create);
  void Wipe();

  std::filesystem::path folder_, file_, keyFile_;
  std::map<std::string, std::string, std::less<>> entries_;
  std::string key_;  // empty until read or made
  bool loaded_ = false;
  std::string lastError_;
};

}  // namespace platform::store
