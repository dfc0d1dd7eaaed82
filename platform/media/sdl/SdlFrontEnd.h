#pragma once

#include <SDL.h>

#include <memory>
#include <string>

#include "platform/media/sdl/SdlFonts.h"
#include "platform/media/sdl/SdlRenderer.h"

namespace platform {
class Device;
}

namespace platform::sdl {

// One window showing one device: draws it, turns mouse and touch into a finger on its widgets
// (through the event system, so only active, interactable widgets answer), keys into its input,
// window state into the application's pause and quit.
class SdlFrontEnd {
 public:
  struct Options {
    std::string title = "threecard";
    int width = 1280;
    int height = 720;
    bool hidden = false;
    bool vsync = true;
    bool developerKeys = false;  // passes the I key on (a developer setting)
    // Draw through the GPU. Off by default: the screens are flat 2D drawn only when they change,
    // which SDL's software renderer does in a few milliseconds, while a GL context (above all
    // Mesa's software rasteriser on a machine without a GPU) costs tens of megabytes.
    bool accelerated = false;
    // Accept SDL's off-screen video (pictures and tests). A window meant for a person refuses
    // it: SDL falls back to it when there is no display, and nobody would see the game.
    bool offscreen = false;
  };

  // Starts SDL's video and opens the window; null with the reason in `error` (no display).
  static std::unique_ptr<SdlFrontEnd> Open(const Options& options, std::string* error);
  ~SdlFrontEnd();
  SdlFrontEnd(const SdlFrontEnd&) = delete;
  SdlFrontEnd& operator=(const SdlFrontEnd&) = delete;

  SdlRenderer& GetRenderer() { return *renderer_; }
  SDL_Window* Window() { return window_; }

  // Applies one SDL event to the device.
  void Handle(Device& device, const SDL_Event& event);
  // The pointer, in canvas pixels: a press picks its target, the release over the same target
  // completes the tap.
  void PointerDown(Device& device, float x, float y);
  void PointerUp(Device& device, float x, float y);
  void PointerMove(Device& device, float x, float y);

  // Runs the device until it quits: steps, draws what changed, and sleeps in the event wait
  // while nothing is due. `maxFrames` > 0 stops after that many drawn frames. Returns the drawn
  // frame count.
  int Run(Device& device, int maxFrames = 0);
  // One step of Run: events, a device frame, a draw when something changed. `waitMs` bounds the
  // wait for an event.
  bool Tick(Device& device, int waitMs);
  // The parts of a Tick, for a loop that steps the device itself (with others on one clock):
  // waits up to `waitMs` for events and applies them all, then, after the caller's step, draws
  // when something changed (true when it drew).
  void Pump(Device& device, int waitMs);
  bool Present(Device& device);
  // Something moves on the device (a slide, a routine, a delayed call, a scene load), or the
  // window wants a redraw.
  bool Animating(Device& device) const { return dirty_ || Busy(device); }

 private:
  SdlFrontEnd() = default;
  void Key(Device& device, const SDL_KeyboardEvent& key);
  void TypeText(Device& device, const char* text);
  void EndEdit(Device& device);
  void SetFieldText(GameObject& object, std::string text, size_t caret);
  bool Busy(Device& device) const;
  uint64_t Signature(Device& device);

  SDL_Window* window_ = nullptr;
  SDL_Renderer* sdlRenderer_ = nullptr;
  SdlFonts fonts_;
  std::unique_ptr<SdlRenderer> renderer_;
  Options options_;
  bool dirty_ = true;
  uint64_t lastSignature_ = 0;
  bool paused_ = false;
  bool minimised_ = false;
  bool focusLost_ = false;
};

}  // namespace platform::sdl
