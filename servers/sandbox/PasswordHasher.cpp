/*
 * Makes argon2id strings from secrets and checks secrets against them; the object's cost shapes
 * new hashes only, since checking reads cost and salt from the stored string.
 */
#include "servers/sandbox/PasswordHasher.h"

#include <sodium.h>

namespace sandbox {

PasswordHasher::Cost PasswordHasher::Interactive() {
  return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

PasswordHasher::Cost PasswordHasher::Minimum() {
  return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
}

bool PasswordHasher::Valid(const Cost& cost) {
  return cost.opsLimit >= crypto_pwhash_OPSLIMIT_MIN &&
         cost.opsLimit <= crypto_pwhash_OPSLIMIT_MAX &&
         cost.memLimitBytes >= crypto_pwhash_MEMLIMIT_MIN &&
         cost.memLimitBytes <= crypto_pwhash_MEMLIMIT_MAX;
}

std::optional<std::string> PasswordHasher::Hash(std::string_view secret) const {
  char out[crypto_pwhash_STRBYTES];
  // A fresh random salt goes into each call, so hashing one secret twice gives different strings:
  // compare with Verify(), never by equality.
  if (crypto_pwhash_str_alg(out, secret.data(), secret.size(), cost_.opsLimit, cost_.memLimitBytes,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    return std::nullopt;
  // The text is zero-terminated within the buffer.
  return std::string(out);
}

bool PasswordHasher::Verify(const std::string& encoded, std::string_view secret) const {
  if (encoded.empty())
    return false;
  return crypto_pwhash_str_verify(encoded.c_str(), secret.data(), secret.size()) == 0;
}

}  // namespace sandbox
