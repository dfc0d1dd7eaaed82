#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace platform::net {

// The Ed25519 key a dealer signs its deals with. A relay keeps it in a file so its public key,
// printed when it starts, stays the one its players and auditors hold; the in-process hub makes
// one in memory.
struct PrivateDealKey {
  std::array<uint8_t, 32> publicKey{};
  std::array<uint8_t, 64> secretKey{};

  static PrivateDealKey Generate();
  // Reads the key at `path`, or makes one and writes it there (readable by the owner only) when
  // there is no file. Nothing, with the reason in `error`, when the file cannot be read or
  // written or does not hold a key.
  static std::optional<PrivateDealKey> LoadOrCreate(const std::string& path, std::string& error);
  std::string PublicHex() const;
};

}  // namespace platform::net
