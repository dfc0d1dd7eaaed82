#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Object.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Vec3.h"

namespace platform {

class Device;

// A named node of a scene: active flag, parent and ordered children, a position, components.
// World position is the parent's world position plus the local position (the table's layout
// needs no rotation or scaled parents).
class GameObject : public Object {
 public:
  GameObject(Device& device, std::string name, uint64_t id);
  ~GameObject() override;

  const std::string& name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  uint64_t Id() const { return id_; }
  Device& GetDevice() const { return device_; }

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const;
  void SetActive(bool active);
  bool IsDestroying() const { return destroying_; }

  GameObject* Parent() const { return parent_; }
  // Moves this object under `parent` (nullptr: to the root), keeping its local position. Refused
  // (and logged) for a parent of another device, a descendant, or an object being destroyed;
  // moved under a parent that is being destroyed, the object is destroyed with it.
  void SetParent(GameObject* parent);
  size_t ChildCount() const { return children_.size(); }
  GameObject* GetChild(size_t index) const {
    return index < children_.size() ? children_[index].get() : nullptr;
  }
  // Descendant by a relative path of names ("Panel/Button"), inactive ones included.
  GameObject* Find(std::string_view path) const;
  GameObject* FindChild(std::string_view name) const;
  std::string Path() const;

  Vec3 LocalPosition() const { return localPosition_; }
  void SetLocalPosition(Vec3 p) { localPosition_ = p; }
  Vec3 Position() const;
  void SetPosition(Vec3 world);
  Vec3 LocalScale() const { return localScale_; }
  void SetLocalScale(Vec3 s) { localScale_ = s; }

  template <class T, class... A>
  T& AddComponent(A&&... args) {
    auto component = std::make_unique<T>(std::forward<A>(args)...);
    T& ref = *component;
    Attach(std::move(component));
    return ref;
  }
  template <class T>
  T* GetComponent() const {
    for (const auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->IsDestroying())
        return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (const auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get()); t && !c->IsDestroying())
        out.push_back(t);
    return out;
  }
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !activeInHierarchy())
      return nullptr;
    if (auto* t = GetComponent<T>())
      return t;
    for (const auto& child : children_)
      if (auto* t = child->GetComponentInChildren<T>(includeInactive))
        return t;
    return nullptr;
  }
  template <class T>
  void CollectComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const {
    if (!includeInactive && !activeInHierarchy())
      return;
    for (auto* t : GetComponents<T>())
      out.push_back(t);
    for (const auto& child : children_)
      child->CollectComponentsInChildren(out, includeInactive);
  }
  const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }

  // True for root objects kept across scene loads.
  bool SurvivesSceneLoad() const { return persistent_; }

 private:
  friend class Device;
  void Attach(std::unique_ptr<Component> component);

  Device& device_;
  std::string name_;
  uint64_t id_;
  bool activeSelf_ = true;
  bool destroying_ = false;
  bool persistent_ = false;
  GameObject* parent_ = nullptr;
  std::vector<std::unique_ptr<GameObject>> children_;
  std::vector<std::unique_ptr<Component>> components_;
  Vec3 localPosition_{};
  Vec3 localScale_ = Vec3::One();
};

template <class T>
T* Component::GetComponent() const {
  return gameObject_->GetComponent<T>();
}

}  // namespace platform
