// `threecard shots`: draws the screen states of the tour (the sign-in screens, then the demo
// account's phone at a real table), one PNG per state, with SDL's offscreen video driver and
// software renderer, so no display is needed.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/Command.h"
#include "app/ShotsCommandTour.h"
#include "platform/engine/Device.h"
#include "platform/engine/Image.h"
#include "platform/json/JsonText.h"
#include "platform/media/sdl/SdlFrontEnd.h"
#include "scenes/PlayerScreenHints.h"

namespace app {
namespace {

using platform::Device;

// One JSON line per widget a picture shows, in the picture's pixels, so a test (or a person) can
// check what it holds without reading pixels.
void PrintLayout(const std::string& state, const platform::sdl::SdlRenderer& renderer) {
  using platform::json::JsonText;
  using platform::sdl::WidgetLayout;
  // Called right after Draw for the same state, so these items are the ones the picture was
  // painted from.
  const auto& items = renderer.Layout().Items();
  // What lies under a dialog's scrim is dimmed: drawn, but not what the player reads now.
  size_t scrim = 0;
  // The last scrim found wins, so with dialogs stacked only what the topmost leaves uncovered
  // reads as in front. With scrims at 5 and 12, items 0 to 11 are marked behind; with none, scrim
  // stays 0 and no index is below it.
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].kind == WidgetLayout::Kind::Scrim)
      scrim = i;
  for (size_t i = 0; i < items.size(); ++i) {
    const WidgetLayout::Item& item = items[i];
    if (item.kind == WidgetLayout::Kind::Scrim || item.box.w <= 0 || item.box.h <= 0)
      continue;
    const std::string text = WidgetLayout::TextOf(item);
    const char* kind = WidgetLayout::KindName(item);
    if (std::string_view(kind) == "text" && text.empty())
      continue;
    // Each number is rounded separately below: a width of 20.5 prints as 21.
    const platform::sdl::Box r = renderer.ToOutput(item.box);
    // The kind is written without escaping, so KindName has to keep to names that are plain inside
    // a JSON string.
    std::cout << "{\"state\":" << JsonText::Quote(state) << ",\"kind\":\"" << kind
              << "\",\"rect\":[" << std::lround(r.x) << ',' << std::lround(r.y) << ','
              << std::lround(r.w) << ',' << std::lround(r.h)
              << "],\"text\":" << JsonText::Quote(text);
    // The picture drawn: the layout's own choice, else the image's (a seat's avatar).
    std::string picture = item.picture;
    if (picture.empty() && item.kind == WidgetLayout::Kind::Image && item.object)
      if (auto* image = item.object->GetComponent<platform::Image>())
        picture = image->picture;
    if (!picture.empty())
      std::cout << ",\"picture\":" << JsonText::Quote(picture);
    // Slot 0 is a real slot; a negative value means the widget has none.
    if (item.ringSlot >= 0)
      std::cout << ",\"slot\":" << item.ringSlot;
    // This key and the two after it are written only when they differ from the usual, so a reader
    // must take a missing one as enabled, still and in front.
    if (item.blocked)
      std::cout << ",\"enabled\":false";
    if (item.moving)
      std::cout << ",\"moving\":true";
    if (i < scrim)
      std::cout << ",\"behind\":true";
    std::cout << "}\n";
  }
  std::cout.flush();
}

