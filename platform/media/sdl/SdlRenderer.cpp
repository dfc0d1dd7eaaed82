/*
 * Draws a laid-out widget tree through SDL each frame and answers hit-test questions from the same
 * geometry. Draw fits the canvas to the output, rebuilds the layout, paints its items in order,
 * puts the open drop-down list on top, then trims the texture caches and presents. Positions stay
 * in canvas units until ToWindow or DrawString applies the shared scale and offsets, so Scale has
 * to run before anything is drawn or looked up. Text and pictures are turned into textures at
 * their final pixel size and cached under keys that include that size. CaretAt and
 * DropdownOptionAt read the layout left by the last Draw or Relayout.
 */
#include "platform/media/sdl/SdlRenderer.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/Button.h"
#include "platform/engine/Device.h"
#include "platform/engine/Dropdown.h"
#include "platform/engine/Image.h"
#include "platform/engine/InputField.h"
#include "platform/engine/RichText.h"
#include "platform/engine/Text.h"
#include "platform/engine/Toggle.h"
#include "platform/media/sdl/Contrast.h"
#include "platform/media/sdl/SdlPictures.h"

namespace platform::sdl {
namespace {

using Kind = WidgetLayout::Kind;

// Taken from Contrast, which also adjusts label colours in DrawLabel, so the backdrop and the
// colour treated there as the label background stay in step.
constexpr SDL_Color kBackdrop{Contrast::kLabelBackground.r, Contrast::kLabelBackground.g,
                              Contrast::kLabelBackground.b, 255};
constexpr SDL_Color kCardFill{255, 255, 255, 255};
constexpr SDL_Color kCardEdge{200, 208, 220, 255};
constexpr SDL_Color kShadow{20, 30, 50, 40};
constexpr SDL_Color kAccent{46, 111, 216, 255};
constexpr SDL_Color kButtonFill{227, 236, 251, 255};
constexpr SDL_Color kButtonHover{213, 227, 250, 255};
constexpr SDL_Color kButtonPressed{170, 198, 240, 255};
constexpr SDL_Color kDisabledFill{238, 238, 238, 255};
constexpr SDL_Color kDisabledEdge{190, 190, 190, 255};
constexpr SDL_Color kFieldEdge{160, 168, 180, 255};
constexpr SDL_Color kSelection{180, 205, 250, 255};
constexpr Color32 kPlaceholder{140, 146, 156, 255};
// Size and inset are shared by drawing and hit testing: CaretAt must measure with the same values
// as DrawInput, or clicks land on the wrong character.
constexpr int kFieldPx = 22;
constexpr float kFieldInset = 12;
// OptionList, DrawOpenList and DropdownOptionAt all divide the list by this height, so a row is
// hit where it is drawn.
constexpr float kOptionHeight = 40;

// Counts UTF-8 characters by skipping continuation bytes (those of the form 10xxxxxx). "é" is the
// bytes C3 A9, of which only C3 counts, so the result is 1.
size_t CharCount(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    n += (c & 0xC0) != 0x80;
  return n;
}

// Byte offset of character `index`.
size_t ByteOf(const std::string& s, size_t index) {
  // The counter moves only on lead bytes, because && skips seen++ for continuation bytes. In "aé"
  // (61 C3 A9), index 1 gives offset 1; index 2 finds no lead byte and falls through to the size,
  // 3, so an index at or past the end means the whole string.
  size_t seen = 0;
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && seen++ == index)
      return i;
  return s.size();
}

// Cache key holding everything that changes the rendered pixels at a given scale, such as
// "22r0,0,0,255|Hi". The text goes last so that digits, commas or bars inside it can't be confused
// with the fields before it.
std::string Key(const std::string& text, int px, bool bold, Color32 c) {
  return std::to_string(px) + (bold ? "b" : "r") + std::to_string(c.r) + "," + std::to_string(c.g) +
         "," + std::to_string(c.b) + "," + std::to_string(c.a) + "|" + text;
}

}  // namespace

