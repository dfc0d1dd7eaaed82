#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/engine/Vec3.h"

namespace platform {

class Device;
class GameObject;

// Templates (prefabs) registered by name: factories that build an object with its components
// and wired fields. Instantiation runs inside a build scope, so Awake sees a finished object.
class TemplateRegistry {
 public:
  using Factory = std::function<GameObject&(Device&, GameObject* parent)>;

  explicit TemplateRegistry(Device& device) : device_(device) {}

  void Register(std::string name, Factory factory);
  bool Has(std::string_view name) const;
  // nullptr (and an error in the log) for an unknown name.
  GameObject* Instantiate(std::string_view name, Vec3 position, GameObject* parent = nullptr);

 private:
  Device& device_;
  std::unordered_map<std::string, Factory> factories_;
};

}  // namespace platform
