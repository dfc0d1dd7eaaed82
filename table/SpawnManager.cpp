/*
 * Places the waiting room's seats around the table and answers which seat is at a position.
 * SetPlayersPose parents each seat to its position's object, and the lookups rely on that parent
 * link rather than on the stored myPlayer alone.
 */
#include "table/SpawnManager.h"

#include <algorithm>

#include "platform/engine/Device.h"
#include "table/PlayerController.h"
#include "table/Spawnpoint.h"
#include "table/WaitingRoom.h"

namespace table {

void SpawnManager::Awake() {
  Instance.Set(GetDevice(), this);
}

platform::GameObject* SpawnManager::GetSpawnpoint() {
  if (spawnpoints.empty())
    return nullptr;
  const int pick = GetDevice().GetRandom().Range(0, Count());
  Spawnpoint* point = spawnpoints[static_cast<size_t>(pick)].Get();
  return point ? &point->gameObject() : nullptr;
}

void SpawnManager::SetPlayersPose() {
  auto* room = WaitingRoom::instance.Get(GetDevice());
  if (!room)
    return;
  auto& list = room->pController;
  // This edits the waiting room's own list. Empty entries have to go first, because the sort and
  // the search dereference every element.
  std::erase_if(list, [](const platform::Ref<PlayerController>& p) { return !p; });
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return a->SeatId() < b->SeatId(); });
  const auto own = std::find_if(list.begin(), list.end(), [](const auto& p) { return p->isMine; });
  // Without an own seat there is no starting point, so nobody is moved.
  if (own == list.end())
    return;
  const size_t n = list.size();
  const size_t m = static_cast<size_t>(own - list.begin());
  // More players than positions cannot happen (the room limit respects the positions); the
  // extra ones would stay where they are.
  for (size_t k = 0; k < n && k < spawnpoints.size(); ++k) {
    // With seats 1, 2, 3 and own seat 2, n is 3 and m is 1: position 0 takes seat 2, position 1
    // seat 3, and position 2 wraps round to seat 1.
    PlayerController& seat = *list[(m + k) % n].Get();
    Spawnpoint* point = spawnpoints[k].Get();
    if (!point)
      continue;
    seat.targetPose = point->gameObject().Position();
    seat.gameObject().SetParent(&point->gameObject());
    seat.gameObject().SetLocalPosition({});
    point->myPlayer = platform::Ref<PlayerController>(seat);
  }
}

PlayerController* SpawnManager::CheckPlayerStatus(int i) {
  if (i < 0 || i >= Count())
    return nullptr;
  Spawnpoint* point = spawnpoints[static_cast<size_t>(i)].Get();
  if (!point)
    return nullptr;
  // Refreshes myPlayer from the first child; a position without children keeps its old seat, which
  // the parent check below then rejects.
  point->SetMyChild();
  PlayerController* seat = point->myPlayer.Get();
  // A seat that another has since taken the position of is not here any more.
  if (!seat || seat->gameObject().Parent() != &point->gameObject())
    return nullptr;
  if (seat->bettingState == BettingState::Fold || seat->bettingState == BettingState::None ||
      seat->isTurn)
    return nullptr;
  return seat;
}

PlayerController* SpawnManager::CheckSideShowPlayerStatus(int i) {
  return CheckPlayerStatus(i);
}

int SpawnManager::PositionOf(const PlayerController& seat) const {
  for (size_t k = 0; k < spawnpoints.size(); ++k)
    if (Spawnpoint* point = spawnpoints[k].Get();
        point && seat.gameObject().Parent() == &point->gameObject())
      return static_cast<int>(k);
  // The seat is not parented to any position.
  return -1;
}

}  // namespace table
