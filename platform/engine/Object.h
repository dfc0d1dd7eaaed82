#pragma once

#include <memory>

namespace platform {

// Shared liveness flag of one engine object; handles keep it alive so they can tell, after the
// object is gone, that it is gone.
struct LifeState {
  bool alive = true;
};

// Base of everything a handle (Ref<T>) may point at: game objects, components, assets.
class Object {
 public:
  Object() : life_(std::make_shared<LifeState>()) {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() { life_->alive = false; }

  std::shared_ptr<const LifeState> LifeHandle() const { return life_; }
  bool IsAlive() const { return life_->alive; }

 protected:
  void MarkDead() { life_->alive = false; }

 private:
  std::shared_ptr<LifeState> life_;
};

}  // namespace platform