SdlRenderer::SdlRenderer(SDL_Renderer* renderer, SdlFonts& fonts)
    : renderer_(renderer), fonts_(fonts), layout_(fonts) {
  // Needed for the translucent fills, such as shadows and the scrim; without blending their alpha
  // would be ignored and they would cover what lies beneath.
  SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
}

// The textures belong to the caller's SDL renderer, so that renderer must still exist when this
// object is destroyed.
SdlRenderer::~SdlRenderer() {
  Trim(texts_, 0);
  Trim(pictures_, 0);
}

// Evicts entries that were not used since the last sweep and clears the mark on the rest, so each
// survivor must be used again before the next sweep. `keep` is a threshold and not a hard cap: if
// 300 texts were all drawn since the last sweep, all 300 stay despite a limit of 256. A `keep` of
// 0 empties the cache whatever the marks say.
void SdlRenderer::Trim(std::map<std::string, Cached>& cache, size_t keep) {
  if (cache.size() <= keep)
    return;
  for (auto it = cache.begin(); it != cache.end();) {
    if (keep == 0 || !it->second.used) {
      SDL_DestroyTexture(it->second.texture);
      // erase returns the next iterator; the erased one must not be advanced.
      it = cache.erase(it);
    } else {
      it->second.used = false;
      ++it;
    }
  }
}

// Works out how canvas units map to output pixels and window points. The smaller of the two ratios
// wins so the whole canvas fits, and the spare space is split evenly. An output twice as wide as
// the canvas but equally high gives scale 1 and a side bar of half a canvas width on each side.
void SdlRenderer::Scale() {
  // A failed query or an empty output falls back to the canvas size, which keeps scale_ above
  // zero; ToCanvas divides by it.
  if (SDL_GetRendererOutputSize(renderer_, &outW_, &outH_) != 0 || outW_ <= 0 || outH_ <= 0) {
    outW_ = kCanvasWidth;
    outH_ = kCanvasHeight;
  }
  scale_ =
      std::min(static_cast<float>(outW_) / kCanvasWidth, static_cast<float>(outH_) / kCanvasHeight);
  offsetX_ = (outW_ - kCanvasWidth * scale_) / 2;
  offsetY_ = (outH_ - kCanvasHeight * scale_) / 2;
  // Comes before any measuring or rasterising, so that the layout and the text textures use the
  // new scale.
  fonts_.SetScale(scale_);
  // On a high-density display the output has more pixels than the window has points, and the
  // pointer comes in points.
  int winW = windowW_, winH = windowH_;
  // A renderer without a window keeps the size given to SetWindowPoints. If that is unset (0), the
  // density becomes 1 and points equal pixels.
  if (SDL_Window* window = SDL_RenderGetWindow(renderer_))
    SDL_GetWindowSize(window, &winW, &winH);
  // An output 2000 pixels wide in a window of 1000 points gives a density of 2.
  densityX_ = winW > 0 ? static_cast<float>(outW_) / winW : 1;
  densityY_ = winH > 0 ? static_cast<float>(outH_) / winH : 1;
}

void SdlRenderer::Relayout(Device& device) {
  Scale();
  layout_.Build(device);
}

// Undoes the mapping in reverse order: points to pixels, then off with the bar, then back to
// canvas units. x and y are written even when the result is false, and the right and bottom edges
// count as outside.
bool SdlRenderer::ToCanvas(int wx, int wy, float& x, float& y) const {
  x = (static_cast<float>(wx) * densityX_ - offsetX_) / scale_;
  y = (static_cast<float>(wy) * densityY_ - offsetY_) / scale_;
  return x >= 0 && y >= 0 && x < kCanvasWidth && y < kCanvasHeight;
}

