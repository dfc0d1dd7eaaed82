#include "platform/store/CredentialStore.h"

#include <sodium.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>

#include "platform/store/AtomicFile.h"

namespace platform::store {

using nlohmann::ordered_json;

namespace {
// Format markers, so a foreign file is recognised. The first form held a JSON object, which
// cannot carry bytes that are not UTF-8; it is still read, and every save writes the second,
// whose entries are length-prefixed bytes.
constexpr std::string_view kMagicJson = "TCCS1";
constexpr std::string_view kMagic = "TCCS2";
static_assert(kMagicJson.size() == kMagic.size());
constexpr size_t kKeyBytes = crypto_secretbox_KEYBYTES;
constexpr size_t kNonceBytes = crypto_secretbox_NONCEBYTES;

void WipeString(std::string& s) {
  if (!s.empty())
    sodium_memzero(s.data(), s.size());
  s.clear();
}

void PutLength(std::string& out, size_t n) {
  for (int i = 0; i < 4; ++i)
    out += static_cast<char>((n >> (8 * i)) & 0xFF);
}

// Reads one length-prefixed piece at `at`; false when the bytes end early.
bool TakePiece(std::string_view in, size_t& at, std::string& piece) {
  if (in.size() - at < 4)
    return false;
  size_t n = 0;
  for (int i = 0; i < 4; ++i)
    n |= static_cast<size_t>(static_cast<unsigned char>(in[at + static_cast<size_t>(i)]))
         << (8 * i);
  at += 4;
  if (in.size() - at < n)
    return false;
  piece.assign(in.substr(at, n));
  at += n;
  return true;
}
}  // namespace

CredentialStore::CredentialStore(std::filesystem::path folder, Warn warn)
    : folder_(std::move(folder)),
      file_(folder_ / kFileName),
      keyFile_(folder_ / kKeyFileName),
      warn_(std::move(warn)) {}

CredentialStore::~CredentialStore() {
  Wipe();
}

void CredentialStore::Wipe() {
  for (auto& [k, v] : entries_)
    WipeString(v);
  entries_.clear();
  WipeString(key_);
}

void CredentialStore::Warning(const std::string& text) {
  if (warn_)
    warn_(text);
  else
    std::fprintf(stderr, "warning: %s\n", text.c_str());
}

bool CredentialStore::LoadKey(bool create) {
  if (key_.size() == kKeyBytes)
    return true;
  if (sodium_init() < 0) {
    lastError_ = "The crypto library cannot start";
    return false;
  }
  if (!keyDamaged_) {
    std::string bytes, error;
    bool missing = false;
    if (AtomicFile::Read(keyFile_, bytes, missing, error)) {
      if (bytes.size() == kKeyBytes) {
        key_ = std::move(bytes);
        return true;
      }
      // Left short or empty by a crash of an older version: no secret can be opened with it,
      // so it is as good as missing. Refusing every save instead would lock the user out.
      WipeString(bytes);
      keyDamaged_ = true;
      Warning("Credential key " + keyFile_.string() +
              " has the wrong size; it is treated as missing and a new key replaces it");
    } else if (!missing) {
      lastError_ = error;
      return false;
    }
  }
  if (!create) {
    if (keyDamaged_)
      lastError_ = "Credential key " + keyFile_.string() + " has the wrong size";
    return false;
  }
  return MakeKey(keyDamaged_);
}

bool CredentialStore::MakeKey(bool replace) {
  std::string key(kKeyBytes, '\0');
  randombytes_buf(key.data(), key.size());
  std::string error;
  bool ok = false;
  if (replace) {
    ok = AtomicFile::Write(keyFile_, key, 0600, error);
  } else {
    // Created only if still missing: two stores starting at once must not each write a key and
    // lock the other out.
    bool existed = false;
    ok = AtomicFile::Create(keyFile_, key, 0600, existed, error);
    if (!ok && existed) {
      WipeString(key);
      return LoadKey(false);
    }
  }
  if (!ok) {
    WipeString(key);
    lastError_ = error;
    return false;
  }
  key_ = std::move(key);
  keyDamaged_ = false;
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
  const bool ok = Unseal(sealed);
  WipeString(sealed);
  return ok;
}

bool CredentialStore::Unseal(const std::string& sealed) {
  const size_t header = kMagic.size() + kNonceBytes;
  const bool json = sealed.compare(0, kMagicJson.size(), kMagicJson) == 0;
  if (sealed.size() < header + crypto_secretbox_MACBYTES ||
      (!json && sealed.compare(0, kMagic.size(), kMagic) != 0)) {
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
  std::map<std::string, std::string, std::less<>> entries;
  bool ok = true;
  if (json) {
    ordered_json root = ordered_json::parse(plain, nullptr, false);
    ok = root.is_object();
    if (ok)
      for (auto& [k, v] : root.items())
        if (v.is_string())
          entries[k] = v.get<std::string>();
  } else {
    size_t at = 0;
    std::string k, v;
    while (ok && at < plain.size()) {
      ok = TakePiece(plain, at, k) && TakePiece(plain, at, v);
      if (ok)
        entries[k] = v;
    }
    WipeString(v);
  }
  WipeString(plain);
  if (!ok) {
    for (auto& [k, v] : entries)
      WipeString(v);
    lastError_ = "Stored credentials " + file_.string() + " are damaged";
    return false;
  }
  entries_ = std::move(entries);
  loaded_ = true;
  return true;
}

bool CredentialStore::Save() {
  if (!LoadKey(true))
    return false;
  std::string plain;
  for (const auto& [k, v] : entries_) {
    PutLength(plain, k.size());
    plain += k;
    PutLength(plain, v.size());
    plain += v;
  }
  std::string sealed(kMagic.size() + kNonceBytes + plain.size() + crypto_secretbox_MACBYTES, '\0');
  std::memcpy(sealed.data(), kMagic.data(), kMagic.size());
  // A new nonce for every save: the same key must never seal two texts under one nonce.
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
