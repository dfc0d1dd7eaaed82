#include "scenes/PlayerScreenHints.h"

#include <algorithm>
#include <string_view>

#include "cards/GameState.h"

#include "lobby/SceneFlow.h"
#include "platform/engine/Button.h"
#include "platform/engine/Device.h"
#include "platform/engine/Text.h"
#include "scenes/GameScene.h"
#include "scenes/GameScenePaths.h"
#include "scenes/MainMenuScene.h"
#include "table/CardTurnManager.h"
#include "table/PlayerController.h"
#include "table/TableRules.h"

namespace scenes {

using platform::GameObject;
using table::BettingState;
using table::PlayerController;
namespace paths = GamePaths;

namespace {

// The seat an object belongs to, or null.
PlayerController* SeatOf(const GameObject& object) {
  for (const GameObject* o = &object; o; o = o->Parent())
    if (auto* seat = o->GetComponent<PlayerController>())
      return seat;
  return nullptr;
}

bool Is(const GameObject& object, const char* scenePath) {
  return object.GetDevice().Find(scenePath) == &object;
}

// The object at `relative` inside the seat the object belongs to.
bool IsSeatPart(const GameObject& object, const char* relative) {
  const PlayerController* seat = SeatOf(object);
  return seat && seat->gameObject().Find(relative) == &object;
}

// A show (two in the deal) or a side show: decided as the round controller decides it.
bool TwoInDeal(const GameObject& object) {
  auto* manager = table::CardTurnManager::turnManager.Get(object.GetDevice());
  return manager && manager->players.size() == 2;
}

// Whether any label under `object` names a card ("Queen of Spades"): its face is on show.
bool ShowsFace(const GameObject& object) {
  for (size_t i = 0; i < object.ChildCount(); ++i) {
    const GameObject* c = object.GetChild(i);
    if (!c->activeSelf())
      continue;
    if (auto* t = c->GetComponent<platform::Text>(); t && t->text.find(" of ") != std::string::npos)
      return true;
    if (ShowsFace(*c))
      return true;
  }
  return false;
}

std::string Chips(int n) {
  return std::to_string(n) + (n == 1 ? " chip" : " chips");
}

// A label's own number, or -1 when it holds something else.
int Number(const std::string& text) {
  if (text.empty() || text.size() > 10)
    return -1;
  for (char c : text)
    if (c < '0' || c > '9')
      return -1;
  return std::stoi(text);
}

}  // namespace

int PlayerScreenHints::CallCost(const PlayerController& own) {
  return table::TableRules::CallAmount(own.currentCallAmount);
}

int PlayerScreenHints::ShowCost(const PlayerController& own, bool show) {
  return show ? own.currentCallAmount : table::TableRules::CallAmount(own.currentCallAmount);
}

std::string PlayerScreenHints::StatusWord(const PlayerController& seat) {
  switch (seat.bettingState) {
    case BettingState::Fold:
      return "Packed";
    case BettingState::Seen:
      return "Seen";
    case BettingState::Show:
    case BettingState::SideShow:
      return "Show";
    default:
      break;
  }
  const GameObject* back = seat.gameObject().Find(paths::kSeatBackCards);
  auto* manager = table::CardTurnManager::turnManager.Get(seat.GetDevice());
  const bool dealt = !seat.MycardDataList.empty() || (back && back->activeSelf()) ||
                     (manager && manager->currentGameState == cards::GameState::IsGameStarted &&
                      seat.bettingState != BettingState::None);
  return dealt ? "Blind" : std::string();
}

std::optional<std::string> PlayerScreenHints::Text(const GameObject& label) const {
  const auto* text = label.GetComponent<platform::Text>();
  if (!text)
    return std::nullopt;
  platform::Device& d = label.GetDevice();
  if (d.Scenes().ActiveIndex() != paths::kBuildIndex)
    return std::nullopt;
  if (Is(label, paths::kPotLabel))
    if (const int pot = Number(text->text); pot >= 0)
      return "Pot " + Chips(pot);
  if (label.Parent() && (Is(*label.Parent(), paths::kCall) || Is(*label.Parent(), paths::kShow))) {
    const PlayerController* own = OwnSeat(d);
    if (!own)
      return std::nullopt;
    if (Is(*label.Parent(), paths::kCall))
      return std::string(own->bettingState == BettingState::Seen ? "Chaal " : "Blind ") +
             std::to_string(CallCost(*own));
    const bool show = TwoInDeal(label);
    return std::string(show ? "Show " : "Side show ") + std::to_string(ShowCost(*own, show));
  }
  if (IsSeatPart(label, paths::kSeatChips))
    if (const int n = Number(text->text); n >= 0)
      return Chips(n);
  if (IsSeatPart(label, paths::kSeatBetAmount)) {
    const PlayerController* seat = SeatOf(label);
    const int n = std::max(0, Number(text->text));
    // The own chips have a line of their own, and the own stake is on the buttons too; the
    // others' line is their chips.
    if (seat && !seat->isMine)
      return Chips(seat->myChips);
    return n > 0 ? "Stake " + std::to_string(n) : std::string();
  }
  if (IsSeatPart(label, paths::kSeatSeeLabel)) {
    const PlayerController* seat = SeatOf(label);
    const auto* see = label.Parent() ? label.Parent()->GetComponent<platform::Button>() : nullptr;
    // The own seat's live button reads "See"; otherwise the box is the seat's status.
    if (seat && !(see && see->interactable && seat->isMine && text->text == "See"))
      if (std::string word = StatusWord(*seat); !word.empty())
        return word;
  }
  return std::nullopt;
}

std::string PlayerScreenHints::Blocked(const GameObject& control) const {
  platform::Device& d = control.GetDevice();
  if (d.Scenes().ActiveIndex() != paths::kBuildIndex)
    return {};
  const bool call = Is(control, paths::kCall), show = Is(control, paths::kShow);
  if (!call && !show)
    return {};
  const PlayerController* own = OwnSeat(d);
  if (!own)
    return {};
  const int cost = call ? CallCost(*own) : ShowCost(*own, TwoInDeal(control));
  return table::CardTurnManager::Covers(*own, cost) ? std::string() : kNotEnoughChips;
}

std::optional<std::string> PlayerScreenHints::Heading(const GameObject& card) const {
  const int scene = card.GetDevice().Scenes().ActiveIndex();
  if (scene == paths::kBuildIndex && Is(card, paths::kCallControls))
    return std::string();  // the player's own bar: its buttons say it all
  if (scene == MainMenuScene::kBuildIndex && Is(card, MainMenuScene::kStakeButtons))
    return std::string("Choose your table");
  if (scene == lobby::scene::kMatchmaking && card.name() == "Title")
    return std::string("Find a table");
  return std::nullopt;
}

bool PlayerScreenHints::Hidden(const GameObject& object) const {
  // The matchmaking's room names are the service's keys, not a player's words.
  if (object.name() == "RoomName" &&
      object.GetDevice().Scenes().ActiveIndex() == lobby::scene::kMatchmaking)
    return true;
  // The pop-up bubble repeats the status word the seat's status box already shows.
  if (IsSeatPart(object, paths::kSeatBubble)) {
    const PlayerController* seat = SeatOf(object);
    const GameObject* text = object.FindChild("Text");
    const auto* label = text ? text->GetComponent<platform::Text>() : nullptr;
    return seat && label && label->text == StatusWord(*seat);
  }
  return false;
}

int PlayerScreenHints::RingOrigin(const GameObject& ring) const {
  if (ring.name() != lobby::scene::kSpawnManager)
    return -1;
  // Places of seats that have left are free again.
  auto& places = places_[&ring.GetDevice()];
  std::erase_if(places, [&](const auto& entry) {
    for (size_t i = 0; i < ring.ChildCount(); ++i)
      for (size_t k = 0; k < ring.GetChild(i)->ChildCount(); ++k)
        if (auto* seat = ring.GetChild(i)->GetChild(k)->GetComponent<PlayerController>();
            seat && !seat->IsDestroying() && seat->SeatId() == entry.first)
          return false;
    return true;
  });
  for (size_t i = 0; i < ring.ChildCount(); ++i) {
    const GameObject* place = ring.GetChild(i);
    for (size_t k = 0; k < place->ChildCount(); ++k)
      if (auto* seat = place->GetChild(k)->GetComponent<PlayerController>();
          seat && seat->isMine && !seat->IsDestroying()) {
        const std::string& name = place->name();
        const size_t digits = name.find_first_of("0123456789");
        return digits == std::string::npos ? -1 : std::stoi(name.substr(digits));
      }
  }
  return -1;
}

int PlayerScreenHints::RingSlot(const GameObject& member) const {
  const GameObject* ring = member.Parent();
  if (!ring || ring->name() != lobby::scene::kSpawnManager)
    return -1;
  const PlayerController* seat = nullptr;
  for (size_t k = 0; k < member.ChildCount() && !seat; ++k)
    if (auto* s = member.GetChild(k)->GetComponent<PlayerController>(); s && !s->IsDestroying())
      seat = s;
  if (!seat)
    return -1;
  if (seat->isMine)
    return 0;
  auto& places = places_[&member.GetDevice()];
  if (auto it = places.find(seat->SeatId()); it != places.end())
    return it->second;
  // A newcomer takes the place its position gives it, turned to the own seat, if that is free;
  // otherwise the first free one clockwise from there.
  const int origin = RingOrigin(*ring);
  const size_t digits = member.name().find_first_of("0123456789");
  const int number = digits == std::string::npos ? 0 : std::stoi(member.name().substr(digits));
  const int wanted = origin < 0 ? number % 6 : ((number - origin) % 6 + 6) % 6;
  for (int step = 0; step < 6; ++step) {
    const int slot = (wanted + step) % 6;
    if (slot == 0 && origin >= 0)
      continue;  // the own seat's
    bool taken = false;
    for (const auto& [id, place] : places)
      taken |= place == slot;
    if (!taken) {
      places[seat->SeatId()] = slot;
      return slot;
    }
  }
  return wanted;
}

std::vector<std::string> PlayerScreenHints::Pictures(const GameObject& object) const {
  const bool backs = IsSeatPart(object, paths::kSeatBackCards);
  if (!backs && !IsSeatPart(object, paths::kSeatHand))
    return {};
  const PlayerController* seat = SeatOf(object);
  if (!seat || seat->bettingState == BettingState::Fold)
    return {};
  const GameObject& root = seat->gameObject();
  const GameObject* hand = root.Find(paths::kSeatHand);
  const GameObject* back = root.Find(paths::kSeatBackCards);
  // Face down until the hand's faces are on show (seen, or revealed by a show); drawn in the
  // backs' own place when the seat has them, else in the hand's.
  if ((hand && ShowsFace(*hand)) || (!backs && back && back->activeSelf()))
    return {};
  if (!backs && StatusWord(*seat).empty())
    return {};  // no cards dealt to it
  return {"card/back", "card/back", "card/back"};
}

}  // namespace scenes