SDL_Rect SdlRenderer::ToWindow(const Box& b) const {
  const int x0 = static_cast<int>(std::lround(offsetX_ + b.x * scale_));
  const int y0 = static_cast<int>(std::lround(offsetY_ + b.y * scale_));
  const int x1 = static_cast<int>(std::lround(offsetX_ + (b.x + b.w) * scale_));
  const int y1 = static_cast<int>(std::lround(offsetY_ + (b.y + b.h) * scale_));
  return {x0, y0, x1 - x0, y1 - y0};
}

void SdlRenderer::Fill(const Box& box, SDL_Color c) {
  SDL_Rect r = ToWindow(box);
  SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
  SDL_RenderFillRect(renderer_, &r);
}

// Thickness is in output pixels, not canvas units, and grows inward, so the outline stays within
// the box's own rectangle.
void SdlRenderer::Outline(const Box& box, SDL_Color c, int thickness) {
  SDL_Rect r = ToWindow(box);
  SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
  for (int i = 0; i < thickness; ++i) {
    SDL_RenderDrawRect(renderer_, &r);
    r = {r.x + 1, r.y + 1, r.w - 2, r.h - 2};
  }
}

// Returns a texture owned by the cache, or null for empty text or a failed render. Failures aren't
// cached, so the next call tries again. The pointer stays good until a Trim removes the entry,
// since adding to a std::map does not move the others.
SdlRenderer::Cached* SdlRenderer::TextTexture(const std::string& text, int px, bool bold,
                                              Color32 color) {
  if (text.empty())
    return nullptr;
  const std::string key = Key(text, px, bold, color);
  if (auto it = texts_.find(key); it != texts_.end()) {
    it->second.used = true;
    return &it->second;
  }
  SDL_Surface* s = fonts_.Render(text, px, bold, color);
  if (!s)
    return nullptr;
  SDL_Texture* t = SDL_CreateTextureFromSurface(renderer_, s);
  // The size is copied here because the surface is freed on the next line.
  Cached c{t, s->w, s->h, true};
  SDL_FreeSurface(s);
  if (!t)
    return nullptr;
  return &(texts_[key] = c);
}

// Keyed by pixel size as well as id: a picture shown at two sizes has two textures, and after a
// resize the old sizes go unused until Trim drops them.
SdlRenderer::Cached* SdlRenderer::PictureTexture(const std::string& id, int w, int h) {
  const std::string key = std::to_string(w) + "x" + std::to_string(h) + "|" + id;
  if (auto it = pictures_.find(key); it != pictures_.end()) {
    it->second.used = true;
    return &it->second;
  }
  SDL_Surface* s = SdlPictures::Make(id, w, h, fonts_);
  if (!s)
    return nullptr;
  SDL_Texture* t = SDL_CreateTextureFromSurface(renderer_, s);
  SDL_FreeSurface(s);
  if (!t)
    return nullptr;
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  return &(pictures_[key] = Cached{t, w, h, true});
}

void SdlRenderer::DrawString(const std::string& text, int px, bool bold, Color32 color, float x,
                             float y) {
  Cached* c = TextTexture(text, px, bold, color);
  if (!c)
    return;
  // Only the position is scaled. The texture was already rasterised at the scaled size, so it is
  // copied at its own width and height to stay sharp.
  SDL_Rect at{static_cast<int>(std::lround(offsetX_ + x * scale_)),
              static_cast<int>(std::lround(offsetY_ + y * scale_)), c->w, c->h};
  SDL_RenderCopy(renderer_, c->texture, nullptr, &at);
}

