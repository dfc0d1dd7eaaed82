#include "cards/PlayerCardRank.h"

#include <algorithm>
#include <charconv>

#include "cards/RankRecord.h"
#include "platform/engine/Device.h"
#include "platform/net/NetworkService.h"
#include "platform/net/NetworkView.h"

namespace cards {
namespace {

// Piece `index` of a list, or null when the record at that index has not been split.
const std::string* PieceAt(const std::vector<std::string>& list, int index) {
  return index >= 0 && static_cast<size_t>(index) < list.size() ? &list[static_cast<size_t>(index)]
                                                                : nullptr;
}

// Keeps the piece lists parallel to the records: the pieces of record i go to entry i even when
// records are parsed again or out of order.
void PutAt(std::vector<std::string>& list, int index, const std::string& piece) {
  if (list.size() <= static_cast<size_t>(index))
    list.resize(static_cast<size_t>(index) + 1);
  list[static_cast<size_t>(index)] = piece;
}

}  // namespace

void PlayerCardRank::Awake() {
  if (!Instance.SetIfEmpty(GetDevice(), this))
    GetDevice().Destroy(gameObject());
}

void PlayerCardRank::ConnectView(platform::net::NetworkView& view,
                                 const platform::net::RemoteCallDecl& update,
                                 const platform::net::RemoteCallDecl& clear) {
  using platform::net::WireArgs;
  platform::Ref<platform::net::NetworkView> ref(&view);
  link_.isMine = [ref] { return ref && ref->isMine(); };
  link_.sendUpdateToAll = [ref, update](const std::string& record, int32_t id) {
    if (ref)
      ref->Rpc(update, WireArgs{record, id});
  };
  link_.sendClearToAll = [ref, clear] {
    if (ref)
      ref->Rpc(clear, WireArgs{});
  };
  // The view has checked the sender and the argument types against the declarations.
  view.AddHandler(*this, update, [this](const WireArgs& args, const platform::net::RpcInfo&) {
    const auto* record = args.size() == 2 ? std::get_if<std::string>(&args[0]) : nullptr;
    const auto* id = args.size() == 2 ? std::get_if<int32_t>(&args[1]) : nullptr;
    if (!record || !id) {
      Log().Error("UpdateCardRanksRPC dropped: expected (string, int)");
      return;
    }
    // A private table's records come from its dealer: a device there knows no other hand to
    // write one for, and a record it sends could only mislead.
    if (auto* net = platform::net::NetworkService::Of(GetDevice()); net && net->RoomIsPrivate()) {
      Log().Warning("UpdateCardRanksRPC for seat " + std::to_string(*id) +
                    " dropped: at a private table the dealer tells the ranks");
      return;
    }
    UpdateCardRanksRPC(*record, *id);
  });
  view.AddHandler(*this, clear,
                  [this](const WireArgs&, const platform::net::RpcInfo&) { ClearAllListRPC(); });
}

std::vector<std::string> PlayerCardRank::SplitString(const std::string& input,
                                                     const std::string& delimiter) {
  return RankRecord::SplitString(input, delimiter);
}

std::string PlayerCardRank::ExtractValueFromFormattedString(const std::string& input,
                                                            const std::string& key) {
  return RankRecord::ExtractValueFromFormattedString(input, key);
}

void PlayerCardRank::SetCardRankForPlayer(int32_t playerId, const std::string& cardRank) {
  if (cardRank.empty())
    return;
  // One entry per seat. This device evaluated the hand itself, so its record takes the place of
  // one that another device's message put there first.
  const std::string id = std::to_string(playerId);
  const auto seat = std::find(playerIDs.begin(), playerIDs.end(), id);
  if (seat == playerIDs.end()) {
    allCardData.push_back(cardRank);
    playerIDs.push_back(id);
  } else if (const auto at = static_cast<size_t>(seat - playerIDs.begin());
             at < allCardData.size()) {
    allCardData[at] = cardRank;
  }
  if (link_.sendUpdateToAll)
    link_.sendUpdateToAll(cardRank, playerId);
  else
    UpdateCardRanksRPC(cardRank, playerId);
}

void PlayerCardRank::UpdateCardRanksRPC(const std::string& updatedCardRanks,
                                        int32_t updatedPlayerIDs) {
  if (updatedCardRanks.empty())
    return;
  // Any device may send a record, so only the seats at the table are kept.
  if (seatFilter && !seatFilter(updatedPlayerIDs)) {
    Log().Warning("UpdateCardRanksRPC dropped: seat " + std::to_string(updatedPlayerIDs) +
                  " is not at the table");
    return;
  }
  const std::string id = std::to_string(updatedPlayerIDs);
  if (std::find(playerIDs.begin(), playerIDs.end(), id) != playerIDs.end())
    return;
  allCardData.push_back(updatedCardRanks);
  playerIDs.push_back(id);
}

const PlayerData* PlayerCardRank::TakeDealerRecord(int32_t seatId, const std::string& record) {
  if (record.empty())
    return nullptr;
  const std::string id = std::to_string(seatId);
  size_t at = 0;
  while (at < playerIDs.size() && playerIDs[at] != id)
    ++at;
  if (at == playerIDs.size()) {
    allCardData.resize(at);  // the two lists stay parallel
    allCardData.push_back(record);
    playerIDs.push_back(id);
  } else if (at < allCardData.size()) {
    allCardData[at] = record;
  } else {
    return nullptr;
  }
  std::erase_if(playerDataList, [&id](const PlayerData& p) { return p.playerID == id; });
  const size_t entries = playerDataList.size();
  SplittingDemo(static_cast<int>(at));
  return playerDataList.size() > entries ? &playerDataList.back() : nullptr;
}

std::string PlayerCardRank::GetCardRankForPlayer(int playerId) const {
  if (playerId < 0 || static_cast<size_t>(playerId) >= allCardData.size())
    return "Unknown";
  return allCardData[static_cast<size_t>(playerId)];
}

void PlayerCardRank::CreatePlayerList() {
  for (int index = 0; index < static_cast<int>(allCardData.size()); ++index)
    SplittingDemo(index);
}

void PlayerCardRank::SplittingDemo(int index) {
  if (index < 0 || static_cast<size_t>(index) >= allCardData.size())
    return;
  const std::string& record = allCardData[static_cast<size_t>(index)];
  if (record.empty())
    return;
  std::vector<std::string> pieces = SplitString(record, ",");
  if (pieces.size() <= 4) {
    while (pieces.size() < 5) {
      pieces.emplace_back(RankRecord::kDefault);
      Log().Warning(" tempList Added Default Value [" + RankRecord::Join(pieces, ",") + "]");
    }
    Log().Warning("Filled splitted String with default values: " + RankRecord::Join(pieces, ","));
  }
  splittedString.assign(pieces.begin(), pieces.end());
  PutAt(rankSubstrings, index, pieces[0]);
  PutAt(valueSubstrings, index, pieces[1]);
  PutAt(topSubstrings, index, pieces[2]);
  PutAt(kickerSubstrings, index, pieces[3]);
  PutAt(flopSubstrings, index, pieces[4]);
  AddPlayerInfos(index);
}

void PlayerCardRank::AddPlayerInfos(int index) {
  // An entry without its seat would be found by nobody, or by the wrong seat (id 0), when the
  // winner is looked up; so a position with no seat id, or one that is no number, makes none.
  const std::string* id = PieceAt(playerIDs, index);
  if (!id) {
    Log().Error("No rank record at index " + std::to_string(index) + "; no entry made.");
    return;
  }
  int32_t seat = 0;
  const auto [end, ec] = std::from_chars(id->data(), id->data() + id->size(), seat);
  if (ec != std::errc{} || end != id->data() + id->size()) {
    Log().Error("Seat id '" + *id + "' of rank record " + std::to_string(index) +
                " is no number; no entry made.");
    return;
  }
  PlayerData player;
  player.playerName = *id;
  player.playerID = *id;
  player.netViewID = seat;
  Log().Warning("index " + std::to_string(index));
  SetRankings(player, index);
  SetInitialValue(player, index);
  SetKickerValue(player, index);
  SetFlopValue(player, index);
  playerDataList.push_back(std::move(player));
}

// Each step reads its own piece and falls back on its own; a record that has not been split has
// no piece to read, which counts as an error while reading.
void PlayerCardRank::SetRankings(PlayerData& player, int index) {
  const std::string* piece = PieceAt(rankSubstrings, index);
  player.rank =
      (piece ? RankRecord::ParseRankPiece(*piece) : std::nullopt).value_or(HandRank::HighCard);
}

void PlayerCardRank::SetInitialValue(PlayerData& player, int index) {
  const std::string* piece = PieceAt(valueSubstrings, index);
  if (!piece) {
    player.valueIntial = CardRank::Zero;
    return;
  }
  Log().Warning("Parsing top value string: " + *piece);
  const std::string text = ExtractValueFromFormattedString(*piece, "Top");
  if (auto value = RankRecord::ParseValue(text)) {
    player.valueIntial = *value;
    Log().Info("Parsed top value: " + std::string(CardRankName(*value)));
  } else {
    Log().Warning("Failed to parse top value: '" + text + "'");
    player.valueIntial = CardRank::Zero;
  }
}

void PlayerCardRank::SetKickerValue(PlayerData& player, int index) {
  const std::string* piece = PieceAt(topSubstrings, index);
  if (!piece) {
    player.valueKicker = CardRank::Zero;
    Log().Info("Exception occurred while parsing kicker value: no kicker piece at index " +
               std::to_string(index));
    return;
  }
  Log().Warning("Extracted kicker value string: " + *piece);
  const std::string text = ExtractValueFromFormattedString(*piece, "Kicker");
  if (auto value = RankRecord::ParseValue(text)) {
    player.valueKicker = *value;
    Log().Warning("Parsed kicker value: " + std::string(CardRankName(*value)));
  } else {
    Log().Warning("Failed to parse kicker value: '" + text + "'");
    player.valueKicker = CardRank::Zero;
  }
}

void PlayerCardRank::SetFlopValue(PlayerData& player, int index) {
  const std::string* piece = PieceAt(kickerSubstrings, index);
  if (!piece) {
    player.valueFlop = CardRank::Zero;
    return;
  }
  if (auto value = RankRecord::ParseValue(ExtractValueFromFormattedString(*piece, "Flop")))
    player.valueFlop = *value;
}

void PlayerCardRank::ClearAllList() {
  if (!IsMine())
    return;
  if (link_.sendClearToAll)
    link_.sendClearToAll();
  else
    ClearAllListRPC();
}

void PlayerCardRank::ClearAllListRPC() {
  allCardData.clear();
  playerIDs.clear();
  rankSubstrings.clear();
  valueSubstrings.clear();
  topSubstrings.clear();
  kickerSubstrings.clear();
  flopSubstrings.clear();
  playerDataList.clear();
  std::fill(splittedString.begin(), splittedString.end(), std::nullopt);
}

}  // namespace cards