// Opens one hidden window for all states and gives ShotTour::Run a visitor that draws, encodes and
// writes each one. The result is the exit code: 0 when all went well, 1 for a failed setup, a
// failed write or a missed state, 2 when the asked name matched nothing.
int RunShots(const std::string& outDir, const std::string& only, int width, int height,
             bool layout) {
  // Drawn off-screen: set before SDL starts, and never over a caller's explicit choice.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_RENDER_DRIVER", "software", 0);
  std::error_code ec;
  // A folder that already exists is not an error here.
  std::filesystem::create_directories(outDir, ec);
  if (ec) {
    std::cerr << "error: cannot create " << outDir << ": " << ec.message() << '\n';
    return 1;
  }
  platform::sdl::SdlFrontEnd::Options options;
  options.hidden = true;
  options.offscreen = true;
  options.vsync = false;
  options.width = width;
  options.height = height;
  std::string error;
  auto window = platform::sdl::SdlFrontEnd::Open(options, &error);
  if (!window) {
    std::cerr << "error: cannot draw off-screen: " << error << '\n';
    return 1;
  }
  window->GetRenderer().SetHints(std::make_shared<scenes::PlayerScreenHints>());
  int written = 0, failures = 0;
  auto& renderer = window->GetRenderer();
  const auto missed = ShotTour::Run(
      *window, only,
      [&](const std::string& state, Device& device) {
        // The capture is asked for before the draw and collected after it; keep the three calls in
        // this order.
        renderer.RequestCapture();
        renderer.Draw(device);
        auto picture = renderer.Capture();
        // What one state touched (focus, an open list) must not leak into the next.
        renderer.State() = platform::sdl::SdlRenderer::Interaction{};
        // Stays empty when there was no picture to encode, and the message below then leaves the
        // reason out.
        std::string why;
        auto png = picture ? picture->EncodePng(&why) : std::nullopt;
        const std::filesystem::path file = std::filesystem::path(outDir) / (state + ".png");
        std::ofstream out(file, std::ios::binary);
        // An unopened stream is already in a failed state, so this one test covers both a file
        // that cannot be opened and a write that fails.
        if (!png || !out.write(reinterpret_cast<const char*>(png->data()),
                               static_cast<std::streamsize>(png->size()))) {
          std::cerr << "error: cannot write " << file << (why.empty() ? "" : ": " + why) << '\n';
          ++failures;
          // Ends this visit only; the tour carries on with the next state.
          return;
        }
        ++written;
        if (layout)
          PrintLayout(state, renderer);
        std::cout << "{\"state\":" << platform::json::JsonText::Quote(state)
                  << ",\"file\":" << platform::json::JsonText::Quote(file.string())
                  << ",\"width\":" << picture->width << ",\"height\":" << picture->height << "}"
                  << std::endl;
      },
      std::cerr);
  // With one failed write and two missed states, failures is 3 and the exit code 1.
  failures += static_cast<int>(missed.size());
  // An unknown name is neither visited nor missed, so both counts are still 0.
  if (!only.empty() && written == 0 && failures == 0) {
    std::cerr << "error: no state named " << only << '\n';
    return 2;
  }
  return failures == 0 ? 0 : 1;
}

const bool registered = RegisterCommand({
    "shots",
    "Draw every screen state, the table's from a real driven table, to a 1280 x 720 PNG, without a "
    "display",
    [](CLI::App& sub, int& exitCode) {
      // The parser fills these after this lambda has returned, so they live on the heap and the
      // callback's copies of the pointers keep them alive. exitCode is held by reference and must
      // outlast the parse.
      auto outDir = std::make_shared<std::string>();
      auto only = std::make_shared<std::string>();
      auto size = std::make_shared<std::pair<int, int>>(1280, 720);
      auto sizeText = std::make_shared<std::string>();
      auto layout = std::make_shared<bool>(false);
      sub.add_option("--out", *outDir, "Folder the pictures are written to")->required();
      sub.add_option("--only", *only, "Draw just this state");
      sub.add_option("--width", size->first, "Picture width (the canvas is scaled to it)")
          ->check(CLI::Range(400, 3840));
      sub.add_option("--height", size->second, "Picture height")->check(CLI::Range(225, 2160));
      sub.add_option("--size", *sizeText,
                     "Picture size as WxH, e.g. 800x450 (in place of --width and "
                     "--height)")
          ->check([](const std::string& v) {
            // "800x450" converts three items and passes; "800x" stops at two and "800x450p" fills
            // rest as a fourth, so both are refused.
            int w = 0, h = 0;
            char x = 0, rest = 0;
            if (std::sscanf(v.c_str(), "%d%c%d%c", &w, &x, &h, &rest) != 3 ||
                (x != 'x' && x != 'X'))
              return std::string("expected WxH, e.g. 1600x900");
            // The same limits as --width and --height; keep them in step.
            if (w < 400 || w > 3840 || h < 225 || h > 2160)
              return std::string("a size from 400x225 to 3840x2160");
            return std::string();
          });
      sub.add_flag("--layout", *layout,
                   "Also print, per picture, one JSON line per widget it shows: state, kind, rect "
                   "[x,y,w,h] in the picture's pixels, text");
      sub.callback([outDir, only, size, sizeText, layout, &exitCode] {
        // Runs after parsing, so --size replaces any --width or --height given with it. The format
        // was checked above, and %*c skips the separator.
        if (!sizeText->empty())
          std::sscanf(sizeText->c_str(), "%d%*c%d", &size->first, &size->second);
        exitCode = RunShots(*outDir, *only, size->first, size->second, *layout);
      });
    },
});

}  // namespace
}  // namespace app
