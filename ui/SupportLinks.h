#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class Device;
}

namespace ui {

// Where the support panel's buttons lead. The operator sets these; until then they point at
// reserved example domains, so nothing real is reached by accident. A device registers its
// links as a service; a panel on a device without one uses these defaults.
struct SupportLinks {
  static constexpr std::string_view kWhatsAppKey = "SupportWhatsAppUrl";
  static constexpr std::string_view kTelegramKey = "SupportTelegramUrl";
  static constexpr std::string_view kMailtoKey = "SupportMailtoUrl";
  static constexpr std::string_view kAffiliateKey = "AffiliatePageUrl";

  std::string SupportWhatsAppUrl = "https://wa.example.com/+8801000000000";
  std::string SupportTelegramUrl = "https://t.example.com/threecard_support";
  std::string SupportMailtoUrl = "mailto:support@example.com";
  std::string AffiliatePageUrl = "https://support.example.org/affiliate/";

  // Reads each setting by its key; a key the source does not have keeps its default.
  using Lookup = std::function<std::optional<std::string>(std::string_view key)>;
  static SupportLinks Read(const Lookup& lookup);

  // Registers `links` as the device's support links.
  static void Install(platform::Device& device, SupportLinks links);
  // The device's support links, or the defaults when it has none.
  static SupportLinks Of(platform::Device& device);
};

}  // namespace ui
