/*
 * Keeps object factories by name and runs one to build an object at a given position.
 */
#include "platform/engine/TemplateRegistry.h"

#include "platform/engine/Device.h"

namespace platform {

void TemplateRegistry::Register(std::string name, Factory factory) {
  // Registering a name again replaces its factory.
  factories_[std::move(name)] = std::move(factory);
}

bool TemplateRegistry::Has(std::string_view name) const {
  return factories_.count(std::string(name)) > 0;
}

GameObject* TemplateRegistry::Instantiate(std::string_view name, Vec3 position,
                                          GameObject* parent) {
  auto it = factories_.find(std::string(name));
  if (it == factories_.end()) {
    device_.Log().Error("Template '" + std::string(name) + "' is not registered");
    return nullptr;
  }
  // Held until return, so the position is set before the scope closes.
  auto scope = device_.Build();
  GameObject& object = it->second(device_, parent);
  object.SetPosition(position);
  return &object;
}

}  // namespace platform
