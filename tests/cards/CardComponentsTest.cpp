/*
 * Exercises the card components on an in-memory device: a player's hand and its visuals, the
 * display of one card, the deck, and the sync of the pack between devices. Objects and components
 * are created directly, and Device::Step advances a frame, after which started components and
 * finished destructions can be observed. Cards are shared pointers, so many checks compare
 * identity and not just content. Warnings and notices are checked through the device's log, which
 * is as fresh as the device that each test creates.
 */
#include <gtest/gtest.h>

#include "cards/CardDatabaseManager.h"
#include "cards/CardDisplay.h"
#include "cards/GameManager.h"
#include "cards/cardPlayer.h"
#include "platform/engine/Device.h"
#include "platform/engine/Picture.h"

namespace cards {
namespace {

using Level = platform::DeviceLog::Level;

// The card visual template: a CardDisplay with its three labels and its image.
platform::GameObject& BuildCardVisual(platform::Device& d, platform::GameObject* parent) {
  // Each label and the image sits on a child object of its own, and the display only holds
  // references to them. The signature is the one the template registry takes, so the player can
  // build this by name.
  platform::GameObject& root = d.CreateObject("Card", parent);
  auto& display = root.AddComponent<CardDisplay>();
  display.cardNameText = d.CreateObject("Name", &root).AddComponent<platform::Text>();
  display.cardValueText = d.CreateObject("Value", &root).AddComponent<platform::Text>();
  display.cardSuitText = d.CreateObject("Suit", &root).AddComponent<platform::Text>();
  display.cardImage = d.CreateObject("Face", &root).AddComponent<platform::Image>();
  return root;
}

// Gives the database's own card object, so later comparisons test identity. The result is null
// when no card has that face.
CardPtr Find(const CardDatabase& db, CardRank rank, CardSuit suit) {
  for (const auto& c : db.cards)
    if (c->rank == rank && c->suit == suit)
      return c;
  return nullptr;
}

// A seat with three slots, 10 units apart, and a player that builds the "Card" template. The seat
// stands away from the origin, so a visual placed by world position instead of relative to its
// slot would not have a zero local position.
class CardPlayerTest : public ::testing::Test {
 protected:
  CardPlayerTest() {
    device.Templates().Register("Card", BuildCardVisual);
    seat = &device.CreateObject("Seat");
    seat->SetPosition({100, 50, 0});
    player = &seat->AddComponent<cardPlayer>();
    player->cardPrefab = "Card";
    // The order of spawnPoints matters: the card at hand position i is shown in slot i.
    for (int i = 0; i < 3; ++i) {
      auto& slot = device.CreateObject("Slot" + std::to_string(i), seat);
      slot.SetLocalPosition({float(10 * i), 0, 0});
      player->spawnPoints.emplace_back(&slot);
    }
  }
  CardPtr C(CardRank r, CardSuit s) { return Find(db, r, s); }

