#pragma once

#include <memory>
#include <typeindex>
#include <utility>
#include <vector>

namespace platform {

// The device's services (room service, HTTP client, stores, audio, ...), looked up by the
// interface type they were registered under. Released in reverse order of registration.
class Services {
 public:
  ~Services() {
    while (!entries_.empty())
      entries_.pop_back();
  }

  template <class T>
  void Set(std::shared_ptr<T> service) {
    for (auto& [type, ptr] : entries_)
      if (type == std::type_index(typeid(T))) {
        ptr = std::move(service);
        return;
      }
    entries_.emplace_back(std::type_index(typeid(T)), std::move(service));
  }
  template <class T>
  T* Get() const {
    for (const auto& [type, ptr] : entries_)
      if (type == std::type_index(typeid(T)))
        return static_cast<T*>(ptr.get());
    return nullptr;
  }

 private:
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> entries_;
};

}  // namespace platform
