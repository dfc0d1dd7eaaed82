#pragma once

#include <SDL.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/engine/Ref.h"
#include "platform/media/Renderer.h"
#include "platform/media/sdl/SdlFonts.h"
#include "platform/media/sdl/WidgetLayout.h"

namespace platform {
class GameObject;
}

namespace platform::sdl {

// Draws a device's widgets with an SDL renderer: the layout's boxes, labels through the fonts,
// pictures drawn by code. The canvas is scaled to the output with its aspect kept (bars fill the
// rest), and text is rasterised at the scaled size so it stays sharp on a small window.
class SdlRenderer final : public Renderer {
 public:
  // What the pointer and keyboard are doing, for drawing focus, caret and open lists.
  struct Interaction {
    Ref<GameObject> focused;  // the input field being typed into
    size_t caret = 0;         // in characters
    size_t anchor = 0;        // selection runs from anchor to caret
    Ref<GameObject> openDropdown;
    Ref<GameObject> pressed;
    Ref<GameObject> hovered;
  };
  // A label as drawn: the box it had to fit and the size its text took.
  struct DrawnText {
    GameObject* object;
    Box box;
    float width, height;
  };

  // `renderer` stays the caller's. Fonts must load for Draw to succeed.
  SdlRenderer(SDL_Renderer* renderer, SdlFonts& fonts);
  ~SdlRenderer() override;

  bool Draw(Device& device) override;
  // The frame of the last Draw that followed a RequestCapture.
  std::optional<Picture> Capture() override;
  void RequestCapture() { captureNext_ = true; }

  Interaction& State() { return interaction_; }
  const WidgetLayout& Layout() const { return layout_; }
  // What the game says about its screen beyond its widgets (see ScreenHints).
  void SetHints(std::shared_ptr<const ScreenHints> hints) { layout_.SetHints(std::move(hints)); }
  const std::vector<DrawnText>& DrawnTexts() const { return drawnTexts_; }
  // A canvas box in the output's pixels (as the last Draw or Relayout scaled it).
  Box ToOutput(const Box& box) const {
    return {offsetX_ + box.x * scale_, offsetY_ + box.y * scale_, box.w * scale_, box.h * scale_};
  }
  // The canvas point under a window point (false in the bars around the canvas). Window points
  // are the pointer's units; on a high-density display each covers several output pixels.
  bool ToCanvas(int windowX, int windowY, float& x, float& y) const;
  // A canvas box in window points (where the system puts a text field's input method).
  Box ToWindowPoints(const Box& box) const {
    const Box o = ToOutput(box);
    return {o.x / densityX_, o.y / densityY_, o.w / densityX_, o.h / densityY_};
  }
  // The size in points of what is drawn on, for an output with no window of its own (a surface
  // drawn off-screen as a window of that size would be); a window's own size wins.
  void SetWindowPoints(int w, int h) {
    windowW_ = w;
    windowH_ = h;
  }
  // Option of the open drop-down under a canvas point, or -1.
  int DropdownOptionAt(float x, float y) const;
  // The character (in characters) of an input field nearest a canvas x.
  size_t CaretAt(const GameObject& field, float x);
  // The text an input field shows: its value, masked per character in password mode.
  static std::string Shown(const GameObject& field);
  // A tidy caption from an object name: "ConfirmPassword" -> "Confirm password".
  static std::string Caption(const std::string& name);
  // Lays the device out at the output's current size without drawing (for hit tests).
  void Relayout(Device& device);

 private:
  struct Cached {
    SDL_Texture* texture;
    int w, h;
    bool used;
  };
  void Scale();
  SDL_Rect ToWindow(const Box& box) const;
  void Fill(const Box& box, SDL_Color c);
  void Outline(const Box& box, SDL_Color c, int thickness = 1);
  Cached* TextTexture(const std::string& text, int px, bool bold, Color32 color);
  Cached* PictureTexture(const std::string& id, int w, int h);
  void DrawLabel(const WidgetLayout::Item& item, bool dim);
  void DrawString(const std::string& text, int px, bool bold, Color32 color, float x, float y);
  void DrawItem(Device& device, const WidgetLayout::Item& item);
  void DrawInput(const WidgetLayout::Item& item);
  void DrawImage(Device& device, const WidgetLayout::Item& item);
  // The part `fill` of a picture's inscribed circle, clockwise from twelve o'clock, tinted.
  void Fan(SDL_Texture* texture, const SDL_Rect& r, float fill,
           SDL_Color tint = {255, 255, 255, 255});
  void DrawOpenList();
  Box OptionList(const WidgetLayout::Item& item) const;
  bool IsOpen(const WidgetLayout::Item& item) const;
  std::optional<Picture> ReadPixels();
  void Trim(std::map<std::string, Cached>& cache, size_t keep);

  SDL_Renderer* renderer_;
  SdlFonts& fonts_;
  WidgetLayout layout_;
  Interaction interaction_;
  std::vector<DrawnText> drawnTexts_;
  std::map<std::string, Cached> texts_, pictures_;
  std::set<std::string> unknownPictures_;
  bool captureNext_ = false;
  std::optional<Picture> captured_;
  float scale_ = 1, offsetX_ = 0, offsetY_ = 0;
  float densityX_ = 1, densityY_ = 1;  // output pixels per window point
  int windowW_ = 0, windowH_ = 0;
  int outW_ = Renderer::kCanvasWidth, outH_ = Renderer::kCanvasHeight;
};

}  // namespace platform::sdl