void SdlRenderer::DrawLabel(const WidgetLayout::Item& item, bool dim) {
  const TextFlow& flow = *item.flow;
  Box box = item.box;
  float ox = 0, oy = 0;
  if (item.caption) {
    // Captions lose 8 units on either side and are centred in what remains: in a box 200 wide the
    // inner width is 184, so text 100 wide starts 42 in. Text wider than that gives a negative
    // offset and overhangs both sides equally. Other labels start at the box's top left.
    box = {box.x + 8, box.y, box.w - 16, box.h};
    ox = (box.w - flow.Width()) / 2;
    oy = (box.h - flow.Height()) / 2;
  }
  // Records the size the text took beside the box it was given, so a caller of DrawnTexts can
  // compare the two.
  drawnTexts_.push_back({item.object, box, flow.Width(), flow.Height()});
  for (const TextFlow::Piece& p : flow.Pieces()) {
    Color32 color = Contrast::Readable(p.style.color);
    // Scales the existing alpha instead of replacing it: 255 becomes 114, and text that was
    // already translucent fades further.
    if (dim)
      color.a = static_cast<uint8_t>(color.a * 0.45f);
    std::string shown = p.text;
    // Trailing spaces are dropped so that an underline ends at the last visible character.
    while (!shown.empty() && shown.back() == ' ')
      shown.pop_back();
    const float x = box.x + ox + p.x, y = box.y + oy + p.y;
    DrawString(shown, flow.Px(), p.style.bold, color, x, y);
    if (p.style.underline && !shown.empty()) {
      const float w = fonts_.Width(shown, flow.Px(), p.style.bold);
      const float thick = std::max(1.0f, flow.Px() / 14.0f);
      Fill({x, y + flow.LineHeight() * 0.92f - thick, w, thick},
           {color.r, color.g, color.b, color.a});
    }
  }
}

// An object without an InputField gives an empty string.
std::string SdlRenderer::Shown(const GameObject& object) {
  const auto* field = object.GetComponent<InputField>();
  if (!field)
    return {};
  if (field->contentType != InputField::ContentType::Password)
    return field->text();
  std::string out;
  // One bullet per character, not per byte, so a caret index means the same position in the masked
  // text as in the real value.
  for (size_t i = 0, n = CharCount(field->text()); i < n; ++i)
    out += "\u2022";
  return out;
}

std::string SdlRenderer::Caption(const std::string& name) {
  return WidgetLayout::Heading(name);
}

size_t SdlRenderer::CaretAt(const GameObject& object, float x) {
  const WidgetLayout::Item* item = layout_.Find(&object);
  if (!item)
    return 0;
  const std::string shown = Shown(object);
  const size_t n = CharCount(shown);
  const float local = x - item->box.x - kFieldInset;
  for (size_t i = 0; i < n; ++i) {
    // Measures whole prefixes up to each side of character i. The caret goes before the character
    // if x is left of its middle: for one spanning 10 to 20, 14 gives i, while 16 moves on to the
    // next. Past the last middle the result is n.
    const float a = fonts_.Width(shown.substr(0, ByteOf(shown, i)), kFieldPx, false);
    const float b = fonts_.Width(shown.substr(0, ByteOf(shown, i + 1)), kFieldPx, false);
    if (local < (a + b) / 2)
      return i;
  }
  return n;
}

