/*
 * Checks a call's argument values against its declared types and renders those types as text.
 */
#include "platform/net/RemoteCallDecl.h"

namespace platform::net {

const char* WireTypeName(WireType type) {
  switch (type) {
    case WireType::Int32:
      return "int";
    case WireType::String:
      return "string";
    case WireType::Bool:
      return "bool";
    case WireType::Float:
      return "float";
    case WireType::Bytes:
      return "bytes";
    case WireType::Dict:
      return "dictionary";
  }
  // Reached only when the value is none of the enumerators, which TypeOf's unchecked cast allows.
  return "?";
}

bool RemoteCallDecl::Accepts(std::span<const WireValue> values) const {
  // The counts are compared first because the loop indexes args by positions in values.
  if (values.size() != args.size())
    return false;
  for (size_t i = 0; i < values.size(); ++i)
    if (TypeOf(values[i]) != args[i])
      return false;
  return true;
}

std::string RemoteCallDecl::Signature() const {
  std::string out = "(";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i)
      out += ", ";
    out += WireTypeName(args[i]);
  }
  return out + ")";
}

}  // namespace platform::net
