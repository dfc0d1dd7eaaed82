#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace platform::store {

// Secrets kept on the device (the remembered "password"), never in the settings file. The
// entries are sealed together with an authenticated secret-key cipher (XSalsa20-Poly1305) in
// credentials.bin, under a fresh random nonce at every save; the 32-byte key lives in its own
// file, credentials.key, created whole (never half-written) and readable and writable by the
// owner only. A sealed file that fails to open (tampered, or its key lost) reads as empty and
// is reported through LastError; the next Set replaces it. A key file of the wrong size is
// treated as missing: a new key takes its place at the next save, with a warning. Secrets are
// kept byte for byte, whatever their encoding.
class CredentialStore {
 public:
  static constexpr const char* kFileName = "credentials.bin";
  static constexpr const char* kKeyFileName = "credentials.key";

  // Where the store reports what it recovered from without failing (a damaged key replaced).
  // Without one, warnings go to standard error.
  using Warn = std::function<void(const std::string&)>;

  explicit CredentialStore(std::filesystem::path folder, Warn warn = {});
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
  bool MakeKey(bool replace);
  bool Unseal(const std::string& sealed);
  void Warning(const std::string& text);
  void Wipe();

  std::filesystem::path folder_, file_, keyFile_;
  std::map<std::string, std::string, std::less<>> entries_;
  std::string key_;  // empty until read or made
  bool loaded_ = false;
  bool keyDamaged_ = false;  // the key file has the wrong size: the next save replaces it
  Warn warn_;
  std::string lastError_;
};

}  // namespace platform::store