  platform::Device device;
  CardDatabase db = CardDatabase::Standard();
  platform::GameObject* seat = nullptr;
  cardPlayer* player = nullptr;
};

TEST_F(CardPlayerTest, CardsLandInTheirSlotsAndEvaluationSortsOnlyTheHand) {
  const CardPtr king = C(CardRank::King, CardSuit::Hearts);
  const CardPtr five = C(CardRank::Five, CardSuit::Spades);
  const CardPtr kingD = C(CardRank::King, CardSuit::Diamonds);
  for (const auto& c : {king, five, kingD})
    player->AddCardToHand(c);

  ASSERT_EQ(player->spawnedCards.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    platform::GameObject* visual = player->spawnedCards[i].Get();
    ASSERT_TRUE(visual);
    EXPECT_EQ(visual->Parent(), player->spawnPoints[i].Get());
    EXPECT_EQ(visual->LocalPosition(), platform::Vec3::Zero());
    EXPECT_EQ(visual->LocalScale(), platform::Vec3::One());
  }
  auto* shown = player->spawnedCards[1]->GetComponent<CardDisplay>();
  EXPECT_EQ(shown->cardNameText->text, "Five of Spades");
  EXPECT_EQ(shown->cardValueText->text, "5");
  EXPECT_EQ(shown->cardSuitText->text, "Spades");

  // Before the first evaluation nothing is ranked.
  EXPECT_EQ(static_cast<int>(player->rank), 0);
  EXPECT_EQ(player->valueIntial, CardRank::Zero);

  // A copy of the references in dealing order, needed to show that the evaluation leaves this list
  // alone while it reorders the hand.
  const auto visualsBefore = player->spawnedCards;
  // Sorted, the hand is Five, King, King: the pair gives both Top and Kicker, and the odd card is
  // the Flop.
  EXPECT_EQ(player->DetermineHandType(), "Rank: Pair, Top: King, Kicker: King, Flop: Five");
  EXPECT_EQ(player->hand[0], five);  // sorted ascending
  EXPECT_EQ(player->spawnedCards, visualsBefore);
  EXPECT_EQ(player->rank, HandRank::Pair);
  EXPECT_EQ(player->valueIntial, CardRank::King);
  EXPECT_EQ(player->valueKicker, CardRank::King);
  EXPECT_EQ(player->valueFlop, CardRank::Five);
  EXPECT_EQ(player->thirdHighestCard, five);
  EXPECT_EQ(player->GetCardRank(), "Rank: Pair, Top: King, Kicker: King, Flop: Five");
  // Logs the stored result. The count of one also shows that the evaluation and GetCardRank above
  // did not write this line themselves.
  player->DetermineHandRank();
  EXPECT_EQ(device.Log().Count(Level::Info,
                               "The Rank of this player is Rank: Pair, Top: King, "
                               "Kicker: King, Flop: Five"),
            1);
}

TEST_F(CardPlayerTest, ShortHandGivesNoneAndKeepsThePreviousResult) {
  // Plants a recognisable earlier result, so that an evaluation which cleared or replaced it would
  // be noticed.
  player->setRank(HandRank::Trail);
  player->setValue(CardRank::Seven);
  player->AddCardToHand(C(CardRank::Two, CardSuit::Clubs));
  player->AddCardToHand(C(CardRank::Ace, CardSuit::Clubs));
  EXPECT_EQ(player->DetermineHandType(), std::nullopt);
  EXPECT_EQ(
      device.Log().Count(Level::Warning, "Hand does not have enough cards to determine a type."),
      1);
  EXPECT_EQ(player->rank, HandRank::Trail);
  EXPECT_EQ(player->valueIntial, CardRank::Seven);

  // A missing card put straight into the list is no hand either.
  player->hand.push_back(nullptr);
  // The list now has three entries but only two cards, so checking its size alone would not be
  // enough.
  EXPECT_EQ(player->DetermineHandType(), std::nullopt);
  EXPECT_EQ(player->rank, HandRank::Trail);
}

TEST_F(CardPlayerTest, SpecialCombinationBeatsTrailAndPureSequenceAtTheTable) {
  auto& other = device.CreateObject("Other").AddComponent<cardPlayer>();
  // Assigning the hand directly skips AddCardToHand, so no visuals are made and the second player
  // needs neither slots nor a template.
  player->hand = {C(CardRank::Three, CardSuit::Hearts), C(CardRank::Nine, CardSuit::Hearts),
                  C(CardRank::Six, CardSuit::Hearts)};
  ASSERT_EQ(player->DetermineHandType(),
            "Rank: SpecialCombination, Top: Nine, Kicker: Six, Flop: Three");
  other.hand = {C(CardRank::Seven, CardSuit::Hearts), C(CardRank::Seven, CardSuit::Clubs),
                C(CardRank::Seven, CardSuit::Spades)};
  other.DetermineHandType();
  // The result is 1 when the first hand wins and -1 when the second does; swapping two unequal
  // hands flips the sign. Seven, Seven, Seven loses here to Three, Six, Nine of Hearts.
  EXPECT_EQ(cardPlayer::CompareHands(*player, other), 1);
  EXPECT_EQ(cardPlayer::CompareHands(other, *player), -1);
  other.hand = {C(CardRank::Ace, CardSuit::Spades), C(CardRank::King, CardSuit::Spades),
                C(CardRank::Queen, CardSuit::Spades)};
  // The hand was replaced, so it is evaluated again; rank and values still described the three
  // Sevens.
  other.DetermineHandType();
  EXPECT_EQ(other.rank, HandRank::PureSequence);
  EXPECT_EQ(cardPlayer::CompareHands(*player, other), 1);
  // A hand against an identical copy, either way round, goes to the second.
  EXPECT_EQ(cardPlayer::CompareHands(other, other), -1);
}

TEST_F(CardPlayerTest, AddingAndRemovingReportMisuse) {
  auto& log = device.Log();
  player->AddCardToHand(nullptr);
  EXPECT_EQ(log.Count(Level::Warning, "Trying to add a null card to the hand."), 1);
  EXPECT_TRUE(player->hand.empty());

  const CardPtr a = C(CardRank::Two, CardSuit::Hearts), b = C(CardRank::Three, CardSuit::Hearts),
                c = C(CardRank::Four, CardSuit::Hearts);
  for (const auto& x : {a, b, c})
    player->AddCardToHand(x);
  // In a hand of three the last valid index is 2, so 3 is the nearest one past the end. The index
  // is signed, and -1 must be turned down as well.
  player->RemoveCardFromHand(3);
  player->RemoveCardFromHand(-1);
  EXPECT_EQ(log.Count(Level::Warning, "Invalid card index."), 2);
  EXPECT_EQ(player->hand.size(), 3u);

  // Removing the middle card takes its own visual out of its slot, not some other child.
  platform::Ref<platform::GameObject> middle = player->spawnedCards[1];
  player->RemoveCardFromHand(1);
  EXPECT_EQ(log.Count(Level::Info, "Removed card from hand: Three of Hearts"), 1);
  EXPECT_EQ(player->hand, (std::vector<CardPtr>{a, c}));
  // The destruction is looked at only after a frame step. The Ref then reads as empty, where a
  // plain pointer would dangle.
  device.Step();
  EXPECT_TRUE(middle.IsEmpty());
  EXPECT_EQ(player->spawnedCards.size(), 2u);
  EXPECT_TRUE(player->spawnedCards[0] && player->spawnedCards[1]);
  // Visuals hang below the slots, not directly below the seat, so removing one must not change the
  // seat's own child count.
  EXPECT_EQ(seat->ChildCount(), 3u);  // the slots are all still there

  // A card whose visual has gone (the seat cleared it) still leaves the hand.
  device.Destroy(*player->spawnedCards[0].Get());
  device.Step();
  player->RemoveCardFromHand(0);
  EXPECT_EQ(log.Count(Level::Warning, "Visual representation not found for the removed card."), 1);
  EXPECT_EQ(player->hand, (std::vector<CardPtr>{c}));
}

TEST_F(CardPlayerTest, RemovingACardDestroysTheVisualMadeForIt) {
  // After the evaluation's sort, and with a card that never got a visual, positions in hand no
  // longer name the same card in spawnedCards.
  auto& log = device.Log();
  // Follows the reference without a check, so it may only be given a visual that is still alive.
  auto shownName = [](const platform::Ref<platform::GameObject>& visual) {
    return visual->GetComponent<CardDisplay>()->cardNameText->text;
  };
  const CardPtr king = C(CardRank::King, CardSuit::Hearts),
                five = C(CardRank::Five, CardSuit::Spades),
                kingD = C(CardRank::King, CardSuit::Diamonds);
  for (const auto& c : {king, five, kingD})
    player->AddCardToHand(c);
  player->DetermineHandType();
  ASSERT_EQ(player->hand[0], five);
  // The sorted hand starts with the Five, while spawnedCards still runs King of Hearts, Five, King
  // of Diamonds. Removing hand position 0 must therefore destroy visual 1; going by position would
  // have taken the King of Hearts.
  player->RemoveCardFromHand(0);
  device.Step();
  ASSERT_EQ(player->spawnedCards.size(), 2u);
  EXPECT_EQ(shownName(player->spawnedCards[0]), "King of Hearts");
  EXPECT_EQ(shownName(player->spawnedCards[1]), "King of Diamonds");

  // Goes from the higher index to the lower, so the first removal does not shift the card that the
  // second one means.
  player->RemoveCardFromHand(1);
  player->RemoveCardFromHand(0);
  device.Step();
  EXPECT_TRUE(player->hand.empty());
  EXPECT_TRUE(player->spawnedCards.empty());

  // The second card lands on a missing slot: removing it touches no other card's visual.
  player->spawnPoints[1].Reset();
  // The hand is empty again, so these cards take positions 0, 1 and 2. Position 1 has no slot,
  // which leaves visuals for Two and Four only.
  const CardPtr two = C(CardRank::Two, CardSuit::Clubs),
                three = C(CardRank::Three, CardSuit::Clubs),
                four = C(CardRank::Four, CardSuit::Clubs);
  for (const auto& c : {two, three, four})
    player->AddCardToHand(c);
  ASSERT_EQ(player->spawnedCards.size(), 2u);
  // Hand position 1 is the Three, yet visual 1 belongs to the Four. The removal must warn and
  // leave both visuals in place.
  player->RemoveCardFromHand(1);
  EXPECT_EQ(log.Count(Level::Warning, "Visual representation not found for the removed card."), 1);
  device.Step();
  ASSERT_EQ(player->spawnedCards.size(), 2u);
  EXPECT_EQ(shownName(player->spawnedCards[1]), "Four of Clubs");
  // Now the hand is Two, Four and matches the visuals again, so this removal does take the Four's
  // visual.
  player->RemoveCardFromHand(1);
  device.Step();
  ASSERT_EQ(player->spawnedCards.size(), 1u);
  EXPECT_EQ(shownName(player->spawnedCards[0]), "Two of Clubs");
}

TEST_F(CardPlayerTest, MissingSlotsKeepTheCardWithoutAVisual) {
  auto& log = device.Log();
  // Empties the slot reference but keeps its place in the list, so the third card still goes to
  // slot 2 instead of moving up.
  player->spawnPoints[1].Reset();
  player->AddCardToHand(C(CardRank::Two, CardSuit::Hearts));
  player->AddCardToHand(C(CardRank::Three, CardSuit::Hearts));
  // The number in the message is the card's position in the hand, counted from zero.
  EXPECT_EQ(log.Count(Level::Info, "spawnPoint is null 1"), 1);
  player->AddCardToHand(C(CardRank::Four, CardSuit::Hearts));
  player->AddCardToHand(C(CardRank::Five, CardSuit::Hearts));  // past the last slot
  EXPECT_EQ(log.Count(Level::Info, "spawnPoint is null 3"), 1);
  EXPECT_EQ(player->hand.size(), 4u);
  // Four cards but two visuals: positions 1 and 3 had nowhere to go. Code that walks both lists
  // must not assume equal lengths.
  EXPECT_EQ(player->spawnedCards.size(), 2u);

  // An empty list is reported differently from a missing slot, with a warning instead of a notice,
  // but the card is kept all the same.
  player->spawnPoints.clear();
  player->AddCardToHand(C(CardRank::Six, CardSuit::Hearts));
  EXPECT_EQ(log.Count(Level::Warning, "No spawn points defined."), 1);
  EXPECT_EQ(player->hand.size(), 5u);

  // A template without a card display still gives a visual, with a warning.
  device.Templates().Register(
      "Plain", [](platform::Device& d, platform::GameObject* parent) -> platform::GameObject& {
        return d.CreateObject("Plain", parent);
      });
  auto& bare = device.CreateObject("Bare").AddComponent<cardPlayer>();
  bare.cardPrefab = "Plain";
  bare.spawnPoints.emplace_back(&device.CreateObject("Slot"));
  bare.AddCardToHand(C(CardRank::Two, CardSuit::Spades));
  EXPECT_EQ(bare.spawnedCards.size(), 1u);
  EXPECT_TRUE(log.Contains("has no CardDisplay"));
}

// Drives SetCard without a player. The value label shows cardValue as digits, and the image takes
// the picture's id, so the picture needs no pixels here.
TEST(CardDisplayTest, ShowsNameValueSuitAndFace) {
  platform::Device device;
  auto& root = BuildCardVisual(device, nullptr);
  auto* display = root.GetComponent<CardDisplay>();
  auto card = std::make_shared<Card>();
  card->cardName = "Queen of Clubs";
  card->cardValue = 12;
  card->suit = CardSuit::Clubs;
  card->rank = CardRank::Queen;
  auto face = std::make_shared<platform::Picture>();
  face->id = "faces/QC";
  card->cardImage = face;
  display->SetCard(card);
  EXPECT_EQ(display->cardNameText->text, "Queen of Clubs");
  EXPECT_EQ(display->cardValueText->text, "12");
  EXPECT_EQ(display->cardSuitText->text, "Clubs");
  EXPECT_EQ(display->cardImage->picture, "faces/QC");
}

// The database is handed over after the component is added but before the first Step, which is
// when Start builds the deck from it.
class GameManagerTest : public ::testing::Test {
 protected:
  GameManagerTest() {
    manager = &device.CreateObject("GameManager").AddComponent<GameManager>();
    manager->cardDatabase = std::make_shared<CardDatabase>(CardDatabase::Standard());
  }
  platform::Device device;
  GameManager* manager = nullptr;
};

TEST_F(GameManagerTest, DeckGivesEighteenCardsBetweenRebuilds) {
  EXPECT_EQ(GameManager::Instance.Get(device), manager);
  device.Step();  // Start builds the deck
  ASSERT_EQ(manager->cardsInDeck.size(), 52u);
  // Same number of cards but another order: the deck is shuffled, and the database's own list
  // keeps its order.
  EXPECT_NE(manager->cardsInDeck, manager->cardDatabase->cards);

  // The second round proves that InitDeck restores a full deck from the 34 cards left by the
  // first.
  for (int round = 0; round < 2; ++round) {
    std::vector<CardPtr> drawn;
    const auto expectedOrder = manager->cardsInDeck;
    // Stops at the first null. Eighteen draws take the deck from 52 to 34, and with 34 left
    // DrawCard gives nothing more.
    while (auto c = manager->DrawCard())
      drawn.push_back(c);
    ASSERT_EQ(drawn.size(), 18u) << round;  // 52 down to 35, then the floor
    // Cards leave from the front of the deck. Only the drawn 18 are compared, which is why the
    // size is asserted first.
    EXPECT_TRUE(std::equal(drawn.begin(), drawn.end(), expectedOrder.begin()));
    EXPECT_EQ(manager->cardsInDeck.size(), 34u);
    EXPECT_EQ(manager->DrawCard(), nullptr);
    EXPECT_EQ(manager->cardsInDeck.size(), 34u);  // the floor leaves the deck alone
    manager->InitDeck();
  }

  // A rebuild asked for through the flag happens on the next frame.
  while (manager->DrawCard()) {
  }
  // The flag is a request that the frame both carries out and clears, so one press leads to one
  // rebuild.
  manager->isPressed = true;
  device.Step();
  EXPECT_FALSE(manager->isPressed);
  EXPECT_EQ(manager->cardsInDeck.size(), 52u);
}

TEST_F(GameManagerTest, LatestManagerWinsAndFindsCardsInItsDatabase) {
  auto& second = device.CreateObject("GameManager2").AddComponent<GameManager>();
  second.cardDatabase = manager->cardDatabase;
  // The newer manager takes over as soon as it is added, with no Step needed. The lookup is per
  // device, so two devices in one process can each have their own.
  EXPECT_EQ(GameManager::Instance.Get(device), &second);

  const CardPtr card = manager->cardDatabase->cards[20];
  // A plain record leads back to the very card object in the database, not to an equal copy.
  EXPECT_EQ(manager->FindDrawCard(card->GetCardData()), card);
  CardData data = card->GetCardData();
  // Names are matched with their case, and below a value off by one is enough to find nothing.
  data.suit = "clubs";
  EXPECT_EQ(manager->FindDrawCard(data), nullptr);
  data = card->GetCardData();
  data.cardValue += 1;
  EXPECT_EQ(manager->FindDrawCard(data), nullptr);
  EXPECT_EQ(manager->FindDrawCard(CardData{}), nullptr);

  // Without a database the deck is empty, and both drawing and lookup answer null.
  manager->cardDatabase.reset();
  manager->InitDeck();
  EXPECT_TRUE(manager->cardsInDeck.empty());
  EXPECT_EQ(manager->DrawCard(), nullptr);
  EXPECT_EQ(manager->FindDrawCard(card->GetCardData()), nullptr);
}

TEST(CardDatabaseManagerTest, HostSendsItsPackAndPeersTakeIt) {
  platform::Device host, peer;
  auto hostPack = std::make_shared<CardDatabase>(CardDatabase::Standard());
  host.CreateObject("GameManager").AddComponent<GameManager>().cardDatabase = hostPack;
  auto peerPack = std::make_shared<CardDatabase>();  // a peer that lost its pack
  peer.CreateObject("GameManager").AddComponent<GameManager>().cardDatabase = peerPack;

  // Filled in before the host's link is created. The host's send callback captures this pointer by
  // reference and calls the peer directly, in place of a network.
  CardDatabaseManager* peerManager = nullptr;
  int sends = 0;
  {
    auto scope = peer.Build();
    peerManager = &peer.CreateObject("CardDatabase").AddComponent<CardDatabaseManager>();
    peerManager->SetLink(
        {[] { return false; }, [] { return false; }, [&](const std::string&) { ++sends; }});
  }
  {
    auto scope = host.Build();
    auto& hostManager = host.CreateObject("CardDatabase").AddComponent<CardDatabaseManager>();
    hostManager.SetLink({[] { return true; }, [] { return true; },
                         [&](const std::string& json) {
                           ++sends;
                           peerManager->ReceiveCardDatabase(json);
                         }});
  }
  // The peer steps first, so it has had its start before the host's frame delivers the pack to it.
  peer.Step();
  host.Step();
  // Both links count into the same variable, so one send in total also means that the peer sent
  // nothing.
  EXPECT_EQ(sends, 1);
  EXPECT_EQ(peer.Log().Count(Level::Info,
                             "Deserialize the received data and update the card "
                             "database for all players"),
            1);
  ASSERT_EQ(peerPack->cards.size(), 52u);
  for (size_t i = 0; i < 52; ++i)
    EXPECT_EQ(peerPack->cards[i]->cardName, hostPack->cards[i]->cardName);

  // A damaged sync is logged and the peer keeps what it had.
  const auto before = peerPack->cards;
  // The closing brace is missing, so parsing fails before the wrong kind of "cards" could matter.
  peerManager->ReceiveCardDatabase("{\"cards\": 7");
  EXPECT_EQ(peerPack->cards, before);
  EXPECT_TRUE(peer.Log().Contains("Card database sync dropped: "));
}

// Here the first instance stays and the later one is destroyed, the opposite of GameManager, where
// the latest wins.
TEST(CardDatabaseManagerTest, OnlyOneSurvivesAndItOutlivesSceneLoads) {
  platform::Device device;
  device.Scenes().Register(0, "A", [](platform::Device&) {});
  device.Scenes().Register(1, "B", [](platform::Device&) {});
  auto& first = device.CreateObject("CardDatabase");
  first.AddComponent<CardDatabaseManager>();
  auto& second = device.CreateObject("CardDatabase2");
  second.AddComponent<CardDatabaseManager>();
  // Refs are taken because the second object is gone after the Step; the plain reference to it
  // must not be used from then on.
  platform::Ref<platform::GameObject> firstRef(&first), secondRef(&second);
  device.Step();
  EXPECT_TRUE(firstRef);
  EXPECT_TRUE(secondRef.IsEmpty());
  EXPECT_TRUE(first.SurvivesSceneLoad());
  device.Scenes().LoadScene(1);
  device.Step();
  EXPECT_TRUE(firstRef);
}

}  // namespace
}  // namespace cards