void SdlRenderer::DrawInput(const WidgetLayout::Item& item) {
  const auto* field = item.object->GetComponent<InputField>();
  const bool focused = interaction_.focused.Get() == item.object;
  Fill(item.box, field->interactable ? kCardFill : kDisabledFill);
  Outline(item.box, focused ? kAccent : kFieldEdge, focused ? 2 : 1);
  const std::string shown = Shown(*item.object);
  const Box inner{item.box.x + kFieldInset, item.box.y, item.box.w - 2 * kFieldInset, item.box.h};
  const float lineH = fonts_.LineHeight(kFieldPx);
  const float ty = inner.y + (inner.h - lineH) / 2;
  // Long text is drawn at full length and cut by this clip. It is renderer state, so it must be
  // cleared before leaving or the items drawn afterwards would be cut too.
  SDL_Rect clip = ToWindow(inner);
  SDL_RenderSetClipRect(renderer_, &clip);
  if (shown.empty()) {
    if (!focused)
      DrawString(Caption(item.object->name()), kFieldPx, false, kPlaceholder, inner.x, ty);
  } else {
    const size_t n = CharCount(shown);
    // The stored caret can lie beyond the text, for example after the value got shorter, so it is
    // limited to the current length; the anchor gets the same limit below.
    const size_t caret = std::min(interaction_.caret, n);
    const float caretX =
        focused ? fonts_.Width(shown.substr(0, ByteOf(shown, caret)), kFieldPx, false) : 0;
    // Long text scrolls so the caret stays in view.
    const float scroll = std::max(0.0f, caretX - inner.w + 2);
    if (focused && interaction_.anchor != caret) {
      // The anchor may lie on either side of the caret, so the two are put in order to give the
      // highlight a positive width. It is filled before the text, which would otherwise be
      // covered.
      const size_t a = std::min(std::min(interaction_.anchor, n), caret);
      const size_t b = std::max(std::min(interaction_.anchor, n), caret);
      const float xa = fonts_.Width(shown.substr(0, ByteOf(shown, a)), kFieldPx, false);
      const float xb = fonts_.Width(shown.substr(0, ByteOf(shown, b)), kFieldPx, false);
      Fill({inner.x + xa - scroll, ty, xb - xa, lineH}, kSelection);
    }
    DrawString(shown, kFieldPx, false, Color32::Black(), inner.x - scroll, ty);
    if (focused)
      Fill({inner.x + caretX - scroll, ty + 2, 2, lineH - 4}, kAccent);
  }
  if (focused && shown.empty())
    Fill({inner.x, ty + 2, 2, lineH - 4}, kAccent);
  SDL_RenderSetClipRect(renderer_, nullptr);
  // The width is given as 0, not measured, as text longer than the field scrolls instead of having
  // to fit.
  drawnTexts_.push_back({item.object, inner, 0, lineH});
}

void SdlRenderer::DrawImage(Device& device, const WidgetLayout::Item& item) {
  const auto* image = item.object->GetComponent<Image>();
  const SDL_Rect r = ToWindow(item.box);
  Cached* c = PictureTexture(image->picture, r.w, r.h);
  if (!c) {
    // insert reports true only the first time a name is added, which limits the warning to once
    // per name although the grey box is drawn every frame.
    if (unknownPictures_.insert(image->picture).second)
      device.Log().Warning("renderer: no picture named '" + image->picture + "'");
    Fill(item.box, {200, 200, 200, 255});
    return;
  }
  // Images with the same id and pixel size share one cached texture, so the tint left by the
  // previous one has to be overwritten before each copy.
  SDL_SetTextureColorMod(c->texture, image->color.r, image->color.g, image->color.b);
  SDL_SetTextureAlphaMod(c->texture, image->color.a);
  const float fill = std::clamp(image->fillAmount, 0.0f, 1.0f);
  // A full image is copied whole, corners included; a partial one goes through Fan, which shows
  // only the inscribed circle.
  if (fill >= 1.0f) {
    SDL_RenderCopy(renderer_, c->texture, nullptr, &r);
    return;
  }
  if (fill <= 0.0f)
    return;
  Fan(c->texture, r, fill);
}

