#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cards/PlayerData.h"
#include "platform/engine/Component.h"
#include "platform/engine/DeviceStatic.h"
#include "platform/engine/Ref.h"

namespace platform::net {
class NetworkView;
struct RemoteCallDecl;
}  // namespace platform::net

namespace cards {

// The table's store of rank records: one record per seat, keyed by seat id, collected from every
// device and parsed into PlayerData entries for the round controller and settlement.
class PlayerCardRank : public platform::Component {
 public:
  std::vector<std::string> allCardData;  // records in order of arrival
  std::vector<std::string> playerIDs;    // seat id (decimal) of each record
  // The pieces of the record split last; clearing sets every slot to none and keeps the length.
  std::vector<std::optional<std::string>> splittedString;
  // Pieces of each parsed record; entry i belongs to record i.
  std::vector<std::string> rankSubstrings;    // piece 0, "Rank: ..."
  std::vector<std::string> valueSubstrings;   // piece 1, " Top: ..."
  std::vector<std::string> topSubstrings;     // piece 2, " Kicker: ..."
  std::vector<std::string> kickerSubstrings;  // piece 3, " Flop: ..."
  std::vector<std::string> flopSubstrings;    // piece 4, "Default" for a well-formed record
  std::vector<PlayerData> playerDataList;
  // The round controller on the same object; the table sets it.
  platform::Ref<platform::Component> ctManager;

  // The table's store; the first one wins and a second copy destroys its object.
  static inline const platform::DeviceStatic<PlayerCardRank> Instance;

  // How the store reaches the other devices through the table object: whether this device owns
  // that object, and the sends of "UpdateCardRanksRPC" and "ClearAllListRPC" to all devices.
  // Without a room the sends run here at once, as a send to all does for its sender.
  struct Link {
    std::function<bool()> isMine;
    std::function<void(const std::string& updatedCardRanks, int32_t updatedPlayerIDs)>
        sendUpdateToAll;
    std::function<void()> sendClearToAll;
  };
  void SetLink(Link link) { link_ = std::move(link); }
  // When set, a received record is kept only for a seat id it accepts (the seats at the table).
  std::function<bool(int32_t seatId)> seatFilter;
  // Sends and receives through the table object's view: `update` and `clear` are the table
  // protocol's declarations of "UpdateCardRanksRPC" and "ClearAllListRPC".
  void ConnectView(platform::net::NetworkView& view, const platform::net::RemoteCallDecl& update,
                   const platform::net::RemoteCallDecl& clear);

  // Stores the record under its seat id, in place of one received for that seat, and sends it
  // to every device.
  void SetCardRankForPlayer(int32_t playerId, const std::string& cardRank);
  // Remote-call target: stores the record once per seat id.
  void UpdateCardRanksRPC(const std::string& updatedCardRanks, int32_t updatedPlayerIDs);
  // A record told by a private table's dealer, the one source of records there: it takes the
  // place of any other for the seat and is parsed at once (the dealer tells it only once the
  // hand is shown, after the deal's parse). Returns the seat's new entry, or null when it made
  // none.
  const PlayerData* TakeDealerRecord(int32_t seatId, const std::string& record);
  // The record at this position of the list (a position, not a seat id), or "Unknown".
  std::string GetCardRankForPlayer(int playerId) const;

  // Parse every collected record into playerDataList.
  void CreatePlayerList();
  void CheckPlayerRanks() { CreatePlayerList(); }
  void SplittingDemo(int index);
  void AddPlayerInfos(int index);
  void SetRankings(PlayerData& player, int index);
  void SetInitialValue(PlayerData& player, int index);
  void SetKickerValue(PlayerData& player, int index);
  void SetFlopValue(PlayerData& player, int index);

  // Owner only: empties the store on every device.
  void ClearAllList();
  void ClearAllListRPC();

 protected:
  void Awake() override;

 private:
  static std::vector<std::string> SplitString(const std::string& input,
                                              const std::string& delimiter);
  static std::string ExtractValueFromFormattedString(const std::string& input,
                                                     const std::string& key);
  bool IsMine() const { return !link_.isMine || link_.isMine(); }

  Link link_;
};

}  // namespace cards
