#include "platform/media/sdl/WidgetLayout.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Button.h"
#include "platform/engine/Device.h"
#include "platform/engine/Dropdown.h"
#include "platform/engine/Image.h"
#include "platform/engine/InputField.h"
#include "platform/engine/Panel.h"
#include "platform/engine/RichText.h"
#include "platform/engine/Text.h"
#include "platform/engine/Toggle.h"
#include "platform/media/Renderer.h"
#include "platform/media/sdl/SdlPictures.h"

namespace platform::sdl {
namespace {

constexpr float kCanvasW = Renderer::kCanvasWidth;
constexpr float kCanvasH = Renderer::kCanvasHeight;
constexpr float kCaptionInset = 8;
constexpr int kMinCaptionPx = 12;
constexpr float kImageSide = 96;
constexpr float kFreeTextWidth = 600;
constexpr float kBlockWidth = 180;
constexpr float kBlockGap = 4;
constexpr float kBlockImage = 40;
constexpr float kBlockControl = 30;
constexpr float kBarHeight = 40;
constexpr float kMargin = 16;
constexpr float kDockedRingWidth = 320;
// The felt, and where the middles of the six seats sit round it, in canvas pixels, clockwise
// from the own seat at the bottom as the player looks at the table. The two lower side seats sit
// high enough to leave the bottom edge to the player's own control bar, and the side seats far
// enough in to leave the corners to the exit and switch-table buttons.
constexpr Box kFelt{290, 170, 700, 330};
constexpr float kRingAnchors[][2] = {{640, 590}, {240, 505},  {240, 235},
                                     {640, 100}, {1040, 235}, {1040, 505}};
constexpr float kBarButtonMin = 150;
constexpr float kRowCardHeight = 64;
constexpr float kSeatHalfHeight = 110;
constexpr float kReasonPx = 13;

// The game's hints for the layout being built (single-threaded: set for one Build).
const ScreenHints* gHints = nullptr;

// "Seat3" -> 3 with the prefix "Seat"; -1 when the name does not end in a number.
int NumberOf(const std::string& name, std::string* prefix) {
  size_t i = name.size();
  while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9')
    --i;
  if (i == name.size() || i == 0 || name.size() - i > 3)
    return -1;
  if (prefix)
    *prefix = name.substr(0, i);
  return std::stoi(name.substr(i));
}

bool IsControl(const GameObject& o) {
  return o.GetComponent<Button>() || o.GetComponent<Toggle>() || o.GetComponent<Dropdown>() ||
         o.GetComponent<InputField>();
}
bool IsLabel(const GameObject& o) {
  return o.GetComponent<Text>() || o.GetComponent<RichText>();
}
bool IsWidget(const GameObject& o) {
  return IsControl(o) || IsLabel(o) || o.GetComponent<Image>();
}

template <class F>
bool AnyDescendant(const GameObject& o, F&& f) {
  for (size_t i = 0; i < o.ChildCount(); ++i) {
    const GameObject* c = o.GetChild(i);
    if (f(*c) || AnyDescendant(*c, f))
      return true;
  }
  return false;
}

std::vector<GameObject*> ActiveChildren(const GameObject& o) {
  std::vector<GameObject*> out;
  for (size_t i = 0; i < o.ChildCount(); ++i)
    if (GameObject* c = o.GetChild(i);
        c->activeSelf() && !c->IsDestroying() && !(gHints && gHints->Hidden(*c)))
      out.push_back(c);
  return out;
}

// What a label shows: the game's text for the player when it gives one, else the label's own.
std::string ShownText(const GameObject& o) {
  if (gHints)
    if (auto text = gHints->Text(o))
      return *text;
  if (auto* text = o.GetComponent<Text>())
    return text->text;
  // Mark-up read as the player reads it: the words of every span, links included.
  if (auto* rich = o.GetComponent<RichText>()) {
    std::string words;
    for (const auto& span : rich->Spans())
      words += span.text;
    return words;
  }
  return {};
}

// "Queen of Spades" -> "card/QS"; empty for any other text.
std::string CardPicture(const std::string& text) {
  static const std::pair<const char*, char> kRanks[] = {
      {"Two", '2'},   {"Three", '3'}, {"Four", '4'}, {"Five", '5'}, {"Six", '6'},
      {"Seven", '7'}, {"Eight", '8'}, {"Nine", '9'}, {"Ten", 'T'},  {"Jack", 'J'},
      {"Queen", 'Q'}, {"King", 'K'},  {"Ace", 'A'}};
  static const std::pair<const char*, char> kSuits[] = {
      {"Hearts", 'H'}, {"Diamonds", 'D'}, {"Clubs", 'C'}, {"Spades", 'S'}};
  const size_t of = text.find(" of ");
  if (of == std::string::npos)
    return {};
  const std::string rank = text.substr(0, of), suit = text.substr(of + 4);
  for (const auto& [rn, r] : kRanks)
    if (rank == rn)
      for (const auto& [sn, c] : kSuits)
        if (suit == sn)
          return std::string("card/") + r + c;
  return {};
}

// The card a slot's labels name, with the label that names it.
std::string CardOf(const GameObject& cell) {
  for (const GameObject* c : ActiveChildren(cell)) {
    // As the player reads it: a hand the game knows better than its labels (one revealed by a
    // dealer that kept it from this device) is drawn as the game says.
    if (c->GetComponent<Text>())
      if (std::string id = CardPicture(ShownText(*c)); !id.empty())
        return id;
    if (std::string id = CardOf(*c); !id.empty())
      return id;
  }
  return {};
}

// Two or more active children, every one numbered after one prefix, and none a widget itself.
bool IsSeries(const GameObject& o) {
  const auto children = ActiveChildren(o);
  if (children.size() < 2)
    return false;
  std::string first;
  for (const GameObject* c : children) {
    std::string prefix;
    if (NumberOf(c->name(), &prefix) < 0 || IsWidget(*c) || (!first.empty() && prefix != first))
      return false;
    first = prefix;
  }
  return true;
}

bool IsDialog(const GameObject& card) {
  for (const GameObject* c : ActiveChildren(card))
    if (c->GetComponent<Button>() && (c->name() == "Close" || c->name() == "Back"))
      return true;
  return false;
}

// Put where the scene gave no place: the front end decides.
bool Unplaced(const GameObject& o) {
  const Vec3 p = o.Position();
  return p.x == 0 && p.y == 0;
}

WidgetLayout::Kind KindOf(const GameObject& o) {
  using K = WidgetLayout::Kind;
  if (o.GetComponent<Button>())
    return K::Button;
  if (o.GetComponent<Toggle>())
    return K::Toggle;
  if (o.GetComponent<Dropdown>())
    return K::Dropdown;
  if (o.GetComponent<InputField>())
    return K::InputField;
  if (o.GetComponent<RichText>())
    return K::RichText;
  if (o.GetComponent<Text>())
    return K::Text;
  return K::Image;
}

WidgetLayout::Item MakeItem(GameObject* o, WidgetLayout::Kind kind, Box box) {
  WidgetLayout::Item item;
  item.object = o;
  item.kind = kind;
  item.box = box;
  return item;
}

void Shift(std::vector<WidgetLayout::Item>& items, size_t from, float dx, float dy) {
  for (size_t i = from; i < items.size(); ++i) {
    items[i].box.x += dx;
    items[i].box.y += dy;
  }
}

}  // namespace

std::string WidgetLayout::Heading(const std::string& name) {
  std::string base = name;
  if (base.size() > 5 && base.ends_with("Panel"))
    base.resize(base.size() - 5);
  std::string out;
  for (size_t i = 0; i < base.size(); ++i) {
    const char c = base[i];
    if (c >= 'A' && c <= 'Z' && i > 0 && !(base[i - 1] >= 'A' && base[i - 1] <= 'Z')) {
      out += ' ';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

int WidgetLayout::Px(int fontSize) {
  return std::max(8, static_cast<int>(std::lround(fontSize * 1.6)));
}

WidgetLayout::Role WidgetLayout::Classify(GameObject& o) const {
  if (o.GetComponent<Panel>())
    return Role::Card;
  if (IsWidget(o))
    return Role::Free;
  if (AnyDescendant(o, [](const GameObject& c) { return c.GetComponent<Panel>() != nullptr; }))
    return Role::Container;
  if (IsSeries(o) && ActiveChildren(o).size() >= 3)
    return Role::Ring;
  const bool labels = AnyDescendant(o, [](const GameObject& c) { return IsLabel(c); });
  const bool others =
      AnyDescendant(o, [](const GameObject& c) { return IsControl(c) || c.GetComponent<Image>(); });
  if (labels && !others)
    return Role::Strip;
  return others ? Role::Container : Role::Nothing;
}

void WidgetLayout::Visit(GameObject& o, Found& found) {
  std::vector<GameObject*> bar;
  for (GameObject* child : ActiveChildren(o)) {
    if (gHints && gHints->FlightOf(*child)) {
      found.flights.push_back(child);
      continue;
    }
    switch (Classify(*child)) {
      case Role::Card:
        found.cards.push_back(child);
        break;
      case Role::Strip:
        found.strips.push_back(child);
        break;
      case Role::Free:
        if (Unplaced(*child) && !child->GetComponent<Image>())
          bar.push_back(child);
        else
          found.free.push_back(child);
        break;
      case Role::Ring:
        found.rings.push_back(child);
        break;
      case Role::Container:
        Visit(*child, found);
        break;
      case Role::Nothing:
        break;
    }
  }
  if (!bar.empty())
    found.bars.push_back(std::move(bar));
}

std::shared_ptr<TextFlow> WidgetLayout::Flow(GameObject& o, float w, bool caption) {
  std::vector<RichText::Span> spans;
  int px = Px(14);
  if (auto* rich = o.GetComponent<RichText>()) {
    spans = rich->Spans();
  } else if (auto* text = o.GetComponent<Text>()) {
    if (std::string shown = ShownText(o); !shown.empty())
      spans.push_back({shown, text->color});
    px = Px(text->fontSize);
  }
  px = std::max(kMinCaptionPx, static_cast<int>(std::lround(px * fontScale_)));
  auto flow = std::make_shared<TextFlow>(fonts_, spans, px, w);
  // A caption shrinks to stay on one line inside its control.
  while (caption && px > kMinCaptionPx &&
         (flow->Width() > w || flow->Height() > flow->LineHeight())) {
    --px;
    flow = std::make_shared<TextFlow>(fonts_, spans, px, w);
  }
  return flow;
}

float WidgetLayout::NaturalHeight(GameObject& o, float w) {
  switch (KindOf(o)) {
    case Kind::Button:
    case Kind::Dropdown:
    case Kind::InputField:
      return kControlHeight;
    case Kind::Toggle:
      return kToggleHeight;
    case Kind::Text:
    case Kind::RichText:
      return Flow(o, w, false)->Height();
    default:
      // A picture without a name has nothing to show in a column.
      return o.GetComponent<Image>()->picture.empty() ? 0 : kImageSide;
  }
}

void WidgetLayout::Place(GameObject& o, Box box, std::vector<Item>& out) {
  const Vec3 local = o.LocalPosition();
  box.x += local.x;
  box.y -= local.y;
  Item item = MakeItem(&o, KindOf(o), box);
  if (item.kind == Kind::Text || item.kind == Kind::RichText) {
    item.flow = Flow(o, box.w, false);
    item.text = ShownText(o);
  }
  if (gHints && IsControl(o) && !gHints->Blocked(o).empty()) {
    item.blocked = true;
    item.reachable = false;
  }
  out.push_back(item);
  if (!IsControl(o))
    return;
  for (GameObject* child : ActiveChildren(o)) {
    if (!IsLabel(*child))
      continue;
    Item caption = MakeItem(child, KindOf(*child), box);
    caption.caption = true;
    caption.blocked = item.blocked;
    caption.text = ShownText(*child);
    caption.flow = Flow(*child, box.w - 2 * kCaptionInset, true);
    out.push_back(caption);
  }
}

float WidgetLayout::Column(GameObject& parent, float x, float y, float w, std::vector<Item>* out,
                           int from, int to) {
  const auto children = ActiveChildren(parent);
  if (from == 0 && to < 0 && IsSeries(parent)) {
    // Numbered groups ("Player0", "Player1") side by side, each its own column.
    const float n = static_cast<float>(children.size());
    const float cw = (w - (n - 1) * 2 * kGap) / n;
    float h = 0;
    for (size_t k = 0; k < children.size(); ++k) {
      const size_t first = out ? out->size() : 0;
      h = std::max(h, Column(*children[k], x + k * (cw + 2 * kGap), y, cw, out));
      if (out)
        Shift(*out, first, children[k]->LocalPosition().x, -children[k]->LocalPosition().y);
    }
    return h;
  }
  float at = y;
  bool first = true;
  const int end = to < 0 ? static_cast<int>(children.size()) : to;
  for (int i = from; i < end; ++i) {
    GameObject* child = children[static_cast<size_t>(i)];
    float h = 0;
    if (IsWidget(*child)) {
      h = NaturalHeight(*child, w);
      if (h <= 0)
        continue;  // an empty label takes no room
      // A picture keeps its shape, at the column's left.
      float pw = w;
      if (KindOf(*child) == Kind::Image)
        pw = std::min(w, h * SdlPictures::Aspect(child->GetComponent<Image>()->picture));
      if (out)
        Place(*child, {x, at + (first ? 0 : kGap), pw, h}, *out);
    } else if (!CardOf(*child).empty()) {
      // A run of slots that name cards ("Card0" .. "Card2") shows the cards in a row.
      int last = i;
      while (last + 1 < end && !IsWidget(*children[static_cast<size_t>(last + 1)]) &&
             !CardOf(*children[static_cast<size_t>(last + 1)]).empty())
        ++last;
      const float top = at + (first ? 0 : kGap);
      for (int k = i; k <= last; ++k) {
        const std::string card = CardOf(*children[static_cast<size_t>(k)]);
        h = kRowCardHeight;
        const float cw = h * SdlPictures::Aspect(card);
        if (out) {
          Item face = MakeItem(children[static_cast<size_t>(k)], Kind::Image,
                               {x + (k - i) * (cw + kBlockGap), top, cw, h});
          face.picture = card;
          out->push_back(face);
        }
      }
      i = last;
    } else {
      const size_t from = out ? out->size() : 0;
      h = Column(*child, x, at + (first ? 0 : kGap), w, out);
      if (h <= 0)
        continue;
      if (out)
        Shift(*out, from, child->LocalPosition().x, -child->LocalPosition().y);
    }
    at += h + (first ? 0 : kGap);
    first = false;
  }
  return at - y;
}

float WidgetLayout::Block(GameObject& parent, float x, float y, float w, std::vector<Item>* out) {
  float at = y;
  bool first = true;
  auto advance = [&](float h) {
    at += h + (first ? 0 : kBlockGap);
    first = false;
  };
  for (GameObject* child : ActiveChildren(parent)) {
    const float top = at + (first ? 0 : kBlockGap);
    if (IsWidget(*child)) {
      const Kind kind = KindOf(*child);
      Box box{x, top, w, 0};
      if (kind == Kind::Image) {
        if (child->GetComponent<Image>()->picture.empty()) {
          // No picture: a fill amount (the turn timer). With a picture in the block it is a ring
          // round that picture, placed with it; else a bar, always given its room so the seat
          // does not move when the timer starts.
          const auto siblings = ActiveChildren(parent);
          const bool ringed = std::any_of(siblings.begin(), siblings.end(), [](GameObject* o) {
            return AnyDescendant(*o, [](const GameObject& c) {
              auto* image = c.GetComponent<Image>();
              return image && !image->picture.empty();
            });
          });
          if (ringed) {
            pendingTimer_ = child;
            continue;
          }
          if (out) {
            Item bar = MakeItem(child, Kind::Image, {x, top, w, kProgressBarHeight});
            bar.picture = kProgressBar;
            out->push_back(bar);
          }
          advance(kProgressBarHeight);
          continue;
        }
        const float side = std::min(w, kBlockImage);
        box = {x + (w - side) / 2, top, side, side};
        if (out && pendingTimer_) {
          const float m = 5;
          Item ring = MakeItem(pendingTimer_, Kind::Image,
                               {box.x - m, box.y - m, box.w + 2 * m, box.h + 2 * m});
          ring.picture = kTurnRing;
          ring.reachable = false;
          out->push_back(ring);
          const float fill = pendingTimer_->GetComponent<Image>()->fillAmount;
          if (gHints && fill > 0 && fill < 1)
            if (std::string words = gHints->Caption(*pendingTimer_); !words.empty()) {
              auto flow = std::make_shared<TextFlow>(
                  fonts_,
                  std::vector<RichText::Span>{{words,
                                               1 - fill <= 0.25f  ? Color32{190, 20, 20, 255}
                                               : 1 - fill <= 0.5f ? Color32{190, 90, 0, 255}
                                                                  : Color32{30, 40, 60, 255},
                                               true}},
                  Px(11), w);
              Item secs = MakeItem(pendingTimer_, Kind::Text,
                                   {box.x + box.w + m + 4, box.y + (box.h - flow->Height()) / 2,
                                    flow->Width() + 1, flow->Height()});
              secs.flow = flow;
              secs.text = words;
              secs.reachable = false;
              out->push_back(secs);
            }
          pendingTimer_ = nullptr;
        }
      } else if (kind == Kind::Text || kind == Kind::RichText) {
        auto flow = Flow(*child, w, false);
        box.h = flow->Height();
        if (box.h <= 0)
          continue;
        // Centred under the seat's picture.
        box.w = std::min(w, std::ceil(flow->Width()) + 1);
        box.x = x + (w - box.w) / 2;
      } else {
        box.h = kBlockControl;
      }
      if (out)
        Place(*child, box, *out);
      advance(box.h);
    } else if (auto pictures = gHints ? gHints->Pictures(*child) : std::vector<std::string>{};
               !pictures.empty()) {
      // Pictures in a row in the object's place (the cards of a hand, face down).
      const float n = static_cast<float>(pictures.size());
      const float cw = (w - (n - 1) * kBlockGap) / n;
      // A hand just dealt comes from the dealer's place, one card a little after the other.
      const float dealt = out && gHints ? gHints->DealProgress(*child) : -1;
      float h = 0;
      for (size_t k = 0; k < pictures.size(); ++k) {
        const float chh = std::min(cw / SdlPictures::Aspect(pictures[k]), 72.0f);
        const float cww = chh * SdlPictures::Aspect(pictures[k]);
        if (out) {
          Box at{x + k * (cw + kBlockGap) + (cw - cww) / 2, top, cww, chh};
          if (dealt >= 0 && dealt < 1) {
            const float p = std::clamp(dealt * 1.5f - 0.25f * static_cast<float>(k), 0.0f, 1.0f);
            const float e = 1 - (1 - p) * (1 - p);
            at.x = kDealerX - cww / 2 + (at.x - kDealerX + cww / 2) * e;
            at.y = kDealerY - chh / 2 + (at.y - kDealerY + chh / 2) * e;
          }
          Item face = MakeItem(child, Kind::Image, at);
          face.picture = pictures[k];
          face.moving = dealt >= 0 && dealt < 1;
          out->push_back(face);
        }
        h = std::max(h, chh);
      }
      advance(h);
    } else if (IsSeries(*child)) {
      const auto cells = ActiveChildren(*child);
      const float n = static_cast<float>(cells.size());
      const float cw = (w - (n - 1) * kBlockGap) / n;
      float h = 0;
      for (size_t k = 0; k < cells.size(); ++k) {
        const float cx = x + k * (cw + kBlockGap);
        // A slot that names a card shows the card.
        if (std::string card = CardOf(*cells[k]); !card.empty()) {
          const float chh = std::min(cw / SdlPictures::Aspect(card), 72.0f);
          const float cww = chh * SdlPictures::Aspect(card);
          if (out) {
            Item face = MakeItem(cells[k], Kind::Image, {cx + (cw - cww) / 2, top, cww, chh});
            face.picture = card;
            out->push_back(face);
          }
          h = std::max(h, chh);
          continue;
        }
        h = std::max(h, Block(*cells[k], cx, top, cw, out));
      }
      if (h > 0)
        advance(h);
    } else {
      const float h = Block(*child, x, top, w, out);
      if (h > 0)
        advance(h);
    }
  }
  return at - y;
}

Box WidgetLayout::RingPlace(int slot, float height) {
  const auto& anchor = kRingAnchors[static_cast<size_t>(((slot % 6) + 6) % 6)];
  const float x = std::clamp(anchor[0] - kBlockWidth / 2, 0.0f, kCanvasW - kBlockWidth);
  // Bottom-aligned on a fixed line: the name, picture and chips at the foot of a block stay put
  // while the status and cards above them come and go.
  const float y =
      std::clamp(anchor[1] + kSeatHalfHeight - height, 0.0f, std::max(0.0f, kCanvasH - height));
  return {x, y, kBlockWidth, height};
}

// A card beside a ring of seats that holds only buttons is the player's own control bar.
bool WidgetLayout::ControlBar(GameObject& card) const {
  const auto children = ActiveChildren(card);
  if (children.empty())
    return false;
  for (const GameObject* c : children)
    if (!c->GetComponent<Button>())
      return false;
  return true;
}

// The bar's buttons in a row along the bottom edge, right-aligned, each as wide as its caption
// needs; a button the player cannot use has its reason in small type just above it.
void WidgetLayout::LayBar(GameObject& card, float bottom) {
  const auto children = ActiveChildren(card);
  std::vector<float> widths;
  float total = 0;
  for (GameObject* b : children) {
    float caption = 0;
    for (GameObject* c : ActiveChildren(*b))
      if (IsLabel(*c))
        caption = std::max(caption, Flow(*c, kFreeTextWidth, false)->Width());
    widths.push_back(std::max(kBarButtonMin, caption + 2 * kCaptionInset + 24));
    total += widths.back() + (total > 0 ? kGap : 0);
  }
  float x = kCanvasW - kMargin - total;
  const float y = bottom - kControlHeight;
  for (size_t i = 0; i < children.size(); ++i) {
    GameObject& b = *children[i];
    const Vec3 p = card.Position();
    Place(b, {x + p.x, y - p.y, widths[i], kControlHeight}, items_);
    if (gHints)
      if (std::string why = gHints->Blocked(b); !why.empty()) {
        auto flow = std::make_shared<TextFlow>(
            fonts_, std::vector<RichText::Span>{{why, {150, 30, 30, 255}}},
            static_cast<int>(kReasonPx), widths[i]);
        Item reason = MakeItem(&b, Kind::Text,
                               {x + p.x + (widths[i] - flow->Width()) / 2,
                                y - p.y - flow->Height() - 2, flow->Width() + 1, flow->Height()});
        reason.flow = flow;
        reason.text = why;
        reason.reachable = false;
        items_.push_back(reason);
      }
    x += widths[i] + kGap;
  }
}

void WidgetLayout::Bars(const std::vector<std::vector<GameObject*>>& bars) {
  float bottom = kCanvasH - kMargin;
  for (const auto& bar : bars) {
    // Rows of the bar, filled right to left from its last widget, so the first ones lead.
    std::vector<std::vector<std::pair<GameObject*, float>>> rows(1);
    float rowW = 0;
    for (GameObject* o : bar) {
      float w = 0;
      if (IsLabel(*o)) {
        w = Flow(*o, kFreeTextWidth, false)->Width();
        if (w <= 0)
          continue;
      } else {
        float caption = 0;
        for (GameObject* c : ActiveChildren(*o))
          if (IsLabel(*c))
            caption = std::max(caption, Flow(*c, kFreeTextWidth, false)->Width());
        w = std::max(96.0f, caption + 2 * kCaptionInset + 16);
      }
      if (rowW > 0 && rowW + kGap + w > kCanvasW - 2 * kMargin) {
        rows.emplace_back();
        rowW = 0;
      }
      rowW += (rowW > 0 ? kGap : 0) + w;
      rows.back().emplace_back(o, w);
    }
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
      if (row->empty())
        continue;
      float total = 0;
      for (const auto& [o, w] : *row)
        total += w + (total > 0 ? kGap : 0);
      float x = kCanvasW - kMargin - total;
      const float y = bottom - kBarHeight;
      for (const auto& [o, w] : *row) {
        float h = kBarHeight;
        float dy = 0;
        if (IsLabel(*o)) {
          h = Flow(*o, w, false)->Height();
          dy = (kBarHeight - h) / 2;
        }
        Place(*o, {x, y + dy, w, h}, items_);
        x += w + kGap;
      }
      bottom = y - kGap;
    }
  }
}

void WidgetLayout::Build(Device& device) {
  items_.clear();
  struct HintsScope {
    explicit HintsScope(const ScreenHints* h) { gHints = h; }
    ~HintsScope() { gHints = nullptr; }
  } hintsScope(hints_.get());
  fontScale_ = 1;
  Found found;
  for (GameObject* root : device.RootObjects()) {
    if (!root->activeSelf() || root->IsDestroying())
      continue;
    if (gHints && gHints->FlightOf(*root)) {
      found.flights.push_back(root);
      continue;
    }
    switch (Classify(*root)) {
      case Role::Card:
        found.cards.push_back(root);
        break;
      case Role::Free:
        found.free.push_back(root);
        break;
      case Role::Ring:
        found.rings.push_back(root);
        break;
      case Role::Strip:
      case Role::Container:
        Visit(*root, found);
        break;
      case Role::Nothing:
        break;
    }
  }
  auto& free = found.free;
  auto& strips = found.strips;

  for (GameObject* o : free) {
    const Kind kind = KindOf(*o);
    float w = kind == Kind::InputField ? 320 : 240;
    if (kind == Kind::Button) {
      // As wide as its caption needs, so a lone button does not read as a field.
      float caption = 0;
      for (GameObject* c : ActiveChildren(*o))
        if (IsLabel(*c))
          caption = std::max(caption, Flow(*c, kFreeTextWidth, false)->Width());
      w = std::clamp(caption + 2 * kCaptionInset + 40, 120.0f, 240.0f);
    }
    float h = NaturalHeight(*o, w);
    if (kind == Kind::Image) {
      const std::string& id = o->GetComponent<Image>()->picture;
      h = SdlPictures::NaturalHeight(id);
      w = h * SdlPictures::Aspect(id);
    }
    if (kind == Kind::Text || kind == Kind::RichText) {
      auto flow = Flow(*o, kFreeTextWidth, false);
      w = flow->Width();
      h = flow->Height();
    }
    // Its own position is added in Place; the parents' here.
    const Vec3 world = o->Position() - o->LocalPosition();
    Box box{kCanvasW / 2 + world.x - w / 2, kCanvasH / 2 - world.y - h / 2, w, h};
    if (IsControl(*o)) {
      // A control placed near an edge stays whole on the canvas, however long its caption: a
      // column of them by the right edge ends flush with its margin.
      const Vec3 local = o->LocalPosition();
      box.x =
          std::clamp(box.x + local.x, kMargin, std::max(kMargin, kCanvasW - kMargin - w)) - local.x;
      box.y =
          std::clamp(box.y - local.y, kMargin, std::max(kMargin, kCanvasH - kMargin - h)) + local.y;
    }
    Place(*o, box, items_);
  }

  Bars(found.bars);

  fontScale_ = 0.75f;
  if (!found.rings.empty()) {
    Item felt = MakeItem(found.rings.front(), Kind::Image, kFelt);
    felt.picture = "table";
    felt.reachable = false;
    items_.push_back(felt);
  }
  for (GameObject* ring : found.rings) {
    // Every seat keeps its place for as long as the player sits at the table: the places turn
    // so the player's own is at the bottom, whatever number the seating gave it.
    const int origin = gHints ? std::max(0, gHints->RingOrigin(*ring)) : 0;
    for (GameObject* member : ActiveChildren(*ring)) {
      const int n = std::max(0, NumberOf(member->name(), nullptr));
      pendingTimer_ = nullptr;
      const float h = Block(*member, 0, 0, kBlockWidth, nullptr);
      if (h <= 0)
        continue;
      const int hinted = gHints ? gHints->RingSlot(*member) : -1;
      const int slot = hinted >= 0 ? hinted % 6 : ((n - origin) % 6 + 6) % 6;
      const Box place = RingPlace(slot, h);
      pendingTimer_ = nullptr;  // a timer is drawn round its own seat's picture only
      Item seat = MakeItem(member, Kind::Seat, place);
      seat.ringSlot = slot;
      seat.reachable = false;
      items_.push_back(seat);
      Block(*member, place.x, place.y, kBlockWidth, &items_);
    }
  }
  fontScale_ = 1;

  // The screen's own cards side by side (in a column at the lower right beside a ring of seats),
  // then the dialogs over them.
  std::vector<GameObject*> docked, dialogs;
  const bool ring = !found.rings.empty();
  for (GameObject* card : found.cards) {
    if (ring && !IsDialog(*card) && ControlBar(*card))
      LayBar(*card, kCanvasH - kMargin);
    else
      (IsDialog(*card) ? dialogs : docked).push_back(card);
  }
  const float dockedW =
      ring ? kDockedRingWidth
           : std::min(kCardWidth, (kCanvasW - 2 * kMargin - (docked.size() - 1.0f) * 24) /
                                      std::max<size_t>(1, docked.size()));
  float dockX = (kCanvasW - docked.size() * dockedW - (docked.size() - 1.0f) * 24) / 2;
  float dockTop = kFelt.y + kGap;
  // Below the strips along the top when there is room, so a dialog's title is not under them.
  float stripsBottom = 0;
  for (GameObject* strip : found.strips)
    stripsBottom = std::max(stripsBottom, kStripRestTop - strip->LocalPosition().y + 50);
  auto layCard = [&](GameObject& card, float width, bool isDocked) {
    float inner = width - 2 * kPadding;
    // A dialog too tall for the canvas below the strips takes two columns.
    int split = -1;
    if (!isDocked) {
      const auto children = ActiveChildren(card);
      const float room = kCanvasH - stripsBottom - kMargin - 2 * kPadding - 40;
      if (Column(card, 0, 0, inner, nullptr) > room && children.size() > 1) {
        const float total = Column(card, 0, 0, inner, nullptr);
        split = 1;
        while (split < static_cast<int>(children.size()) - 1 &&
               Column(card, 0, 0, inner, nullptr, 0, split + 1) <= total / 2)
          ++split;
        width = std::min(kCanvasW - 2 * kMargin, 2 * width);
        inner = (width - 3 * kPadding) / 2;
      }
    }
    // Each card is headed by its name ("ResetPanel" reads "Reset"), so stacked cards say which
    // one is in front, unless the game titles it itself (a name only a developer would read).
    std::string titleText = Heading(card.name());
    if (gHints)
      if (auto hinted = gHints->Heading(card))
        titleText = *hinted;
    auto heading = std::make_shared<TextFlow>(
        fonts_, std::vector<RichText::Span>{{titleText, {30, 40, 60, 255}, true}}, Px(17), inner);
    const float headH = !titleText.empty() && heading->Height() > 0 ? heading->Height() + kGap : 0;
    const float body = split < 0 ? Column(card, 0, 0, inner, nullptr)
                                 : std::max(Column(card, 0, 0, inner, nullptr, 0, split),
                                            Column(card, 0, 0, inner, nullptr, split));
    const float h = body + 2 * kPadding + headH;
    const Vec3 p = card.Position();
    Box box{(kCanvasW - width) / 2 + p.x, (kCanvasH - h) / 2 - p.y, width, h};
    if (!isDocked && stripsBottom > 0 && h <= kCanvasH - stripsBottom - kMargin)
      box.y = std::max(box.y, stripsBottom);
    if (isDocked && ring) {
      // Over the felt's middle: what the table asks of the player now (a side show to answer).
      box = {kFelt.x + (kFelt.w - width) / 2 + p.x, dockTop - p.y, width, h};
      dockTop += h + kGap;
    } else if (isDocked) {
      box.x = dockX + p.x;
      dockX += width + 24;
    }
    box.y = std::clamp(box.y, 0.0f, std::max(0.0f, kCanvasH - h));
    items_.push_back(MakeItem(&card, Kind::Card, box));
    if (headH > 0) {
      Item title = MakeItem(&card, Kind::Text,
                            {box.x + kPadding, box.y + kPadding, inner, heading->Height()});
      title.flow = heading;
      title.text = titleText;
      title.heading = true;
      items_.push_back(title);
    }
    if (split < 0) {
      Column(card, box.x + kPadding, box.y + kPadding + headH, inner, &items_);
    } else {
      Column(card, box.x + kPadding, box.y + kPadding + headH, inner, &items_, 0, split);
      Column(card, box.x + 2 * kPadding + inner, box.y + kPadding + headH, inner, &items_, split);
    }
    return box;
  };
  for (GameObject* card : docked)
    layCard(*card, dockedW, true);
  Box top;
  size_t topIndex = 0;
  for (size_t i = 0; i < dialogs.size(); ++i) {
    if (i + 1 == dialogs.size() && !items_.empty())
      items_.push_back(MakeItem(nullptr, Kind::Scrim, {0, 0, kCanvasW, kCanvasH}));
    topIndex = items_.size();
    top = layCard(*dialogs[i], kCardWidth, false);
  }
  // Only the dialog on top can be reached: what lies under its scrim is dimmed and out of reach.
  if (!dialogs.empty()) {
    bool inCard = false;
    for (size_t i = 0; i < topIndex; ++i) {
      Item& item = items_[i];
      if (item.kind == Kind::Card)
        inCard = true;
      item.reachable = false;
      item.covered = inCard && item.kind != Kind::Card && item.kind != Kind::Scrim;
    }
  }

  std::vector<Box> placedStrips;
  // At a table the corners belong to the exit and switch-table buttons, so a strip (a show's two
  // hands side by side, with long hand names) stays between them.
  const float stripMax = ring ? kTableStripWidth : kStripWidth;
  for (GameObject* strip : strips) {
    // As wide as its longest line, up to the full strip.
    float inner = 0;
    std::vector<Item> probe;
    Column(*strip, 0, 0, stripMax - 2 * 12, &probe);
    // Its widest line, or its rightmost one when its groups stand side by side.
    const bool series = IsSeries(*strip);
    float widest = 0;
    for (const Item& item : probe)
      if (item.flow) {
        inner = std::max(inner, item.box.x + item.flow->Width());
        widest = std::max(widest, item.flow->Width());
      }
    if (series) {
      const float n = static_cast<float>(ActiveChildren(*strip).size());
      inner = n * widest + (n - 1) * 2 * kGap;
    }
    inner = std::clamp(std::ceil(inner) + 2, 160.0f, stripMax - 2 * 12);
    const float stripW = inner + 2 * 12;
    const float h = Column(*strip, 0, 0, inner, nullptr) + 2 * 12;
    if (h <= 2 * 12)
      continue;
    // Rest height of a strip is its content's height above the strip's own place.
    float contentY = 0;
    for (GameObject* c = strip; c && c->ChildCount() > 0;) {
      GameObject* next = nullptr;
      for (GameObject* child : ActiveChildren(*c))
        if (!IsWidget(*child) || IsLabel(*child)) {
          next = child;
          break;
        }
      if (!next || IsWidget(*next))
        break;
      contentY += next->LocalPosition().y;
      c = next;
    }
    const Vec3 own = strip->LocalPosition();
    Box box{(kCanvasW - stripW) / 2 + own.x, kStripRestTop - own.y - contentY, stripW, h};
    // Two strips shown at once (the pot and a result) stack instead of hiding one another.
    for (bool moved = true; moved;) {
      moved = false;
      for (const Box& other : placedStrips)
        if (box.Overlaps(other) && box.y >= other.y - 0.5f) {
          box.y = other.y + other.h + kGap;
          moved = true;
        }
    }
    placedStrips.push_back(box);
    items_.push_back(MakeItem(strip, Kind::Strip, box));
    Column(*strip, box.x + 12, box.y + 12 + contentY, inner, &items_);
  }
  // Last, so a token in flight passes over the felt, the seats and the pot.
  Flights(found.flights);
}

void WidgetLayout::Flights(const std::vector<GameObject*>& flights) {
  for (GameObject* o : flights) {
    const auto flight = gHints ? gHints->FlightOf(*o) : std::nullopt;
    if (!flight)
      continue;
    const Item* from = Find(flight->from);
    const Item* to = Find(flight->to);
    if (!from || !to)
      continue;  // an end that is not on screen: nothing to fly between
    const float p = std::clamp(flight->progress, 0.0f, 1.0f);
    const float ax = from->box.x + from->box.w / 2, ay = from->box.y + from->box.h / 2;
    const float bx = to->box.x + to->box.w / 2, by = to->box.y + to->box.h / 2;
    const float x = ax + (bx - ax) * p, y = ay + (by - ay) * p;
    Item token = MakeItem(o, Kind::Image,
                          {x - kFlightSide / 2, y - kFlightSide / 2, kFlightSide, kFlightSide});
    token.picture = flight->picture.empty() ? "chip" : flight->picture;
    token.reachable = false;
    token.moving = true;
    items_.push_back(token);
    if (flight->label.empty())
      continue;
    auto flow = std::make_shared<TextFlow>(
        fonts_, std::vector<RichText::Span>{{flight->label, {30, 40, 60, 255}, true}}, Px(10),
        kFreeTextWidth);
    Item label = MakeItem(
        o, Kind::Text,
        {x + kFlightSide / 2 + 2, y - flow->Height() / 2, flow->Width() + 1, flow->Height()});
    label.flow = flow;
    label.text = flight->label;
    label.reachable = false;
    label.moving = true;
    items_.push_back(label);
  }
}

const WidgetLayout::Item* WidgetLayout::Find(const GameObject* object) const {
  for (const Item& item : items_)
    if (item.object == object && !item.caption && !item.heading)
      return &item;
  return nullptr;
}

const WidgetLayout::Item* WidgetLayout::HitTest(float x, float y) const {
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    if (!it->reachable || it->caption || !it->box.Contains(x, y))
      continue;
    switch (it->kind) {
      case Kind::Button:
      case Kind::Toggle:
      case Kind::Dropdown:
      case Kind::InputField:
      case Kind::RichText:
        return &*it;
      case Kind::Card:
      case Kind::Strip:
      case Kind::Scrim:
        return nullptr;  // a card or strip takes the touch that lands on its background
      default:
        break;
    }
  }
  return nullptr;
}

}  // namespace platform::sdl

namespace platform::sdl {

const char* WidgetLayout::KindName(const Item& item) {
  if (!item.picture.empty())
    return item.picture.rfind("card/", 0) == 0 ? "card" : "image";
  switch (item.kind) {
    case Kind::Scrim:
    case Kind::Card:
    case Kind::Strip:
      return "panel";
    case Kind::Seat:
      return "seat";
    case Kind::Text:
    case Kind::RichText:
      return "text";
    case Kind::Image:
      return "image";
    case Kind::Button:
    case Kind::Toggle:
    case Kind::Dropdown:
      return "button";
    case Kind::InputField:
      return "input";
  }
  return "panel";
}

std::string WidgetLayout::TextOf(const Item& item) {
  if (item.kind == Kind::InputField)
    if (auto* field = item.object ? item.object->GetComponent<InputField>() : nullptr)
      return field->DisplayText();
  return item.text;
}

}  // namespace platform::sdl