void SdlRenderer::Fan(SDL_Texture* texture, const SDL_Rect& r, float fill, SDL_Color tint) {
  // Radial fill: a fan from the centre, clockwise from twelve o'clock, over the picture's
  // inscribed circle (the timer ring lies inside it).
  constexpr int kSegments = 96;
  const float cx = r.x + r.w / 2.0f, cy = r.y + r.h / 2.0f;
  const float radius = std::min(r.w, r.h) / 2.0f;
  // The number of wedges follows the fill, so each spans at most 3.75 degrees: a fill of 0.25
  // takes 24 wedges, or 72 vertices. At least one is made, so a tiny fill still shows.
  const int steps = std::max(1, static_cast<int>(std::ceil(kSegments * fill)));
  // Holds whatever tint was passed; it is white only by default, which leaves the texture's
  // colours unchanged.
  const SDL_Color white = tint;
  auto vertex = [&](float angle) {
    // Sine for x and minus cosine for y put angle 0 at the top and, as y grows downward, make
    // rising angles run clockwise. The texture coordinates are the same point as a fraction of the
    // rectangle, so the picture is revealed in place and not stretched.
    const float x = cx + radius * std::sin(angle), y = cy - radius * std::cos(angle);
    return SDL_Vertex{{x, y}, white, {(x - r.x) / r.w, (y - r.y) / r.h}};
  };
  std::vector<SDL_Vertex> vertices;
  const float total = fill * 2 * 3.14159265f;
  for (int i = 0; i < steps; ++i) {
    vertices.push_back({{cx, cy}, white, {0.5f, 0.5f}});
    vertices.push_back(vertex(total * i / steps));
    vertices.push_back(vertex(total * (i + 1) / steps));
  }
  SDL_RenderGeometry(renderer_, texture, vertices.data(), static_cast<int>(vertices.size()),
                     nullptr, 0);
}

