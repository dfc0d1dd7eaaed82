#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/net/NetworkView.h"

namespace table {

class PlayerController;
class SideShowAnouncePanel;
class SideShowPanel;
class SideShowWiningPanel;

// The side show: with more than two players, the requester's hand against one other's; the
// loser packs and the requester pays.
class SideShowHandler : public platform::Component {
 public:
  platform::Ref<SideShowPanel> sideShowPanel;
  platform::Ref<SideShowWiningPanel> sideShowWinningPanel;
  platform::Ref<SideShowAnouncePanel> sideShowAnnouncePanel;
  int32_t result = 0;  // the last comparison: 1 requester wins, -1 asked player wins

  void RequestSideshow(const std::string& IDName, const platform::net::RpcInfo& info);
  void ReceiveSideshowRequest(int32_t challengerId);
  void RespondToSideshow(bool accepted, int32_t challengerId);
  void PerformSideshow(int32_t challengerId, int32_t challengedId,
                       const platform::net::RpcInfo& info);
  void AnnounceSideshowResult(const std::string& resultMessage);
  void FoldFromSideShow1(int32_t FoldID);
  size_t PendingCount() const { return pending_.size(); }

 protected:
  void Awake() override;

 private:
  // One performed side show, kept apart from any other under way, by the requester's number.
  struct Pending {
    platform::Ref<PlayerController> challenger;
    platform::Ref<PlayerController> playerToFold;
    int32_t result = 0;
  };
  void RaiseMoney(int32_t challengerId);
  platform::Ref<platform::net::NetworkView> view_;
  std::map<int32_t, Pending> pending_;
};

}  // namespace table
