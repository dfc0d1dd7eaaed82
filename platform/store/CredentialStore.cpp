#include "platform/store/CredentialStore.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>

#include "platform/store/AtomicFile.h"

namespace platform::store {

using nlohmann::ordered_json;

namespace {
constexpr std::string_view kMagic = "TCCS1";  // format marker, so a foreign file is recognised
constexpr size_t kKeyBytes = crypto_secretbox_KEYBYTES;
constexpr size_t kNonceBytes = crypto_secretbox_NONCEBYTES;

void WipeString(std::string& s) {
  if (!s.empty())
    sodium_memzero(s.data(), s.size());
  s.clear();
}
}  // namespace

CredentialStore::CredentialStore(std::filesystem::path folder)
    : folder_(std::move(folder)), file_(folder_ / kFileName), keyFile_(folder_ / kKeyFileName) {}

CredentialStore::~CredentialStore() {
  Wipe();
}

void CredentialStore::Wipe() {
  for (auto& [k, v] : entries_)
    WipeString(v);
  entries_.clear();
  WipeString(key_);
}

bool CredentialStore::LoadKey(bool create) {
  if (key_.size() == kKeyBytes)
    return true;
  if (sodium_init() < 0) {
    lastError_ = "The crypto library cannot start";
    return false;
  }
  std::string bytes, error;
  bool missing = false;
  if (AtomicFile::Read(keyFile_, bytes, missing, error)) {
    if (bytes.size() != kKeyBytes) {
      WipeString(bytes);
      lastError_ = "Credential key " + keyFile_.string() + " has the wrong size";
      return false;
    }
    key_ = std::move(bytes);
    return true;
  }
  if (!missing) {
    lastError_ = error;
    return false;
  }
  if (!create)
    return false;
  if (!AtomicFile::EnsureFolder(folder_, lastError_))
    return false;
  // O_EXCL: two stores starting at once must not each write a key and lock the other out.
  int fd = ::open(keyFile_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST)
      return LoadKey(false);
    lastError_ = "Cannot create " + keyFile_.string() + ": " + std::strerror(errno);
    return false;
  }
  std::string key(kKeyBytes, '\0');
  randombytes_buf(key.data(), key.size());
  const bool ok =
      ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) {
    WipeString(key);
    ::unlink(keyFile_.c_str());
    lastError_ = "Cannot write " + keyFile_.string();
    return false;
  }
  key_ = std::move(key);
  return true;
}

bool CredentialStore::Load() {
  if (loaded_)
    return true;
  std::string sealed, error;
  bool missing = false;
  if (!AtomicFile::Read(file_, sealed, missing, error)) {
    if (missing) {
      loaded_ = true;  // nothing stored yet
      return true;
    }
    lastError_ = error;
    return false;
  }
  if (!LoadKey(false)) {
    if (lastError_.empty())
      lastError_ = "Credential key " + keyFile_.string() + " is missing";
    return false;
  }
  const size_t header = kMagic.size() + kNonceBytes;
  if (sealed.size() < header + crypto_secretbox_MACBYTES ||
      sealed.compare(0, kMagic.size(), kMagic) != 0) {
    lastError_ = "Stored credentials " + file_.string() + " are not in a known format";
    return false;
  }
  const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data() + kMagic.size());
  const auto* cipher = reinterpret_cast<const unsigned char*>(sealed.data() + header);
  const size_t cipherLen = sealed.size() - header;
  std::string plain(cipherLen - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), cipher, cipherLen,
                                 nonce, reinterpret_cast<const unsigned char*>(key_.data())) != 0) {
    lastError_ = "Stored credentials " + file_.string() + " cannot be opened with their key";
    return false;
  }
  ordered_json root = ordered_json::parse(plain, nullptr, false);
  WipeString(plain);
  if (!root.is_object()) {
    lastError_ = "Stored credentials " + file_.string() + " are damaged";
    return false;
  }
  for (auto& [k, v] : root.items())
    if (v.is_string())
      entries_[k] = v.get<std::string>();
  loaded_ = true;
  return true;
}

bool CredentialStore::Save() {
  if (!LoadKey(true))
    return false;
  ordered_json root = ordered_json::object();
  for (const auto& [k, v] : entries_)
    root[k] = v;
  std::string plain = root.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
  std::string sealed(kMagic.size() + kNonceBytes + plain.size() + crypto_secretbox_MACBYTES, '\0');
  std::memcpy(sealed.data(), kMagic.data(), kMagic.size());
  auto* nonce = reinterpret_cast<unsigned char*>(sealed.data() + kMagic.size());
  randombytes_buf(nonce, kNonceBytes);
  crypto_secretbox_easy(
      reinterpret_cast<unsigned char*>(sealed.data() + kMagic.size() + kNonceBytes),
      reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
      reinterpret_cast<const unsigned char*>(key_.data()));
  WipeString(plain);
  std::string error;
  if (!AtomicFile::Write(file_, sealed, 0600, error)) {
    lastError_ = error;
    return false;
  }
  return true;
}

std::optional<std::string> CredentialStore::Get(std::string_view key) {
  if (!Load())
    return std::nullopt;
  auto it = entries_.find(key);
  if (it == entries_.end())
    return std::nullopt;
  return it->second;
}

bool CredentialStore::Set(std::string_view key, std::string_view secret) {
  // An unreadable file has nothing left to keep: start from what this store holds.
  if (!Load())
    loaded_ = true;
  auto it = entries_.find(key);
  if (it != entries_.end())
    WipeString(it->second);
  entries_.insert_or_assign(std::string(key), std::string(secret));
  return Save();
}

bool CredentialStore::Delete(std::string_view key) {
  if (!Load())
    loaded_ = true;
  auto it = entries_.find(key);
  if (it == entries_.end())
    return true;
  WipeString(it->second);
  entries_.erase(it);
  return Save();
}

}  // namespace platform::store
