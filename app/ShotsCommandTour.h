#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace platform {
class Device;
}
namespace platform::sdl {
class SdlFrontEnd;
}

namespace app {

// The screen states that `threecard shots` pictures and the front end's tests check, each
// reached on a phone the way a person reaches it: the sign-in screens on a fresh phone, and the
// rest on the demo account's phone at a real table (the sandbox in process, bots in the other
// seats), driven through its own buttons.
class ShotTour {
 public:
  // Told each state once it is on the phone's screen; the phone is left as it is afterwards.
  using Visit = std::function<void(const std::string& state, platform::Device& phone)>;

  // Every state's name, in the order they are visited.
  static std::vector<std::string> States();
  // Visits every state (only `only`, when given) and gives the names of those not reached, the
  // reason written to `err`. `window` is there for the states a pointer makes.
  static std::vector<std::string> Run(platform::sdl::SdlFrontEnd& window, const std::string& only,
                                      const Visit& visit, std::ostream& err);
};

}  // namespace app
