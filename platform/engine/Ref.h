#pragma once

#include <memory>
#include <type_traits>

#include "platform/engine/Object.h"

namespace platform {

// A handle to an engine object that reads as empty once the object is destroyed (by its owner,
// a scene load, or the room service removing a departed player's objects). Lists of seats hold
// these, and "drop empty entries" removes the ones that read empty.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* object) {  // NOLINT: implicit on purpose, a pointer is promoted to a handle
    if (object) {
      life_ = object->LifeHandle();
      ptr_ = object;
    }
  }
  Ref(T& object) : Ref(&object) {}
  template <class U>
  requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other)
      : life_(other.life_), ptr_(other.ptr_) {}

  T* Get() const { return (life_ && life_->alive) ? ptr_ : nullptr; }
  T* operator->() const { return Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  bool IsEmpty() const { return Get() == nullptr; }
  void Reset() { *this = Ref(); }

  // Identity: two handles name the same object, even after it is gone.
  bool operator==(const Ref& other) const { return ptr_ == other.ptr_ && life_ == other.life_; }
  bool Is(const T* object) const { return object != nullptr && Get() == object; }

  template <class U>
  Ref<U> As() const {
    return Ref<U>(dynamic_cast<U*>(Get()));
  }

 private:
  template <class>
  friend class Ref;
  std::shared_ptr<const LifeState> life_;
  T* ptr_ = nullptr;
};

}  // namespace platform
