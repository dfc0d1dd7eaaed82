/*
 * Makes the dealer's Ed25519 key pair, either fresh in memory or derived from a seed kept in a
 * file. Loading tries the file first; when it cannot be opened, a random seed is written to a
 * temporary file and linked to the real name. Both paths end in the same parser, so a newly made
 * key is derived just as it will be at the next start.
 */
#include "platform/net/PrivateDealKey.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace platform::net {
namespace {

void EnsureSodium() {
  // sodium_init gives 0 the first time and 1 when already done; a negative result is failure. The
  // static runs it once, even with several threads.
  static const bool ready = sodium_init() >= 0;
  if (!ready)
    std::abort();  // no cryptographic source: nothing may be signed
}

}  // namespace

PrivateDealKey PrivateDealKey::Generate() {
  EnsureSodium();
  PrivateDealKey key;
  crypto_sign_keypair(key.publicKey.data(), key.secretKey.data());
  return key;
}

std::string PrivateDealKey::PublicHex() const {
  std::string text(publicKey.size() * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), publicKey.data(), publicKey.size());
  text.pop_back();
  return text;
}

namespace {

std::optional<PrivateDealKey> FromFileText(std::string hex, const std::string& path,
                                           std::string& error) {
  // The file holds the 32-byte seed the key pair is derived from, as hex.
  while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r' || hex.back() == ' '))
    hex.pop_back();
  std::array<uint8_t, crypto_sign_SEEDBYTES> seed{};
  size_t length = 0;
  // sodium_hex2bin stops at the first character that is not a hex digit, so the size is checked on
  // both sides: 64 digits must give 32 bytes.
  const bool ok = hex.size() == seed.size() * 2 &&
                  sodium_hex2bin(seed.data(), seed.size(), hex.data(), hex.size(), nullptr, &length,
                                 nullptr) == 0 &&
                  length == seed.size();
  sodium_memzero(hex.data(), hex.size());
  if (!ok) {
    error = "the deal key file " + path + " does not hold a key (64 hex digits)";
    return std::nullopt;
  }
  PrivateDealKey key;
  crypto_sign_seed_keypair(key.publicKey.data(), key.secretKey.data(), seed.data());
  sodium_memzero(seed.data(), seed.size());
  return key;
}

// Nothing means the file did not open. An empty file gives empty text, which the parser refuses,
// so it is reported and not replaced by a new key.
std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::optional<PrivateDealKey> PrivateDealKey::LoadOrCreate(const std::string& path,
                                                           std::string& error) {
  EnsureSodium();
  if (auto text = ReadFile(path))
    return FromFileText(std::move(*text), path, error);
  std::array<uint8_t, crypto_sign_SEEDBYTES> seed{};
  randombytes_buf(seed.data(), seed.size());
  std::string hex(seed.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), seed.data(), seed.size());
  // sodium_bin2hex ends its 64 digits with a zero byte; the line break takes that place.
  hex.back() = '\n';
  sodium_memzero(seed.data(), seed.size());
  // Written whole to a file only the owner may read, then linked into place, so two relays
  // starting at once never read half a key and never replace one another's.
  std::string temp = path + ".XXXXXX";
  // mkstemp fills in the X's in place, so temp then holds the name that link and unlink need.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    error = "cannot create the deal key file " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  const bool written = ::fchmod(fd, 0600) == 0 &&
                       ::write(fd, hex.data(), hex.size()) == static_cast<ssize_t>(hex.size()) &&
                       ::fsync(fd) == 0;
  ::close(fd);
  // link fails when the name exists, where a rename would replace the other relay's key.
  const bool linked = written && ::link(temp.c_str(), path.c_str()) == 0;
  // Saved here because unlink may change errno.
  const int linkError = errno;
  ::unlink(temp.c_str());
  if (!linked) {
    sodium_memzero(hex.data(), hex.size());
    if (written && linkError == EEXIST)
      if (auto text = ReadFile(path))
        return FromFileText(std::move(*text), path, error);
    error = "cannot write the deal key file " + path + ": " + std::strerror(linkError);
    return std::nullopt;
  }
  return FromFileText(std::move(hex), path, error);
}

}  // namespace platform::net
