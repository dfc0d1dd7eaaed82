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
    if (GameObject* c = o.GetChild(i); c->activeSelf() && !c->IsDestroying())
      out.push_back(c);
  return out;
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
  const bool labels = AnyDescendant(o, [](const GameObject& c) { return IsLabel(c); });
  const bool others =
      AnyDescendant(o, [](const GameObject& c) { return IsControl(c) || c.GetComponent<Image>(); });
  if (labels && !others)
    return Role::Strip;
  return others ? Role::Container : Role::Nothing;
}

void WidgetLayout::Visit(GameObject& o, std::vector<GameObject*>& cards,
                         std::vector<GameObject*>& strips, std::vector<GameObject*>& free) {
  for (GameObject* child : ActiveChildren(o)) {
    switch (Classify(*child)) {
      case Role::Card:
        cards.push_back(child);
        break;
      case Role::Strip:
        strips.push_back(child);
        break;
      case Role::Free:
        free.push_back(child);
        break;
      case Role::Container:
        Visit(*child, cards, strips, free);
        break;
      case Role::Nothing:
        break;
    }
  }
}

std::shared_ptr<TextFlow> WidgetLayout::Flow(GameObject& o, float w, bool caption) {
  std::vector<RichText::Span> spans;
  int px = Px(14);
  if (auto* rich = o.GetComponent<RichText>()) {
    spans = rich->Spans();
  } else if (auto* text = o.GetComponent<Text>()) {
    if (!text->text.empty())
      spans.push_back({text->text, text->color});
    px = Px(text->fontSize);
  }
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
      return kImageSide;
  }
}

void WidgetLayout::Place(GameObject& o, Box box, std::vector<Item>& out) {
  const Vec3 local = o.LocalPosition();
  box.x += local.x;
  box.y -= local.y;
  Item item = MakeItem(&o, KindOf(o), box);
  if (item.kind == Kind::Text || item.kind == Kind::RichText)
    item.flow = Flow(o, box.w, false);
  out.push_back(item);
  if (!IsControl(o))
    return;
  for (GameObject* child : ActiveChildren(o)) {
    if (!IsLabel(*child))
      continue;
    Item caption = MakeItem(child, KindOf(*child), box);
    caption.caption = true;
    caption.flow = Flow(*child, box.w - 2 * kCaptionInset, true);
    out.push_back(caption);
  }
}

float WidgetLayout::Column(GameObject& parent, float x, float y, float w, std::vector<Item>* out) {
  float at = y;
  bool first = true;
  for (GameObject* child : ActiveChildren(parent)) {
    float h = 0;
    if (IsWidget(*child)) {
      h = NaturalHeight(*child, w);
      if (h <= 0)
        continue;  // an empty label takes no room
      if (out)
        Place(*child, {x, at + (first ? 0 : kGap), w, h}, *out);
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

void WidgetLayout::Build(Device& device) {
  items_.clear();
  std::vector<GameObject*> cards, strips, free;
  for (GameObject* root : device.RootObjects()) {
    if (!root->activeSelf() || root->IsDestroying())
      continue;
    switch (Classify(*root)) {
      case Role::Card:
        cards.push_back(root);
        break;
      case Role::Free:
        free.push_back(root);
        break;
      case Role::Strip:
      case Role::Container:
        Visit(*root, cards, strips, free);
        break;
      case Role::Nothing:
        break;
    }
  }

  for (GameObject* o : free) {
    const Kind kind = KindOf(*o);
    float w = kind == Kind::InputField ? 320 : 240;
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
    Place(*o, {kCanvasW / 2 + world.x - w / 2, kCanvasH / 2 - world.y - h / 2, w, h}, items_);
  }

  Box top;
  for (size_t i = 0; i < cards.size(); ++i) {
    GameObject& card = *cards[i];
    const float inner = kCardWidth - 2 * kPadding;
    // Each card is headed by its name ("ResetPanel" reads "Reset"), so stacked cards say which
    // one is in front.
    auto heading = std::make_shared<TextFlow>(
        fonts_, std::vector<RichText::Span>{{Heading(card.name()), {30, 40, 60, 255}, true}},
        Px(17), inner);
    const float headH = heading->Height() > 0 ? heading->Height() + kGap : 0;
    const float h = Column(card, 0, 0, inner, nullptr) + 2 * kPadding + headH;
    const Vec3 p = card.Position();
    Box box{(kCanvasW - kCardWidth) / 2 + p.x, (kCanvasH - h) / 2 - p.y, kCardWidth, h};
    box.y = std::clamp(box.y, 0.0f, std::max(0.0f, kCanvasH - h));
    if (i + 1 == cards.size() && i > 0)
      items_.push_back(MakeItem(nullptr, Kind::Scrim, {0, 0, kCanvasW, kCanvasH}));
    items_.push_back(MakeItem(&card, Kind::Card, box));
    if (headH > 0) {
      Item title = MakeItem(&card, Kind::Text,
                            {box.x + kPadding, box.y + kPadding, inner, heading->Height()});
      title.flow = heading;
      title.heading = true;
      items_.push_back(title);
    }
    Column(card, box.x + kPadding, box.y + kPadding + headH, inner, &items_);
    top = box;
  }
  // Only the card on top, and free widgets it does not cover, can be reached.
  if (!cards.empty()) {
    size_t topIndex = 0;
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i].kind == Kind::Card)
        topIndex = i;
    bool inCard = false;
    for (size_t i = 0; i < topIndex; ++i) {
      Item& item = items_[i];
      if (item.kind == Kind::Card)
        inCard = true;
      item.reachable = !inCard && !item.box.Overlaps(top);
      item.covered = inCard && item.kind != Kind::Card && item.kind != Kind::Scrim;
    }
  }

  for (GameObject* strip : strips) {
    const float inner = kStripWidth - 2 * 12;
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
    Box box{(kCanvasW - kStripWidth) / 2 + own.x, kStripRestTop - own.y - contentY, kStripWidth, h};
    items_.push_back(MakeItem(strip, Kind::Strip, box));
    Column(*strip, box.x + 12, box.y + 12 + contentY, inner, &items_);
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
