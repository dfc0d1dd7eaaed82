/*
 * Holds the one table of remote calls that senders and handlers look up by name. Build writes it
 * out, All keeps the single copy, and Find and Get search it, differing only in what an unknown
 * name does. Handlers read their arguments by position and type, so a row and its handler have to
 * change together.
 */
#include "table/TableMessageCatalogue.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "lobby/LobbyMessages.h"

namespace table {
namespace {

using platform::net::RemoteCallDecl;
using platform::net::RpcTarget;
using platform::net::SenderRule;
using platform::net::WireType;

constexpr auto kInt = WireType::Int32;
constexpr auto kString = WireType::String;
constexpr auto kDict = WireType::Dict;
constexpr auto kAll = RpcTarget::All;
constexpr auto kOthers = RpcTarget::Others;
constexpr auto kPlayer = RpcTarget::Player;
constexpr auto kAny = SenderRule::AnyDevice;
constexpr auto kOwner = SenderRule::ViewOwner;
constexpr auto kMaster = SenderRule::MasterClient;

const char* const kTable = "table object";
const char* const kSeat = "seat object";
const char* const kWaitingRoom = "waiting-room object";
const char* const kDealer = "dealer object";
const char* const kCardDatabase = "card-database object";

// Each row gives the name, the object it travels on, the target, the argument types in order, and
// the sender rule. "PerformSideshow", for example, goes to all devices with two integers and may
// come from any device, as the asked player's device sends it, while "FoldFromSideShow1" is the
// host's alone.
std::vector<RemoteCallDecl> Build() {
  return {
      // Seating and start.
      lobby::LoadSceneDecl(),
      {"PlayerReady", kSeat, kAll, {kInt}, kAny},
      {"UpdatedUserIcone", kSeat, kAll, {kInt, kInt}, kOwner},
      {"StartGameRPC", kWaitingRoom, kAll, {}, kMaster},
      // Dealing and hand ranks.
      {"ReceiveCardDatabase", kCardDatabase, kOthers, {kString}, kMaster},
      {"SyncPlayerCardData", kDealer, kAll, {kString, kDict}, kMaster},
      {"ClearCardRPC", kDealer, kAll, {}, kMaster},
      {"SetCardData", kSeat, kAll, {kInt}, kAny},
      {"UpdateCardRanksRPC", kTable, kAll, {kString, kInt}, kAny},
      {"ClearAllListRPC", kTable, kAll, {}, kMaster},
      // Turn flow. "PlayerLeavTheRoom" comes from the host or from the device whose turn just
      // ended, so any device may send it.
      {"PlayerLeavTheRoom", kTable, kAll, {}, kAny},
      {"FindCurrentTrunPlayer", kTable, kAll, {kInt}, kMaster},
      {"ResetAllPlayerTurn", kSeat, kAll, {kInt}, kOwner},
      // Betting actions, each on the acting player's own seat.
      {"Raise", kSeat, kAll, {kInt}, kOwner},
      {"CallSeen", kSeat, kAll, {kString}, kOwner},
      {"Fold", kSeat, kAll, {kString}, kOwner},
      {"AutoFold", kSeat, kAll, {kString}, kOwner},
      {"RaiseMoneyFromSideShow", kSeat, kAll, {kInt}, kOwner},
      // Show and side show.
      {"UpdatedRequestShow", kTable, kAll, {kString}, kAny},
      {"UpdatedReceiveShowRequest", kTable, kPlayer, {kInt}, kMaster},
      {"UpdatedPerformShow", kTable, kAll, {kInt, kInt}, kAny},
      {"SetShowWinner", kTable, kAll, {kInt}, kMaster},
      {"RequestSideshow", kTable, kAll, {kString}, kAny},
      {"ReceiveSideshowRequest", kTable, kPlayer, {kInt}, kMaster},
      {"PerformSideshow", kTable, kAll, {kInt, kInt}, kAny},
      {"AnnounceSideshowResult", kTable, kAll, {kString}, kAny},
      {"FoldFromSideShow1", kTable, kAll, {kInt}, kMaster},
      {"NotifySideshowRejected", kTable, kAll, {kInt}, kAny},
      // End of a deal. The payout travels on the winner's seat but only the host pays.
      {"DisplaySideShowCard", kTable, kAll, {kString, kString}, kMaster},
      {"UpdatedWinnerPrice", kSeat, kAll, {kInt, kInt, kString}, kMaster},
  };
}

}  // namespace

const std::vector<RemoteCallDecl>& TableMessageCatalogue::All() {
  // Built on the first call and constant afterwards, so pointers and references to its rows stay
  // valid until the program exits.
  static const std::vector<RemoteCallDecl> catalogue = Build();
  return catalogue;
}

// A linear search in which the first match wins: a second row with the same name would never be
// found.
const RemoteCallDecl* TableMessageCatalogue::Find(std::string_view name) {
  for (const auto& decl : All())
    if (decl.name == name)
      return &decl;
  return nullptr;
}

// Handlers are registered through this too, so a misspelt name can stop the program as early as a
// component's Awake.
const RemoteCallDecl& TableMessageCatalogue::Get(std::string_view name) {
  if (const RemoteCallDecl* decl = Find(name))
    return *decl;
  // Copied into a std::string because a string_view need not end in the null character that %s
  // relies on.
  std::fprintf(stderr, "table message %s is not in the catalogue\n", std::string(name).c_str());
  std::abort();
}

}  // namespace table
