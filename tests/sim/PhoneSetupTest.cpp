/*
 * Checks how a phone is put together on a device: its services, scenes, data folder and transport.
 * The first two tests go through a helper that supplies in-process HTTP and a loopback link, so
 * they need no outside server; the relay test leaves the transport to the setup and wraps it in a
 * recorder that shares a vector of messages with the test. Each phone is set up on its device
 * before services are looked up or frames stepped. The last test needs no device and checks relay
 * addresses alone.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "backend/ApiSettings.h"
#include "platform/engine/Device.h"
#include "platform/http/HttpService.h"
#include "platform/http/InProcessHttpClient.h"
#include "platform/net/LoopbackHub.h"
#include "platform/net/LoopbackLink.h"
#include "platform/net/NetworkService.h"
#include "platform/store/CredentialStore.h"
#include "platform/store/SettingsStore.h"
#include "scenes/GameScenePaths.h"
#include "scenes/PhoneSetup.h"
#include "ui/AudioController.h"

namespace {

namespace fs = std::filesystem;

// Every HTTP request gets a default-constructed response, and the link comes from the caller's
// hub. An empty `dir` leaves the choice of data folder to the setup.
scenes::PhoneWiring Wiring(platform::Device& d, platform::net::LoopbackHub& hub, fs::path dir) {
  scenes::PhoneWiring w;
  w.http = std::make_shared<platform::http::InProcessHttpClient>(
      d.GetClock(),
      [](const platform::http::HttpRequest&) { return platform::http::HttpResponse{}; });
  w.transport = hub.CreateLink();
  w.apiBaseUrl = "https://api.example.test";
  w.dataDir = std::move(dir);
  return w;
}

// One call gives a phone every service, its scenes, and the sounds of every scene.
TEST(PhoneSetup, WiresEveryServiceAndScene) {
  platform::VirtualClock clock;
  platform::net::LoopbackHub hub(clock);
  // Kept outside the inner block so the path can still be checked once the device is gone.
  fs::path folder;
  {
    platform::Device d;
    const scenes::Phone phone = scenes::SetUpPhone(d, Wiring(d, hub, {}));
    folder = phone.dataDir;
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(fs::is_directory(folder));
    auto* settings = d.GetServices().Get<platform::store::SettingsStore>();
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->SetString("phone", "01712345678"));
    // The file must exist straight after the set, with the phone still running and no separate
    // save call.
    EXPECT_TRUE(fs::exists(folder / platform::store::SettingsStore::kFileName));
    auto* credentials = d.GetServices().Get<platform::store::CredentialStore>();
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->FilePath().parent_path(), folder);
    EXPECT_TRUE(platform::http::HttpService::Get(d));
    EXPECT_EQ(platform::net::NetworkService::Of(d), phone.network);
    EXPECT_EQ(backend::ApiSettings::BaseUrl(d), "https://api.example.test");
    EXPECT_TRUE(phone.media.has_value());
    EXPECT_TRUE(d.Scenes().HasScene("SignIn"));
    EXPECT_TRUE(d.Scenes().HasScene(scenes::GamePaths::kSceneName));

    ASSERT_TRUE(d.Scenes().LoadScene(scenes::GamePaths::kBuildIndex));
    d.Step();
    d.Step();
    const auto controllers = d.FindObjectsOfType<ui::AudioController>(true);
    // Without this, an empty list would let the loop below pass having checked no sounds.
    EXPECT_FALSE(controllers.empty());
    for (auto* audio : controllers)
      EXPECT_TRUE(audio->callSound && audio->warningSound);
  }
  // A temporary folder goes with its phone.
  EXPECT_FALSE(fs::exists(folder));
}

// A phone given its own folder keeps it, and finds what it stored there the next time.
TEST(PhoneSetup, AGivenDataFolderIsKept) {
  platform::VirtualClock clock;
  platform::net::LoopbackHub hub(clock);
  const fs::path folder =
      fs::temp_directory_path() /
      ("threecard-phone-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  // The folder name can repeat between runs, and a settings file left by an earlier one could
  // satisfy the checks below.
  fs::remove_all(folder);
  fs::create_directories(folder);
  {
    platform::Device d;
    scenes::SetUpPhone(d, Wiring(d, hub, folder));
    d.GetServices().Get<platform::store::SettingsStore>()->SetString("phone", "01712345678");
  }
  EXPECT_TRUE(fs::exists(folder / platform::store::SettingsStore::kFileName));
  {
    // A fresh device, built after the first is destroyed, so the number has to come back from the
    // folder and not from memory.
    platform::Device d;
    scenes::SetUpPhone(d, Wiring(d, hub, folder));
    EXPECT_EQ(d.GetServices().Get<platform::store::SettingsStore>()->GetString("phone"),
              "01712345678");
  }
  fs::remove_all(folder);
}

// Hands on what the wrapped transport receives, and remembers which kinds of message came.
class Recorder final : public platform::net::RoomTransport {
 public:
  Recorder(std::unique_ptr<platform::net::RoomTransport> inner, std::vector<std::string>& seen)
      : inner_(std::move(inner)), seen_(seen) {}
  void Send(platform::net::ClientMessage message) override { inner_->Send(std::move(message)); }
  // Records only after the inner transport has filled `out`, which goes on to the caller
  // unchanged; an empty receive adds nothing to `seen_`.
  bool Receive(platform::net::ServiceMessage& out) override {
    if (!inner_->Receive(out))
      return false;
    if (const auto* lost = std::get_if<platform::net::Disconnected>(&out))
      seen_.push_back("Disconnected: " + lost->reason);
    else
      seen_.push_back("other");
    return true;
  }

 private:
  std::unique_ptr<platform::net::RoomTransport> inner_;
  std::vector<std::string>& seen_;
};

// A relay address gives the phone its own connection, worked from the phone's frames: nothing
// listens on the port, and the refusal reaches the phone as the service's disconnection, through
// the wrapper the caller asked for.
TEST(PhoneSetup, ARelayAddressGivesThePhoneARelayConnection) {
  platform::Device d;
  scenes::PhoneWiring w;
  w.relayUrl = "ws://127.0.0.1:1";
  std::vector<std::string> seen;
  // The wrapper takes ownership of the setup's transport and returns the one to use in its place.
  w.wrapTransport = [&](std::unique_ptr<platform::net::RoomTransport> inner) {
    return std::make_unique<Recorder>(std::move(inner), seen);
  };
  const scenes::Phone phone = scenes::SetUpPhone(d, std::move(w));
  ASSERT_TRUE(phone.network);
  phone.network->ConnectUsingSettings();
  // A refused loopback connection is answered at once; the bound only keeps a broken test short.
  for (int i = 0; i < 500 && seen.empty(); ++i) {
    d.Step();
    // The connection attempt runs in real time, so frames are spaced out: 500 rounds of 10 ms
    // allow at least five seconds.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Stops here on a timeout too, since `seen[0]` below needs an entry.
  ASSERT_EQ(seen.size(), 1u);
  // `rfind` with position 0 matches only at the start, so the rest of the reason may vary.
  EXPECT_EQ(seen[0].rfind("Disconnected: cannot connect to the relay", 0), 0u) << seen[0];
  EXPECT_FALSE(phone.network->IsConnected());
}

TEST(PhoneSetup, RelayAddresses) {
  struct Case {
    const char* url;
    bool ok;
  };
  // A port may be left out, but a colon must be followed by a whole number in range: 70000 exceeds
  // 65535, 0 is refused, and 12a has a trailing letter. Colons inside IPv6 brackets do not count
  // as the port separator.
  for (const Case& c :
       {Case{"ws://127.0.0.1:7000", true}, Case{"wss://relay.example.test", true},
        Case{"ws://relay.example.test:443/rooms", true}, Case{"http://127.0.0.1:7000", false},
        Case{"ws://", false}, Case{"ws://host:", false}, Case{"ws://host:70000", false},
        Case{"ws://host:12a", false}, Case{"127.0.0.1:7000", false}, Case{"ws://:7000", false},
        Case{"ws://host:0", false}, Case{"ws://[::1]:7000", true}}) {
    // Declared per case, so a reason from a refused address cannot carry over into an accepted
    // one.
    std::string why;
    EXPECT_EQ(scenes::IsRelayUrl(c.url, &why), c.ok) << c.url;
    // A reason is given exactly when the address is refused.
    EXPECT_EQ(why.empty(), c.ok) << c.url << ": " << why;
  }
}

}  // namespace
