/*
 * Holds the builder functions for four object templates: the networked seat, the player manager,
 * the chip token and the card visual. Register hands the functions to the device, and each one
 * creates a root under the given parent, adds its components and returns the root. The seat is the
 * largest: its PlayerController is linked to components on child objects for the timer, cards,
 * message bubble, hand and name. The hand refers to the card visual by template name, so a new
 * seat holds no cards yet.
 */
#include "scenes/PlayerControllerTemplate.h"

#include "cards/CardDisplay.h"
#include "cards/cardPlayer.h"
#include "lobby/PlayerManager.h"
#include "platform/engine/Button.h"
#include "platform/engine/Device.h"
#include "platform/engine/Image.h"
#include "platform/engine/Text.h"
#include "platform/net/NetworkView.h"
#include "scenes/GameScenePaths.h"
#include "table/CardFillController.h"
#include "table/PlayerController.h"
#include "table/chipPanel.h"
#include "ui/UsernameDisplay.h"

namespace scenes {

using platform::Device;
using platform::GameObject;
using platform::Ref;

namespace {

// The active state is set before the caller adds components, so those of a child made with false
// are added to an object that is already switched off.
GameObject& Child(Device& d, GameObject& parent, const char* name, bool active = true) {
  GameObject& object = d.CreateObject(name, &parent);
  object.SetActive(active);
  return object;
}

platform::Text& Label(Device& d, GameObject& parent, const char* name) {
  return Child(d, parent, name).AddComponent<platform::Text>();
}

GameObject& BuildSeat(Device& d, GameObject* parent) {
  GameObject& root = d.CreateObject(GamePaths::kSeatTemplate, parent);
  // The view and the controller come first because the timer, the See button and the name display
  // below each need one of them.
  auto& view = root.AddComponent<platform::net::NetworkView>();
  auto& seat = root.AddComponent<table::PlayerController>();

  GameObject& timer = Child(d, root, "Timer");
  auto& fill = timer.AddComponent<table::CardFillController>();
  fill.fillImage = timer.AddComponent<platform::Image>();
  fill.fillImage->fillAmount = 0.0f;
  // The link runs both ways: the timer knows its seat, and the seat can reach its timer through
  // m_cardFillController.
  fill.playerController = Ref<table::PlayerController>(seat);
  seat.m_cardFillController = Ref<table::CardFillController>(fill);

  GameObject& seen = Child(d, root, "SeenCards");
  GameObject& see = Child(d, seen, "See", false);
  seat._seenCards.m_button = see.AddComponent<platform::Button>();
  seat._seenCards.m_seenTxt = Label(d, see, "Label");
  seat._seenCards.m_backCards = Child(d, seen, "BackCards", false);
  // The handler holds a Ref and tests it, so a press does nothing once the seat can no longer be
  // reached.
  Ref<table::PlayerController> seatRef(seat);
  seat._seenCards.m_button->onClick.Connect(seat, [seatRef] {
    if (seatRef)
      seatRef->SeenTheCard();
  });

  GameObject& bubble = Child(d, root, "PopUp", false);
  seat._popUpMsg.bubble = bubble;
  seat._popUpMsg._msgTxt = Label(d, bubble, "Text");

  GameObject& hand = Child(d, root, "Hand");
  auto& player = hand.AddComponent<cards::cardPlayer>();
  // A template name, which must match the one Register uses for BuildCardVisual.
  player.cardPrefab = PlayerControllerTemplate::kCardVisual;
  // The slots lie one unit apart along x: Slot0 at 0, Slot1 at 1 and Slot2 at 2. They are appended
  // in that order, so the order of the spawn points follows the slot numbers.
  for (int k = 0; k < 3; ++k) {
    GameObject& slot = Child(d, hand, k == 0 ? "Slot0" : k == 1 ? "Slot1" : "Slot2");
    slot.SetLocalPosition({static_cast<float>(k), 0, 0});
    player.spawnPoints.emplace_back(&slot);
  }
  seat.m_cardPlayer = Ref<cards::cardPlayer>(player);

  GameObject& name = Child(d, root, "NameDisplay");
  auto& display = name.AddComponent<ui::UsernameDisplay>();
  // The name display gets the view on the seat's root, so it is tied to the same networked object
  // as the controller.
  display.playerPV = Ref<platform::net::NetworkView>(view);
  display.text = Label(d, name, "Name");
  display.AvatarIcon = Child(d, name, "Avatar").AddComponent<platform::Image>();
  seat.usernameDisplay = Ref<ui::UsernameDisplay>(display);

  GameObject& chips = Child(d, root, "ChipPanel", false);
  seat._chipCount = Label(d, chips, "ChipCount");
  // The bet label hangs on the root, not in ChipPanel, so switching that panel on or off does not
  // touch it. The chip count is inside the panel, which starts hidden.
  seat._betAmount = Label(d, root, "BetAmount");
  return root;
}

GameObject& BuildChipToken(Device& d, GameObject* parent) {
  GameObject& root = d.CreateObject(PlayerControllerTemplate::kChipToken, parent);
  auto& chip = root.AddComponent<table::chipPanel>();
  chip.chipTxt = Label(d, root, "Amount");
  root.SetActive(false);  // made hidden, so each flight starts when it is shown
  return root;
}

// The texts and the image are left without content here; the builder only creates them and tells
// CardDisplay where they are.
GameObject& BuildCardVisual(Device& d, GameObject* parent) {
  GameObject& root = d.CreateObject(PlayerControllerTemplate::kCardVisual, parent);
  auto& display = root.AddComponent<cards::CardDisplay>();
  display.cardNameText = Label(d, root, "Name");
  display.cardValueText = Label(d, root, "Value");
  display.cardSuitText = Label(d, root, "Suit");
  display.cardImage = Child(d, root, "Face").AddComponent<platform::Image>();
  return root;
}

// Has no child objects: the view and the manager share the root, with the view added first as in
// the seat.
GameObject& BuildPlayerManager(Device& d, GameObject* parent) {
  GameObject& root = d.CreateObject(GamePaths::kPlayerManagerTemplate, parent);
  root.AddComponent<platform::net::NetworkView>();
  root.AddComponent<lobby::PlayerManager>();
  return root;
}

}  // namespace

// Each key is the same constant its builder uses to name the root, so an object's name tells which
// template it came from.
void PlayerControllerTemplate::Register(Device& device) {
  device.Templates().Register(GamePaths::kSeatTemplate, BuildSeat);
  device.Templates().Register(GamePaths::kPlayerManagerTemplate, BuildPlayerManager);
  device.Templates().Register(kChipToken, BuildChipToken);
  device.Templates().Register(kCardVisual, BuildCardVisual);
}

}  // namespace scenes
