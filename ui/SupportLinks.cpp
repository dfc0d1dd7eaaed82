/*
 * Reads the support links from a key lookup, stores them as a device service and hands out copies.
 * Read starts from the defaults and overwrites only what the lookup returns.
 */
#include "ui/SupportLinks.h"

#include <memory>

#include "platform/engine/Device.h"

namespace ui {

SupportLinks SupportLinks::Read(const Lookup& lookup) {
  SupportLinks links;
  // Calling an empty std::function throws, so no lookup at all means plain defaults.
  if (!lookup)
    return links;
  const auto take = [&](std::string_view key, std::string& field) {
    // A value that is present but empty still replaces the default.
    if (auto value = lookup(key))
      field = std::move(*value);
  };
  take(kWhatsAppKey, links.SupportWhatsAppUrl);
  take(kTelegramKey, links.SupportTelegramUrl);
  take(kMailtoKey, links.SupportMailtoUrl);
  take(kAffiliateKey, links.AffiliatePageUrl);
  return links;
}

void SupportLinks::Install(platform::Device& device, SupportLinks links) {
  device.GetServices().Set(std::make_shared<SupportLinks>(std::move(links)));
}

SupportLinks SupportLinks::Of(platform::Device& device) {
  if (const auto* links = device.GetServices().Get<SupportLinks>())
    return *links;
  return SupportLinks{};
}

}  // namespace ui
