#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/media/UrlOpener.h"

namespace platform {

// Opener of a device without a system: keeps every address it was handed, exactly as given.
class HeadlessUrlOpener final : public UrlOpener {
 public:
  bool Open(std::string_view url) override;

  const std::vector<std::string>& Opened() const { return opened_; }
  // Addresses turned away by IsOpenable, so tests can tell "refused" from "never asked".
  const std::vector<std::string>& Refused() const { return refused_; }
  void Clear();

 private:
  std::vector<std::string> opened_;
  std::vector<std::string> refused_;
};

}  // namespace platform
