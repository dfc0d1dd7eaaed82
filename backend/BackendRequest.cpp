/*
 * Builds the HTTP requests the screens send and hands them to the device's client. The builders
 * only fill in a request value; nothing leaves the device until Send gets it. Form bodies and path
 * segments are escaped separately because the two formats allow different characters: a space is
 * "+" in a form but %20 in a path.
 */
#include "backend/BackendRequest.h"

#include "platform/engine/Device.h"
#include "platform/http/HttpService.h"

namespace backend {

using platform::http::HttpMethod;
using platform::http::HttpRequest;

namespace {

bool IsAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Takes an unsigned byte so that the shift gives an index from 0 to 15: 0xE0 becomes %E0 from
// kHex[14] and kHex[0].
void AppendEscaped(std::string& out, unsigned char c) {
  static const char* kHex = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

// Goes byte by byte, so a UTF-8 character of three bytes becomes three %XX groups. "&", "=" and
// "+" are escaped too; left alone, they would split a field or read back as a space.
void AppendFormComponent(std::string& out, std::string_view text) {
  for (unsigned char c : text) {
    if (IsAlnum(c) || c == '*' || c == '-' || c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      AppendEscaped(out, c);
    }
  }
}

}  // namespace

std::string BackendRequest::FormEncode(const std::vector<FormField>& fields) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i)
      out += '&';
    AppendFormComponent(out, fields[i].first);
    out += '=';
    AppendFormComponent(out, fields[i].second);
  }
  return out;
}

std::string BackendRequest::PathSegment(std::string_view value) {
  // True for "." and "..", false for "a.b", whose dot passes unchanged. ".." comes out as %2E%2E,
  // and an empty value stays empty.
  const bool onlyDots = !value.empty() && value.find_first_not_of('.') == std::string_view::npos;
  std::string out;
  for (unsigned char c : value) {
    const bool allowed =
        IsAlnum(c) ||
        std::string_view("-._~!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
    if (allowed && !(onlyDots && c == '.')) {
      out += static_cast<char>(c);
    } else {
      AppendEscaped(out, c);
    }
  }
  return out;
}

platform::http::HttpRequestHandle BackendRequest::Send(platform::Device& device,
                                                       HttpRequest request) {
  if (auto* client = platform::http::HttpService::Get(device))
    return client->Send(std::move(request));
  device.Log().Error("No HTTP client on this device");
  return {};
}

HttpRequest BackendRequest::FormPost(std::string url, const std::vector<FormField>& fields) {
  HttpRequest request;
  request.method = HttpMethod::Post;
  request.url = std::move(url);
  request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  request.body = FormEncode(fields);
  return request;
}

HttpRequest BackendRequest::JsonPost(std::string url, std::string jsonText) {
  HttpRequest request;
  request.method = HttpMethod::Post;
  request.url = std::move(url);
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = std::move(jsonText);
  return request;
}

HttpRequest BackendRequest::Get(std::string url, bool jsonContentType) {
  HttpRequest request;
  request.method = HttpMethod::Get;
  request.url = std::move(url);
  if (jsonContentType)
    request.headers.emplace_back("Content-Type", "application/json");
  return request;
}

HttpRequest BackendRequest::PhoneGet(const std::string& prefix, std::string_view phone,
                                     bool jsonContentType) {
  // The prefix goes in verbatim so that its slashes survive; a "/" inside the phone becomes %2F
  // and cannot start a new segment.
  return Get(prefix + PathSegment(phone), jsonContentType);
}

}  // namespace backend
