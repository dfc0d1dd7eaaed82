#include "scenes/PlayerScreenHints.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "cards/CardRank.h"
#include "cards/CardSuit.h"
#include "cards/GameState.h"
#include "cards/HandEvaluator.h"

#include "lobby/SceneFlow.h"
#include "platform/engine/Button.h"
#include "platform/engine/Device.h"
#include "platform/engine/Image.h"
#include "platform/engine/Text.h"
#include "scenes/GameScene.h"
#include "scenes/GameScenePaths.h"
#include "scenes/MainMenuScene.h"
#include "table/CardFillController.h"
#include "table/CardTurnManager.h"
#include "table/PlayerController.h"
#include "table/TablePrivacy.h"
#include "table/TableRules.h"
#include "table/chipPanel.h"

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

// "Kings", "Sixes", "Aces".
std::string Plural(std::string_view rank) {
  std::string out(rank);
  return out + (out.ends_with('x') ? "es" : "s");
}

// A hand a private table's dealer showed this device in the deal being played; empty when it
// showed none (at an ordinary table every device holds every hand in the seat records).
std::vector<std::string> DealerShown(platform::Device& d, int32_t seatId) {
  auto* privacy = table::TablePrivacy::current.Get(d);
  auto* manager = table::CardTurnManager::turnManager.Get(d);
  if (!privacy || !privacy->isPrivate || !manager || manager->privateDeal == 0 ||
      privacy->shownDeal != manager->privateDeal)
    return {};
  auto it = privacy->shownHands.find(seatId);
  return it == privacy->shownHands.end() ? std::vector<std::string>{} : it->second;
}

std::vector<std::string> SeatCards(const PlayerController& seat) {
  if (!seat.isMine)
    if (auto shown = DealerShown(seat.GetDevice(), seat.SeatId()); shown.size() == 3)
      return shown;
  std::vector<std::string> names;
  for (const auto& card : seat.MycardDataList)
    names.push_back(card.cardName);
  return names;
}

// The seat a result block names, or null.
const PlayerController* BlockSeat(const GameObject& block) {
  const GameObject* name = block.FindChild("Name");
  const auto* text = name ? name->GetComponent<platform::Text>() : nullptr;
  if (!text || text->text.empty())
    return nullptr;
  for (auto* seat : Seats(block.GetDevice()))
    if (seat->NickName() == text->text)
      return seat;
  return nullptr;
}

// The cards' names of a result block ("Card0/Name" ..): its seat's hand as this device knows it,
// else what its labels say.
std::vector<std::string> BlockCards(const GameObject& block) {
  if (const PlayerController* seat = BlockSeat(block))
    if (auto shown = DealerShown(block.GetDevice(), seat->SeatId()); shown.size() == 3)
      return shown;
  std::vector<std::string> names;
  for (const char* card : {"Card0/Name", "Card1/Name", "Card2/Name"})
    if (const GameObject* o = block.Find(card))
      if (auto* t = o->GetComponent<platform::Text>())
        names.push_back(t->text);
  return names;
}

bool Shown(platform::Device& d, const char* path) {
  const GameObject* o = d.Find(path);
  return o && o->activeInHierarchy();
}

// A show or side show asked and not yet settled, before its result is on show: the requester,
// and for a show the other hand still in the deal.
struct ShowUnderWay {
  const PlayerController* requester = nullptr;
  const PlayerController* other = nullptr;
  bool show = false;
};
std::optional<ShowUnderWay> ShowAsked(platform::Device& d) {
  auto* manager = table::CardTurnManager::turnManager.Get(d);
  if (!manager || manager->dealSettled || Shown(d, paths::kSideShowResultPanel) ||
      Shown(d, paths::kSideShowMessagePanel) || Shown(d, paths::kWinPanel))
    return std::nullopt;
  ShowUnderWay out;
  std::vector<const PlayerController*> in, showing;
  for (const auto& seat : manager->players) {
    if (!seat || seat->bettingState == BettingState::Fold)
      continue;
    in.push_back(seat.Get());
    if (seat->showPending)
      out.requester = seat.Get();
    if (seat->bettingState == BettingState::Show)
      showing.push_back(seat.Get());
  }
  // Once compared, a show's requester has been charged and its request is done, but its result
  // is still on its way: both seats stand at "Show" until it comes.
  if (!out.requester && showing.size() == 2 && in.size() == 2)
    out.requester = showing[0];
  if (!out.requester)
    return std::nullopt;
  out.show = in.size() == 2;
  if (out.show)
    for (const PlayerController* seat : in)
      if (seat != out.requester)
        out.other = seat;
  return out;
}

