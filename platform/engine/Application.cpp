/*
 * Relays pause and quit to the device's live components, updating its own flag before any handler
 * runs.
 */
#include "platform/engine/Application.h"

#include "platform/engine/Device.h"

#ifndef THREECARD_VERSION
#define THREECARD_VERSION "0.0.0"
#endif

namespace platform {

std::string Application::Version() {
  return THREECARD_VERSION;
}

void Application::Pause(bool paused) {
  paused_ = paused;
  device_.ForEachLiveComponent([&](Component& c) { c.OnApplicationPause(paused); });
}

void Application::Quit() {
  if (quitRequested_)
    return;
  // Set first, so a handler that calls Quit again returns at once.
  quitRequested_ = true;
  device_.ForEachLiveComponent([](Component& c) { c.OnApplicationQuit(); });
}

}  // namespace platform
