#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/media/sdl/ScreenHints.h"
#include "platform/media/sdl/TextFlow.h"

namespace platform {
class Device;
class GameObject;
}  // namespace platform

namespace platform::sdl {

// A rectangle of the canvas, in canvas pixels from its top left.
struct Box {
  float x = 0, y = 0, w = 0, h = 0;
  bool Contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
  bool Overlaps(const Box& o) const {
    return x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
  }
};

// Where each active widget of a device sits on the canvas. Scenes author objects and widgets,
// not rectangles, so the front end lays them out itself:
// - an object with a Panel is a card, its widgets in a column in creation order. A card that
//   can be dismissed (a "Close" or "Back" button of its own) is a dialog: it sits in the middle
//   over everything else, the last one on top, and nothing under it can be reached. The other
//   cards are the screen itself and sit side by side (beside a ring of seats, at the lower
//   right);
// - numbered siblings ("Seat0" .. "Seat5") outside any card are a ring of six fixed places round
//   the table, turned so the own seat (the hints say which) is at the bottom; each a compact
//   block. A card there that holds only buttons is the player's control bar along the bottom
//   edge; other cards beside a ring sit over the felt; numbered siblings inside a block
//   ("Slot0" ..) are a row;
// - widgets left outside cards with no place of their own (a top bar's buttons, an exit button)
//   are toolbars along the bottom edge, right-aligned, one row per parent;
// - an object holding only labels outside any panel is a message strip along the top edge (a
//   banner resting at the height its scene gives it, 100, sits just under the edge);
// - any other widget outside a panel sits at its position, measured from the canvas centre
//   with y up;
// - a control's child labels are its caption and fill it;
// - in a seat's block, an image with no picture (a turn timer) is a ring round the block's
//   picture running down, with the seconds the hints give beside it (a progress bar in a block
//   without a picture), and a slot
//   whose label names a card ("Queen of Spades") shows that card.
// An object's position moves it (and what it holds) from that place, y up, so tweens show.
class WidgetLayout {
 public:
  enum class Kind {
    Scrim,
    Card,
    Seat,  // a seat's block round the table (drawn by what it holds)
    Strip,
    Text,
    RichText,
    Image,
    Button,
    Toggle,
    Dropdown,
    InputField
  };
  struct Item {
    GameObject* object = nullptr;
    Kind kind = Kind::Text;
    Box box;
    bool reachable = true;           // a finger can reach it (not under a card on top)
    bool caption = false;            // a label filling its control
    bool heading = false;            // a card's title, made from its name
    bool covered = false;            // inside a card under the one on top: dimmed, out of reach
    bool blocked = false;            // a control the player cannot use now (drawn dimmed)
    bool moving = false;             // on its way across the screen (a chip token's flight)
    int ringSlot = -1;               // a seat's place round the table, 0 at the bottom
    std::shared_ptr<TextFlow> flow;  // labels only
    std::string text;                // what a label shows, as the player reads it
    // Set: what the front end draws in the box in place of the object's own widget: a picture
    // id (a card a slot's labels name) or kProgressBar (a bare image with a fill amount).
    std::string picture;
  };
  static constexpr const char* kProgressBar = "progress-bar";
  static constexpr float kProgressBarHeight = 6;
  // In a seat's block, the timer drawn as a ring round the seat's picture.
  static constexpr const char* kTurnRing = "turn-ring";
  static constexpr float kFlightSide = 28;
  // Where the cards of a deal come from: the dealer's place at the top of the felt.
  static constexpr float kDealerX = 640, kDealerY = 210;

  static constexpr float kCardWidth = 560;
  static constexpr float kPadding = 24;
  static constexpr float kGap = 10;
  static constexpr float kControlHeight = 44;
  static constexpr float kToggleHeight = 32;
  static constexpr float kStripRestTop = 116;
  static constexpr float kStripWidth = 1040;
  static constexpr float kTableStripWidth = 760;
  // Authored font sizes are phone points; this many canvas pixels each.
  static int Px(int fontSize);
  // A readable title from an object name: "ConfirmPassword" -> "Confirm password", with a
  // trailing "Panel" dropped.
  static std::string Heading(const std::string& name);

  explicit WidgetLayout(SdlFonts& fonts) : fonts_(fonts) {}
  // What the game says about its screen beyond its widgets; none: only the widgets.
  void SetHints(std::shared_ptr<const ScreenHints> hints) { hints_ = std::move(hints); }
  // The widget kind a player would name ("text", "button", "input", "image", "card", "seat",
  // "panel"), and the text an item shows (empty for none).
  static const char* KindName(const Item& item);
  static std::string TextOf(const Item& item);
  // Where a seat's block `height` tall sits round the table, by its place (0 at the bottom).
  static Box RingPlace(int slot, float height);

  void Build(Device& device);
  const std::vector<Item>& Items() const { return items_; }
  const Item* Find(const GameObject* object) const;
  // The topmost reachable control or rich-text label under a canvas point.
  const Item* HitTest(float x, float y) const;

 private:
  enum class Role { Card, Strip, Free, Container, Ring, Nothing };
  Role Classify(GameObject& object) const;
  struct Found {
    std::vector<GameObject*> cards, strips, free, rings, flights;
    std::vector<std::vector<GameObject*>> bars;
  };
  void Visit(GameObject& object, Found& found);
  float Block(GameObject& parent, float x, float y, float w, std::vector<Item>* out);
  void Bars(const std::vector<std::vector<GameObject*>>& bars);
  // The parent's active children [from, to) in a column (to < 0: all of them).
  float Column(GameObject& parent, float x, float y, float w, std::vector<Item>* out, int from = 0,
               int to = -1);
  float NaturalHeight(GameObject& object, float w);
  void Place(GameObject& object, Box box, std::vector<Item>& out);
  std::shared_ptr<TextFlow> Flow(GameObject& object, float w, bool caption);
  std::vector<GameObject*> Shown(const GameObject& object) const;
  bool ControlBar(GameObject& card) const;
  void LayBar(GameObject& card, float bottom);
  void Flights(const std::vector<GameObject*>& flights);

  SdlFonts& fonts_;
  std::shared_ptr<const ScreenHints> hints_;
  std::vector<Item> items_;
  float fontScale_ = 1;  // smaller inside a seat's block
  // A seat's timer found in its block, drawn round the block's picture once that is placed.
  GameObject* pendingTimer_ = nullptr;
};

}  // namespace platform::sdl
