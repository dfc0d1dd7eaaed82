#pragma once

namespace platform {
class Device;
class GameObject;
}  // namespace platform

namespace wallet {

// The one persistent object that carries the balance, win and cut reporters; created on first
// use and kept across scene loads.
platform::GameObject* EnsureWalletObjects(platform::Device& device);

}  // namespace wallet
