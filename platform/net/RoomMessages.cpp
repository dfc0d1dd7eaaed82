/*
 * Compares two messages by content and gives a message's log name, both by visiting the variant.
 * SameMessage goes through SameVariant, which first matches the alternatives, then
 * SameAlternative, which hands shared_ptr fields to SamePayload and leaves the other types to
 * their own operator==.
 */
#include "platform/net/RoomMessages.h"

#include <type_traits>

namespace platform::net {
namespace {

template <class T>
bool SamePayload(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b) {
  // Two null payloads are equal, one null and one set are not; past this both can be dereferenced.
  if (!a || !b)
    return !a && !b;
  return *a == *b;
}

template <class T>
bool SameAlternative(const T& a, const T& b) {
  // The types named here declare no operator==. A new message holding a shared_ptr needs a branch
  // too, since a defaulted one would compare addresses, not contents.
  if constexpr (std::is_same_v<T, RemoteCallRequest> || std::is_same_v<T, RemoteCallArrived>) {
    return SamePayload(a.call, b.call);
  } else if constexpr (std::is_same_v<T, CreateObjectRequest> || std::is_same_v<T, ObjectCreated>) {
    return SamePayload(a.creation, b.creation);
  } else if constexpr (std::is_same_v<T, RoomListUpdate>) {
    return SamePayload(a.rooms, b.rooms);
  } else if constexpr (std::is_same_v<T, RoomListChanges>) {
    return a.reset == b.reset && a.complete == b.complete && SamePayload(a.rooms, b.rooms);
  } else if constexpr (std::is_same_v<T, RoomPropertiesChanged>) {
    return a.writer == b.writer && SamePayload(a.changed, b.changed);
  } else {
    return a == b;
  }
}

template <class Variant>
bool SameVariant(const Variant& a, const Variant& b) {
  if (a.index() != b.index())
    return false;
  return std::visit(
      [&b](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        // The indexes matched above, so this get cannot throw.
        return SameAlternative(x, std::get<T>(b));
      },
      a);
}

}  // namespace

bool SameMessage(const ClientMessage& a, const ClientMessage& b) {
  return SameVariant(a, b);
}
bool SameMessage(const ServiceMessage& a, const ServiceMessage& b) {
  return SameVariant(a, b);
}

const char* MessageName(const ClientMessage& message) {
  return std::visit([](const auto& m) { return std::decay_t<decltype(m)>::kName; }, message);
}
const char* MessageName(const ServiceMessage& message) {
  return std::visit([](const auto& m) { return std::decay_t<decltype(m)>::kName; }, message);
}

}  // namespace platform::net
