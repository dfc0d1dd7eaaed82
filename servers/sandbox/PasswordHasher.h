#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace sandbox {

// argon2id through libsodium. The cost is a setting: tests run at the library's minimum so the
// suite stays fast, the served default is the library's interactive level. The stored text
// records its own cost, so hashes made at one cost still verify after the setting changes.
class PasswordHasher {
 public:
  struct Cost {
    unsigned long long opsLimit;
    size_t memLimitBytes;
  };
  static Cost Interactive();
  static Cost Minimum();
  // Whether libsodium accepts the cost.
  static bool Valid(const Cost& cost);

  explicit PasswordHasher(Cost cost) : cost_(cost) {}
  virtual ~PasswordHasher() = default;
  const Cost& GetCost() const { return cost_; }

  // The encoded hash, or nothing when the system cannot give the memory. Virtual so a test can
  // count or hold the calls; the service never hashes any other way.
  virtual std::optional<std::string> Hash(std::string_view secret) const;
  virtual bool Verify(const std::string& encoded, std::string_view secret) const;

 private:
  Cost cost_;
};

}  // namespace sandbox
