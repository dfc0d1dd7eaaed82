/*
 * Implements the scene tree. A parent owns its children and the device owns the roots, so moving a
 * node means passing its ownership from one list to another. Changes that can affect whether
 * components are active store the new state first and then ask the device to refresh the
 * components concerned. Active state, path and world position are not cached but worked out by
 * walking up the parents.
 */
#include "platform/engine/GameObject.h"

#include "platform/engine/Device.h"

namespace platform {

GameObject::GameObject(Device& device, std::string name, uint64_t id)
    : device_(device), name_(std::move(name)), id_(id) {}

GameObject::~GameObject() {
  // Marked dead first, so that code run while the children and components are freed already finds
  // this object not alive.
  MarkDead();
  children_.clear();
  components_.clear();
}

bool GameObject::activeInHierarchy() const {
  for (const GameObject* o = this; o; o = o->parent_)
    if (!o->activeSelf_)
      return false;
  return true;
}

void GameObject::SetActive(bool active) {
  if (active == activeSelf_ || destroying_)
    return;
  activeSelf_ = active;
  device_.RefreshSubtree(*this);
}

void GameObject::SetParent(GameObject* parent) {
  if (parent == parent_)
    return;
  if (parent && &parent->device_ != &device_) {
    device_.Log().Error("SetParent: an object cannot move to another device");
    return;
  }
  if (destroying_) {
    device_.Log().Warning("SetParent: '" + name_ + "' is being destroyed and stays where it is");
    return;
  }
  // Starts at the new parent itself, so making an object its own parent is refused too. A cycle
  // would leave the upward walks in this file without an end.
  for (const GameObject* p = parent; p; p = p->parent_) {
    if (p == this) {
      device_.Log().Error("SetParent: an object cannot become a child of its own descendant");
      return;
    }
  }
  // `self` holds the only ownership until it is pushed into the new list; returning in between
  // would free this object.
  std::unique_ptr<GameObject> self = device_.Detach(*this);
  parent_ = parent;
  if (parent) {
    parent->children_.push_back(std::move(self));
  } else {
    device_.roots_.push_back(std::move(self));
  }
  if (parent && parent->destroying_) {
    // Its new parent is already being torn down and will free it: it goes the same way, so
    // nothing of it stays registered once the memory is gone.
    device_.TearDown(*this);
    return;
  }
  // The new ancestors may differ in active state from the old ones, so the whole subtree is
  // checked again.
  device_.RefreshSubtree(*this);
}

GameObject* GameObject::FindChild(std::string_view name) const {
  for (const auto& c : children_)
    if (c->name_ == name && !c->destroying_)
      return c.get();
  return nullptr;
}

// Empty segments are skipped, so "Panel//Button" equals "Panel/Button" and an empty path gives
// this object. There is no backtracking: of two children with the same name, only the first is
// searched.
GameObject* GameObject::Find(std::string_view path) const {
  const GameObject* at = this;
  while (!path.empty() && at) {
    const size_t slash = path.find('/');
    std::string_view head = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    if (head.empty())
      continue;
    at = at->FindChild(head);
  }
  return const_cast<GameObject*>(at);
}

std::string GameObject::Path() const {
  std::string path = name_;
  for (const GameObject* p = parent_; p; p = p->parent_)
    path = p->name_ + "/" + path;
  return path;
}

Vec3 GameObject::Position() const {
  Vec3 p = localPosition_;
  for (const GameObject* o = parent_; o; o = o->parent_)
    p = p + o->localPosition_;
  return p;
}

void GameObject::SetPosition(Vec3 world) {
  // Inverse of Position: under a parent at 2 on some axis, a world value of 5 is stored as 3.
  localPosition_ = parent_ ? world - parent_->Position() : world;
}

void GameObject::Attach(std::unique_ptr<Component> component) {
  Component& c = *component;
  c.gameObject_ = this;
  components_.push_back(std::move(component));
  if (destroying_) {
    // Added from a teardown handler: it goes with its object, never woken and never run.
    c.destroying_ = true;
    return;
  }
  // The owner is set and the component stored before this point, so it can already reach its
  // object and siblings if the refresh wakes it.
  device_.RegisterComponent(c);
  device_.Refresh(c);
}

}  // namespace platform