// Paints one item by its kind. Items come in layout order and later ones cover earlier ones, so
// nothing here sorts by depth.
void SdlRenderer::DrawItem(Device& device, const WidgetLayout::Item& item) {
  switch (item.kind) {
    case Kind::Scrim:
      Fill(item.box, {10, 20, 40, 150});
      break;
    case Kind::Seat:
      break;  // drawn by what it holds
    case Kind::Card:
      Fill({item.box.x + 4, item.box.y + 6, item.box.w, item.box.h}, kShadow);
      Fill(item.box, kCardFill);
      Outline(item.box, kCardEdge);
      break;
    case Kind::Strip:
      Fill({item.box.x + 3, item.box.y + 4, item.box.w, item.box.h}, kShadow);
      Fill(item.box, {252, 252, 250, 250});
      Outline(item.box, kCardEdge);
      break;
    case Kind::Text:
    case Kind::RichText: {
      if (item.moving)  // a token's amount over the felt: on a light tag of its own
        Fill({item.box.x - 3, item.box.y, item.box.w + 6, item.box.h}, {252, 252, 250, 235});
      bool dim = false;
      // A caption is a child of its control, so the disabled state is looked up on the parent. A
      // parent without a Button dims its caption only when the item is blocked.
      if (item.caption && item.object->Parent()) {
        const GameObject& control = *item.object->Parent();
        const auto* b = control.GetComponent<Button>();
        dim = item.blocked || (b && !b->interactable);
      }
      DrawLabel(item, dim);
      break;
    }
    case Kind::Button: {
      const auto* b = item.object->GetComponent<Button>();
      const bool pressed = interaction_.pressed.Get() == item.object;
      const bool hovered = interaction_.hovered.Get() == item.object;
      const bool usable = b->interactable && !item.blocked;
      // The order of the tests sets the priority: an unusable button looks disabled even while
      // pressed or hovered, and pressed wins over hovered.
      SDL_Color fill = !usable   ? kDisabledFill
                       : pressed ? kButtonPressed
                       : hovered ? kButtonHover
                                 : kButtonFill;
      Fill(item.box, fill);
      Outline(item.box, usable ? kAccent : kDisabledEdge, usable ? 2 : 1);
      break;
    }
    case Kind::Toggle: {
      const auto* t = item.object->GetComponent<Toggle>();
      const float side = 24;
      // The square is centred in the row's height: in a row 40 high it starts 8 down. The mark
      // inside is inset by 6, leaving 12 by 12.
      const Box check{item.box.x, item.box.y + (item.box.h - side) / 2, side, side};
      Fill(check, kCardFill);
      Outline(check, t->interactable ? kAccent : kDisabledEdge, 2);
      if (t->isOn())
        Fill({check.x + 6, check.y + 6, side - 12, side - 12}, kAccent);
      const std::string label = Caption(item.object->name());
      const float w = fonts_.Width(label, kFieldPx, false);
      DrawString(label, kFieldPx, false, Color32::Black(), check.x + side + 12,
                 item.box.y + (item.box.h - fonts_.LineHeight(kFieldPx)) / 2);
      drawnTexts_.push_back({item.object,
                             {check.x + side + 12, item.box.y, item.box.w - side - 12, item.box.h},
                             w,
                             fonts_.LineHeight(kFieldPx)});
      break;
    }
    case Kind::Dropdown: {
      const auto* d = item.object->GetComponent<Dropdown>();
      Fill(item.box, d->interactable ? kCardFill : kDisabledFill);
      Outline(item.box, IsOpen(item) ? kAccent : kFieldEdge, IsOpen(item) ? 2 : 1);
      const float lineH = fonts_.LineHeight(kFieldPx);
      const std::string text = d->SelectedText();
      DrawString(text, kFieldPx, false, Color32::Black(), item.box.x + kFieldInset,
                 item.box.y + (item.box.h - lineH) / 2);
      DrawString("\u25BE", kFieldPx, false, {90, 96, 110, 255}, item.box.x + item.box.w - 30,
                 item.box.y + (item.box.h - lineH) / 2);
      // The recorded box stops 36 short of the right edge to keep the text's space apart from the
      // arrow, which is drawn 30 from that edge.
      drawnTexts_.push_back(
          {item.object,
           {item.box.x + kFieldInset, item.box.y, item.box.w - kFieldInset - 36, item.box.h},
           fonts_.Width(text, kFieldPx, false),
           lineH});
      break;
    }
    case Kind::InputField:
      DrawInput(item);
      break;
    case Kind::Image:
      if (item.picture == WidgetLayout::kTurnRing) {
        // What is left of the turn, running down round the avatar: gold, orange under half,
        // red in the last fifth.
        const float fill = std::clamp(item.object->GetComponent<Image>()->fillAmount, 0.0f, 1.0f);
        // fillAmount counts the time used up, so the arc shows the rest: a fill of 0.25 leaves
        // 0.75, drawn as 72 wedges from twelve o'clock. The arc's far end moves back towards the
        // top as time passes. At exactly 0 or 1 nothing is drawn.
        const float left = 1.0f - fill;
        const SDL_Rect r = ToWindow(item.box);
        if (fill > 0.0f && fill < 1.0f)
          if (Cached* c = PictureTexture("ring", r.w, r.h)) {
            const uint8_t g = left > 0.5f ? 255 : left > 0.25f ? 150 : 40;
            Fan(c->texture, r, left, {255, g, 255, 255});
          }
      } else if (item.picture == WidgetLayout::kProgressBar) {
        const float fill = std::clamp(item.object->GetComponent<Image>()->fillAmount, 0.0f, 1.0f);
        // Idle (empty) and finished (full) timers are not shown.
        if (fill > 0.0f && fill < 1.0f) {
          // The track goes first and the filled part over it from the left; unlike the ring, the
          // bar grows with fillAmount.
          Fill(item.box, {210, 215, 225, 255});
          Fill({item.box.x, item.box.y, item.box.w * fill, item.box.h},
               fill < 0.5f ? SDL_Color{40, 160, 80, 255} : SDL_Color{220, 120, 30, 255});
        }
      } else if (!item.picture.empty()) {
        const SDL_Rect r = ToWindow(item.box);
        if (Cached* c = PictureTexture(item.picture, r.w, r.h))
          SDL_RenderCopy(renderer_, c->texture, nullptr, &r);
      } else {
        DrawImage(device, item);
      }
      break;
  }
}

bool SdlRenderer::IsOpen(const WidgetLayout::Item& item) const {
  return interaction_.openDropdown.Get() == item.object;
}

