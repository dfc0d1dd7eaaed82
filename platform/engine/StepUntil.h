#pragma once

#include <functional>

namespace platform {

// Steps anything that runs frames on a clock (a device, a group of devices, a simulation) until
// `done` holds or `maxSeconds` of its time pass; true when it held. A loop that waits on other
// devices always has a time limit, so a hang fails a test instead of stalling it.
template <class Steppable>
bool StepUntil(Steppable& steppable, const std::function<bool()>& done, double maxSeconds) {
  const double deadline = steppable.Time() + maxSeconds;
  while (!done()) {
    if (steppable.Time() >= deadline)
      return false;
    steppable.Step();
  }
  return true;
}

}  // namespace platform
