/*
 * Turns a device into a working phone in one pass: data folder and stores, media, backend settings
 * and HTTP client, room transport, sound cues, then scenes and templates. SetUpPhone takes the
 * wiring by value and moves the client and the transport out of it into the device's services. The
 * caller gets back the folder path, the headless media if used, and a plain pointer to the network
 * service. The relay helpers at the end can also be called on their own.
 */
#include "scenes/PhoneSetup.h"

#include <unistd.h>

#include <system_error>
#include <utility>

#include "backend/ApiSettings.h"
#include "lobby/RoomManager.h"
#include "lobby/SceneFlow.h"
#include "platform/engine/Device.h"
#include "platform/http/HttpClient.h"
#include "platform/http/HttpService.h"
#include "platform/media/SystemMedia.h"
#include "platform/net/NetworkService.h"
#include "platform/net/RelayUrl.h"
#include "platform/net/RoomTransport.h"
#include "platform/net/relay/RelayTransport.h"
#include "platform/store/CredentialStore.h"
#include "platform/store/SettingsStore.h"
#include "scenes/GameScene.h"
#include "scenes/MainMenuScene.h"
#include "scenes/MatchmakingScene.h"
#include "scenes/SignInScene.h"
#include "ui/AudioController.h"
#include "ui/CueClips.h"

namespace scenes {
namespace {

// A data folder made for one device and removed with it. Registered first among the device's
// services, so it goes last, after the stores that write into it.
class TemporaryDataFolder {
 public:
  explicit TemporaryDataFolder(std::filesystem::path path) : path_(std::move(path)) {}
  // The error_code overload reports a failed removal instead of throwing a filesystem error, which
  // would end the program if it left a destructor.
  ~TemporaryDataFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the same folder a second time, and the first of the two to go would delete
  // it while the other was still in use.
  TemporaryDataFolder(const TemporaryDataFolder&) = delete;
  TemporaryDataFolder& operator=(const TemporaryDataFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Returns an empty path when the folder cannot be made; SetUpPhone tests for that.
std::filesystem::path MakeTemporaryFolder() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec)
    base = "/tmp";
  // mkdtemp overwrites the six X characters in place with a unique suffix, so the pattern has to
  // be a writable string. After the call it holds the real folder name.
  std::string pattern = (base / "threecard-phone-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    return {};
  return pattern;
}

}  // namespace

Phone SetUpPhone(platform::Device& device, PhoneWiring wiring) {
  auto& services = device.GetServices();
  Phone phone;

  // From here on phone.dataDir is the path in use, so the caller can read which folder was chosen.
  // Only a folder made here is registered for removal; one given by the caller stays on disk after
  // the device is gone.
  phone.dataDir = wiring.dataDir;
  if (phone.dataDir.empty()) {
    phone.dataDir = MakeTemporaryFolder();
    if (phone.dataDir.empty())
      device.Log().Error("Cannot make a data folder for the phone");
    else
      services.Set<TemporaryDataFolder>(std::make_shared<TemporaryDataFolder>(phone.dataDir));
  }
  auto settings = std::make_shared<platform::store::SettingsStore>(phone.dataDir);
  // The error has to be read before the store is moved into the services, because the move leaves
  // this pointer null.
  if (!settings->LastError().empty())
    device.Log().Warning(settings->LastError());
  services.Set<platform::store::SettingsStore>(std::move(settings));
  services.Set<platform::store::CredentialStore>(
      std::make_shared<platform::store::CredentialStore>(phone.dataDir));

  // installMedia wins even though headlessMedia is true by default. phone.media is set only in the
  // headless case and stays empty in the other two.
  if (wiring.installMedia)
    wiring.installMedia(device);
  else if (wiring.headlessMedia)
    phone.media = platform::HeadlessMedia::Install(services, device.GetClock());
  else
    platform::SystemMedia::Install(services, device.GetClock());

  backend::ApiSettings::Install(device, std::move(wiring.apiBaseUrl));
  ui::SupportLinks::Install(device, std::move(wiring.links));
  if (wiring.http)
    platform::http::HttpService::Install(device, std::move(wiring.http));
  // A transport given by the caller takes precedence over relayUrl. Wrapping comes after this
  // choice, so it covers both kinds. With neither given, no room service is installed and
  // phone.network stays null.
  if (!wiring.transport && !wiring.relayUrl.empty())
    wiring.transport = MakeRelayTransport(device, wiring.relayUrl);
  if (wiring.transport && wiring.wrapTransport)
    wiring.transport = wiring.wrapTransport(std::move(wiring.transport));
  if (wiring.transport)
    phone.network = &platform::net::NetworkService::Install(device, std::move(wiring.transport));

  // Every scene's sound controller gets the game's cues, whichever scene made it.
  device.Scenes().SceneLoaded().Connect([&device](int, const std::string&) {
    // A controller whose callSound is already set is skipped, so later scene loads do not assign
    // its cues again.
    for (auto* audio : device.FindObjectsOfType<ui::AudioController>(true))
      if (!audio->callSound)
        ui::CueClips::Assign(*audio);
  });

  SignInScene::Register(device);
  MainMenuScene::Register(device);
  // The matchmaking scene holds the room manager, which seats the player once "Game" loads.
  MatchmakingScene::Register(device, [](platform::Device& d) {
    d.CreateObject(lobby::scene::kRoomManagerObject).AddComponent<lobby::RoomManager>();
  });
  RegisterGameScene(device);
  return phone;
}

std::unique_ptr<platform::net::RoomTransport> MakeRelayTransport(platform::Device& device,
                                                                 const std::string& url) {
  platform::net::RelayTransportOptions options;
  options.url = url;
  // The callback keeps a reference to the device, so the device must outlive the transport.
  options.warn = [&device](const std::string& text) { device.Log().Warning(text); };
  return std::make_unique<platform::net::RelayTransport>(std::move(options));
}

bool IsRelayUrl(const std::string& url, std::string* error) {
  platform::net::RelayUrl parsed;
  std::string why;
  // Only the verdict and the reason are used; the parsed address is dropped. On success `error` is
  // left untouched.
  if (platform::net::RelayUrl::Parse(url, parsed, why))
    return true;
  if (error)
    *error = std::move(why);
  return false;
}

}  // namespace scenes