// The one source of the list's position, used by both drawing and hit testing. Five options make
// it 200 high. It flips above the box only if it would pass the canvas bottom and also fits above;
// otherwise it stays below, even if it runs off the canvas.
Box SdlRenderer::OptionList(const WidgetLayout::Item& item) const {
  const auto* d = item.object->GetComponent<Dropdown>();
  const float h = kOptionHeight * static_cast<float>(d ? d->options.size() : 0);
  // Below the box, or above it when the canvas ends first.
  float y = item.box.y + item.box.h;
  if (y + h > kCanvasHeight && item.box.y - h >= 0)
    y = item.box.y - h;
  return {item.box.x, y, item.box.w, h};
}

int SdlRenderer::DropdownOptionAt(float x, float y) const {
  const GameObject* open = interaction_.openDropdown.Get();
  const WidgetLayout::Item* item = open ? layout_.Find(open) : nullptr;
  if (!item)
    return -1;
  const Box list = OptionList(*item);
  if (!list.Contains(x, y))
    return -1;
  // Truncation picks the row: 90 below the list's top is 2.25 rows, so option 2, counted from 0.
  return static_cast<int>((y - list.y) / kOptionHeight);
}

// Called after all the items so the list lies over whatever widgets it overlaps. The highlighted
// row is the current value, not the one under the pointer.
void SdlRenderer::DrawOpenList() {
  const GameObject* open = interaction_.openDropdown.Get();
  const WidgetLayout::Item* item = open ? layout_.Find(open) : nullptr;
  if (!item)
    return;
  const auto* d = open->GetComponent<Dropdown>();
  const float lineH = fonts_.LineHeight(kFieldPx);
  const Box list = OptionList(*item);
  for (size_t i = 0; i < d->options.size(); ++i) {
    const Box row{list.x, list.y + kOptionHeight * i, list.w, kOptionHeight};
    Fill(row, static_cast<int>(i) == d->value() ? kButtonHover : kCardFill);
    Outline(row, kCardEdge);
    DrawString(d->options[i], kFieldPx, false, Color32::Black(), row.x + kFieldInset,
               row.y + (row.h - lineH) / 2);
  }
}

bool SdlRenderer::Draw(Device& device) {
  Scale();
  // The layout is rebuilt every frame, so Item pointers taken from an earlier one should not be
  // kept across a Draw.
  layout_.Build(device);
  drawnTexts_.clear();
  // Black covers the whole output and the backdrop then only the canvas, which leaves the bars
  // black.
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  Fill({0, 0, kCanvasWidth, kCanvasHeight}, kBackdrop);
  // What lies under a dialog is drawn too, dimmed by the scrim over it: the screen the player
  // came from stays recognisable (empty boxes behind a question read as a broken screen).
  for (const WidgetLayout::Item& item : layout_.Items())
    DrawItem(device, item);
  DrawOpenList();
  // Trimming waits until drawing is done, because it destroys textures and would leave cached
  // pointers dangling in mid-frame.
  Trim(texts_, 256);
  Trim(pictures_, 64);
  // A captured frame lasts only until the next Draw, so Capture has to be called before then;
  // without a new request it returns nothing.
  captured_.reset();
  if (captureNext_) {
    // Read before presenting: after it the back buffer's contents are undefined.
    captureNext_ = false;
    captured_ = ReadPixels();
  }
  SDL_RenderPresent(renderer_);
  return true;
}

std::optional<Picture> SdlRenderer::Capture() {
  return captured_;
}

std::optional<Picture> SdlRenderer::ReadPixels() {
  Picture picture;
  picture.width = outW_;
  picture.height = outH_;
  // Four bytes per pixel in tightly packed rows, matching the pitch of outW_ * 4 passed below. The
  // cast comes first so the product is computed in size_t and not in int.
  picture.pixels.resize(static_cast<size_t>(outW_) * outH_ * 4);
  if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ABGR8888, picture.pixels.data(),
                           outW_ * 4) != 0)
    return std::nullopt;
  // Read back as drawn: the canvas is opaque.
  for (size_t i = 3; i < picture.pixels.size(); i += 4)
    picture.pixels[i] = 255;
  return picture;
}

}  // namespace platform::sdl