// "Queen of Spades" -> "card/QS"; empty for any other text.
std::string CardPictureId(const std::string& name) {
  const size_t of = name.find(" of ");
  if (of == std::string::npos)
    return {};
  auto rank = cards::ParseCardRank(std::string_view(name).substr(0, of));
  auto suit = cards::ParseCardSuit(std::string_view(name).substr(of + 4));
  if (!rank || !suit || *rank == cards::CardRank::Zero)
    return {};
  static constexpr char kRanks[] = "??23456789TJQKA";
  const int r = static_cast<int>(*rank);
  if (r < 2 || r > 14)
    return {};
  const std::string_view suitName = cards::CardSuitName(*suit);
  return std::string("card/") + kRanks[r] + (suitName.empty() ? '?' : suitName[0]);
}

// What the winner takes: the pot less the house's cut.
int Winnings(const table::CardTurnManager& manager) {
  return manager.totalChips - table::TableRules::HouseCut(manager.totalChips);
}

}  // namespace

std::string PlayerScreenHints::HandWords(const std::vector<std::string>& cardNames) {
  if (cardNames.size() != 3)
    return {};
  std::array<cards::CardFace, 3> hand;
  for (size_t i = 0; i < 3; ++i) {
    const std::string& name = cardNames[i];
    const size_t of = name.find(" of ");
    if (of == std::string::npos)
      return {};
    auto rank = cards::ParseCardRank(std::string_view(name).substr(0, of));
    auto suit = cards::ParseCardSuit(std::string_view(name).substr(of + 4));
    if (!rank || !suit || *rank == cards::CardRank::Zero)
      return {};
    hand[i] = {*rank, *suit};
  }
  const cards::HandValue value = cards::HandEvaluator::Evaluate(hand);
  const std::string high(cards::CardRankName(value.top));
  switch (value.rank) {
    case cards::HandRank::SpecialCombination:
      return "Three, Six, Nine";
    case cards::HandRank::Trail:
      return "Trail of " + Plural(cards::CardRankName(hand[0].rank));
    case cards::HandRank::PureSequence:
      return "Pure sequence, " + high + " high";
    case cards::HandRank::Sequence:
      return "Sequence, " + high + " high";
    case cards::HandRank::Color:
      return "Color, " + high + " high";
    case cards::HandRank::Pair: {
      // The middle card of three in order is always one of the pair.
      std::array<cards::CardRank, 3> r{hand[0].rank, hand[1].rank, hand[2].rank};
      std::sort(r.begin(), r.end(),
                [](auto a, auto b) { return static_cast<int>(a) < static_cast<int>(b); });
      return "Pair of " + Plural(cards::CardRankName(r[1]));
    }
    case cards::HandRank::HighCard:
      return high + " high";
  }
  return {};
}

int PlayerScreenHints::CallCost(const PlayerController& own) {
  return table::TableRules::CallAmount(own.currentCallAmount);
}

int PlayerScreenHints::ShowCost(const PlayerController& own, bool show) {
  return show ? own.currentCallAmount : table::TableRules::CallAmount(own.currentCallAmount);
}

