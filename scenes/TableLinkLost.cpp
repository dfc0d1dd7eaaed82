#include "scenes/TableLinkLost.h"

#include "lobby/LoadLevel.h"
#include "lobby/SceneFlow.h"
#include "platform/engine/Color32.h"
#include "platform/engine/Device.h"
#include "platform/net/relay/RelayTransport.h"
#include "ui/LogInStatuts.h"

namespace scenes {

void TableLinkLost::OnDisconnected(const std::string& cause) {
  platform::Device& d = GetDevice();
  if (!pending_.empty() || d.Scenes().ActiveIndex() != lobby::scene::kGame)
    return;
  // The player's own way out already goes to the menu; its disconnect is not news to them.
  if (auto* level = lobby::LoadLevel::Instance.Get(d); level && level->IsLeaving())
    return;
  pending_ = platform::net::kTableWentOn;
  since_ = d.GetClock().RealTime();
  Log().Warning("Link to the table lost: " + cause + "; back to the main menu");
  d.DontDestroyOnLoad(gameObject());
  d.Scenes().LoadScene(lobby::scene::kMainMenu);
}

void TableLinkLost::Update() {
  if (pending_.empty())
    return;
  platform::Device& d = GetDevice();
  const bool menuUp = d.Scenes().ActiveIndex() == lobby::scene::kMainMenu &&
                      d.Scenes().IsSceneStarted() && !d.Scenes().IsLoadPending();
  if (menuUp)
    if (auto* banner = ui::LogInStatuts::instance.Get(d)) {
      banner->ShowLog(pending_, platform::Color32::Red());
      pending_.clear();
      d.Destroy(gameObject());
      return;
    }
  // Somewhere else after all (signed out on the way, the app closing): nothing to say there.
  if ((!menuUp && !d.Scenes().IsLoadPending() &&
       d.Scenes().ActiveIndex() != lobby::scene::kMainMenu) ||
      d.GetClock().RealTime() - since_ > kWaitForMenuSeconds) {
    Log().Warning("The main menu did not show; the lost table is not told");
    pending_.clear();
    d.Destroy(gameObject());
  }
}

}  // namespace scenes