std::string PlayerScreenHints::StatusWord(const PlayerController& seat) {
  switch (seat.bettingState) {
    case BettingState::Fold:
      // Packed by the turn's timer, not by a press: the status says why.
      return seat.packedByTimer ? kTimeRanOut : "Packed";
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

namespace {

// The main menu: the balance once with its unit (and the way to a deposit when it is empty), the
// stakes with what each table needs.
std::optional<std::string> MenuText(const GameObject& label, const platform::Text& text) {
  if (Is(label, MainMenuScene::kBalance)) {
    // "10000.00": whole chips read without the cents.
    const std::string& t = text.text;
    const size_t dot = t.find('.');
    const int chips = Number(dot == std::string::npos ? t : t.substr(0, dot));
    if (chips < 0 ||
        (dot != std::string::npos && t.find_first_not_of('0', dot + 1) != std::string::npos))
      return std::nullopt;
    // With none, the stakes' own hint says how to get some; the balance need not say it twice.
    return "Balance: " + Chips(chips);
  }
  const GameObject* button = label.Parent();
  const GameObject* tiles = button ? button->Parent() : nullptr;
  if (tiles && Is(*tiles, MainMenuScene::kStakeButtons) && button->GetComponent<platform::Button>())
    if (const int stake = Number(text.text); stake > 0)
      return "Stake " + std::to_string(stake) + "  ·  needs " +
             Chips(table::TableRules::EntryStake(stake));
  return std::nullopt;
}

}  // namespace

std::optional<std::string> PlayerScreenHints::Text(const GameObject& label) const {
  const auto* text = label.GetComponent<platform::Text>();
  if (!text)
    return std::nullopt;
  platform::Device& d = label.GetDevice();
  if (d.Scenes().ActiveIndex() == MainMenuScene::kBuildIndex)
    return MenuText(label, *text);
  if (d.Scenes().ActiveIndex() != paths::kBuildIndex)
    return std::nullopt;
  // The switch-table column: each button says where it takes the player.
  if (const GameObject* button = label.Parent();
      button && button->Parent() && Is(*button->Parent(), paths::kSwitchTable) &&
      button->GetComponent<platform::Button>() && button->name().starts_with("Stake"))
    if (const int stake = Number(text->text); stake > 0)
      return "Switch to " + std::to_string(stake);
  if (Is(label, paths::kPrivateMarkLabel))
    if (auto* privacy = table::TablePrivacy::current.Get(d); privacy && privacy->isPrivate)
      return std::string(privacy->dealFailed     ? kPrivateFailed
                         : privacy->dealVerified ? kPrivateVerified
                                                 : kPrivateTable);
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
  if (Is(label, paths::kWinnerLabel))
    if (auto* manager = table::CardTurnManager::turnManager.Get(d)) {
      PlayerController* winner = manager->winnerPlayer.Get();
      if (!winner && manager->winnerSeatId)
        winner = manager->FindSeat(manager->winnerSeatId);
      if (winner) {
        int left = 0;
        for (const auto& seat : manager->playerControllers)
          left += seat && seat->bettingState != BettingState::Fold;
        std::string line = winner->isMine ? "You win" : winner->NickName() + " wins";
        if (const int won = Winnings(*manager); won > 0)
          line += " " + Chips(won);
        const std::string hand = HandWords(SeatCards(*winner));
        if (left <= 1)
          line += kLastStanding;
        else if (!hand.empty())
          line += " with " + hand;
        return line;
      }
    }
  if (Is(label, paths::kShowAskedLabel))
    if (auto asked = ShowAsked(d)) {
      auto who = [](const PlayerController& seat) {
        return seat.isMine ? std::string("You") : seat.NickName();
      };
      const std::string requester = who(*asked->requester);
      const std::string verb = asked->requester->isMine ? " ask " : " asks ";
      if (!asked->show || !asked->other)
        return requester + verb + "for a side show" + kComparing;
      const std::string other = asked->other->isMine ? "you" : asked->other->NickName();
      return requester + verb + other + " for a show" + kComparing;
    }
  // The side show's result for those not in it: the winner's name, as the game says it.
  if (Is(label, paths::kSideShowMessage))
    if (const std::string_view tail = " wins the sideshow."; text->text.ends_with(tail))
      return text->text.substr(0, text->text.size() - tail.size()) + " wins the side show";
  const GameObject* block = label.Parent();
  const GameObject* panel = block ? block->Parent() : nullptr;
  if (label.name() == "Result" && panel && Is(*panel, paths::kSideShowResultPanel)) {
    const std::string hand = HandWords(BlockCards(*block));
    auto* manager = table::CardTurnManager::turnManager.Get(d);
    if (text->text == "Winner" && manager && manager->dealSettled && Winnings(*manager) > 0)
      return "Wins " + Chips(Winnings(*manager)) + (hand.empty() ? "" : " with " + hand);
    if (!hand.empty())
      return text->text + ": " + hand;
  }
  // A card of a result block shows the hand this device knows (a private dealer's reveal).
  if (label.name() == "Name" && panel && panel->Parent() &&
      Is(*panel->Parent(), paths::kSideShowResultPanel) && block->name().starts_with("Card") &&
      block->name().size() == 5)
    if (const PlayerController* seat = BlockSeat(*panel))
      if (auto shown = DealerShown(d, seat->SeatId()); shown.size() == 3) {
        const int k = block->name()[4] - '0';
        if (k >= 0 && k < 3)
          return shown[static_cast<size_t>(k)];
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
  // The own seat's see box once it no longer offers "See": it shows the status, not a button.
  if (IsSeatPart(control, paths::kSeatSee)) {
    const GameObject* label = control.Find("Label");
    const auto* text = label ? label->GetComponent<platform::Text>() : nullptr;
    return text && text->text != "See" ? "no longer offered" : std::string();
  }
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
  if (scene == paths::kBuildIndex && Is(card, paths::kExitConfirm))
    return std::string();  // the question says it all
  if (scene == MainMenuScene::kBuildIndex && Is(card, MainMenuScene::kQuitConfirm))
    return std::string();  // the question says it all
  if (scene == MainMenuScene::kBuildIndex && Is(card, MainMenuScene::kStakeButtons))
    return std::string("Choose your table");
  if (scene == lobby::scene::kMatchmaking && card.name() == "Title")
    return std::string("Find a table");
  return std::nullopt;
}

bool PlayerScreenHints::Hidden(const GameObject& object) const {
  if (object.GetDevice().Scenes().ActiveIndex() == paths::kBuildIndex &&
      Is(object, paths::kShowAsked))
    return !ShowAsked(object.GetDevice());
  if (object.GetDevice().Scenes().ActiveIndex() == paths::kBuildIndex &&
      Is(object, paths::kPrivateMark)) {
    auto* privacy = table::TablePrivacy::current.Get(object.GetDevice());
    return !privacy || !privacy->isPrivate;
  }
  // The balance is shown once, in the top bar.
  if (object.GetDevice().Scenes().ActiveIndex() == MainMenuScene::kBuildIndex &&
      (Is(object, MainMenuScene::kBalancePoll) || Is(object, MainMenuScene::kProfileBalance)))
    return true;
  // The matchmaking's room names are the service's keys, not a player's words.
  if (object.name() == "RoomName" &&
      object.GetDevice().Scenes().ActiveIndex() == lobby::scene::kMatchmaking)
    return true;
  // The pop-up bubble repeats the status word the seat's status box already shows.
  if (IsSeatPart(object, paths::kSeatBubble)) {
    const PlayerController* seat = SeatOf(object);
    const GameObject* text = object.FindChild("Text");
    const auto* label = text ? text->GetComponent<platform::Text>() : nullptr;
    return seat && label &&
           (label->text == StatusWord(*seat) ||
            (seat->packedByTimer && seat->bettingState == BettingState::Fold));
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

std::string PlayerScreenHints::Caption(const GameObject& image) const {
  if (!IsSeatPart(image, paths::kSeatTimer))
    return {};
  const auto* timer = image.GetComponent<table::CardFillController>();
  const auto* fill = image.GetComponent<platform::Image>();
  if (!timer || !fill || fill->fillAmount <= 0 || fill->fillAmount >= 1)
    return {};
  const double left = (1.0 - fill->fillAmount) * timer->fillDuration;
  return std::to_string(static_cast<int>(std::ceil(left - 1e-6))) + " s";
}

std::optional<platform::sdl::ScreenHints::Flight> PlayerScreenHints::FlightOf(
    const GameObject& object) const {
  const auto* chip = object.GetComponent<table::chipPanel>();
  if (!chip || !object.activeInHierarchy())
    return std::nullopt;
  platform::Device& d = object.GetDevice();
  const auto motion = d.Tweens().MotionOf(object);
  const GameObject* pot = d.Find(paths::kPotLabel);
  pot = pot ? pot->Parent() : nullptr;
  if (!motion || !pot)
    return std::nullopt;
  // A token leaves from a seat's place for the pot (a stake) or from the pot for a seat's place
  // (a payout): the seat is the one whose place is that end of the move.
  auto at = [](platform::Vec3 a, platform::Vec3 b) {
    return std::abs(a.x - b.x) < 0.01f && std::abs(a.y - b.y) < 0.01f &&
           std::abs(a.z - b.z) < 0.01f;
  };
  for (auto* seat : d.FindObjectsOfType<PlayerController>(true)) {
    const GameObject* place = seat->gameObject().Parent();
    if (seat->IsDestroying() || !place)
      continue;
    const platform::Vec3 p = seat->gameObject().Position();
    Flight flight;
    flight.progress = motion->progress;
    flight.picture = "chip";
    flight.label = chip->chipTxt ? chip->chipTxt->text : std::string();
    if (at(p, motion->from)) {
      flight.from = place;
      flight.to = pot;
      return flight;
    }
    if (at(p, motion->to)) {
      flight.from = pot;
      flight.to = place;
      return flight;
    }
  }
  return std::nullopt;
}

float PlayerScreenHints::DealProgress(const GameObject& object) const {
  if (!IsSeatPart(object, paths::kSeatBackCards) && !IsSeatPart(object, paths::kSeatHand))
    return -1;
  const PlayerController* seat = SeatOf(object);
  auto* manager = table::CardTurnManager::turnManager.Get(object.GetDevice());
  if (!seat || !manager || Pictures(object).empty())
    return -1;
  platform::Device& d = object.GetDevice();
  const double now = d.GetClock().Time();
  auto& seen = dealt_[&d];
  auto [it, fresh] = seen.try_emplace(seat->SeatId(), Dealt{manager->dealNumber, now});
  if (!fresh && it->second.deal != manager->dealNumber)
    it->second = {manager->dealNumber, now};
  return static_cast<float>((now - it->second.at) / kDealSeconds);
}

std::vector<std::string> PlayerScreenHints::Pictures(const GameObject& object) const {
  const bool backs = IsSeatPart(object, paths::kSeatBackCards);
  if (!backs && !IsSeatPart(object, paths::kSeatHand))
    return {};
  const PlayerController* seat = SeatOf(object);
  if (!seat || seat->bettingState == BettingState::Fold)
    return {};
  const GameObject& root = seat->gameObject();
  // A show or side show that names this seat turns its cards face up for everybody at the table
  // (the own seat's too, when it asked or was asked without having seen them: seen, its hand
  // shows its faces itself).
  const GameObject* ownHand = seat->isMine ? root.Find(paths::kSeatHand) : nullptr;
  if (!ownHand || !ShowsFace(*ownHand))
    if (const GameObject* panel = object.GetDevice().Find(paths::kSideShowResultPanel);
        panel && panel->activeInHierarchy())
      for (const char* block : {"Player0", "Player1"}) {
        const GameObject* b = panel->FindChild(block);
        const GameObject* name = b ? b->FindChild("Name") : nullptr;
        const auto* text = name ? name->GetComponent<platform::Text>() : nullptr;
        if (!text || text->text != seat->NickName())
          continue;
        std::vector<std::string> faces;
        for (const std::string& card : BlockCards(*b))
          if (std::string id = CardPictureId(card); !id.empty())
            faces.push_back(id);
        if (faces.size() == 3)
          return backs || !(root.Find(paths::kSeatBackCards) &&
                            root.Find(paths::kSeatBackCards)->activeSelf())
                     ? faces
                     : std::vector<std::string>{};
      }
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
