#include "platform/net/RelayProtocol.h"

#include "platform/net/RoomCodec.h"

namespace platform::net {
namespace {

// Lengths use the same LEB128 form as the room codec.
void PutLength(size_t n, Bytes& out) {
  uint32_t v = static_cast<uint32_t>(n);
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}

void PutU64(uint64_t v, Bytes& out) {
  while (v >= 0x80) {
    out.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<uint8_t>(v));
}

void PutString(const std::string& s, Bytes& out) {
  PutLength(s.size(), out);
  out.insert(out.end(), s.begin(), s.end());
}

class Reader {
 public:
  explicit Reader(std::span<const uint8_t> in) : in_(in) {}
  bool ok() const { return ok_; }
  bool AtEnd() const { return pos_ == in_.size(); }
  const char* error() const { return error_; }
  void Fail(const char* why) {
    if (ok_)
      error_ = why;
    ok_ = false;
  }
  uint8_t Byte() {
    if (!ok_ || pos_ >= in_.size()) {
      Fail("frame ends early");
      return 0;
    }
    return in_[pos_++];
  }
  uint16_t U16() {
    const uint16_t lo = Byte();
    const uint16_t hi = Byte();
    return static_cast<uint16_t>(lo | (hi << 8));
  }
  size_t Length() {
    uint32_t v = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      const uint8_t b = Byte();
      if (!ok_)
        return 0;
      if (shift == 28 && (b & 0xF0) != 0)
        break;
      v |= static_cast<uint32_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0) {
        if (v > in_.size() - pos_) {
          Fail("length exceeds the frame");
          return 0;
        }
        return v;
      }
    }
    Fail("length out of range");
    return 0;
  }
  uint64_t U64() {
    uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      const uint8_t b = Byte();
      if (!ok_)
        return 0;
      if (shift == 63 && (b & 0x7E) != 0)
        break;
      v |= static_cast<uint64_t>(b & 0x7F) << shift;
      if ((b & 0x80) == 0)
        return v;
    }
    Fail("sequence number out of range");
    return 0;
  }
  std::span<const uint8_t> Span(size_t n) {
    if (!ok_)
      return {};
    auto s = in_.subspan(pos_, n);  // Length() already checked n against what is left
    pos_ += n;
    return s;
  }
  std::string String() {
    auto s = Span(Length());
    return std::string(s.begin(), s.end());
  }

 private:
  std::span<const uint8_t> in_;
  size_t pos_ = 0;
  bool ok_ = true;
  const char* error_ = "";
};

Bytes Start(RelayFrameKind kind) {
  return Bytes{static_cast<uint8_t>(kind)};
}

void PutU16(uint16_t v, Bytes& out) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// Reads the kind byte, lets `body` read the rest, and insists on nothing left over.
template <class Body>
bool DecodeFrame(std::span<const uint8_t> frame, RelayFrameKind kind, std::string* error,
                 Body&& body) {
  Reader r(frame);
  if (r.Byte() != static_cast<uint8_t>(kind)) {
    if (error)
      *error = "unexpected frame kind";
    return false;
  }
  body(r);
  if (r.ok() && !r.AtEnd())
    r.Fail("trailing bytes after the frame");
  if (!r.ok() && error)
    *error = r.error();
  return r.ok();
}

}  // namespace

Bytes RelayProtocol::Encode(const RelayHello& m) {
  Bytes out = Start(RelayFrameKind::Hello);
  PutU16(m.version, out);
  return out;
}
Bytes RelayProtocol::Encode(const RelayWelcome& m) {
  Bytes out = Start(RelayFrameKind::Welcome);
  PutU16(m.version, out);
  // Older devices read the version and nothing after it.
  if (m.version >= kRelayResumeVersion)
    PutString(m.token, out);
  return out;
}
Bytes RelayProtocol::Encode(const RelayResume& m) {
  Bytes out = Start(RelayFrameKind::Resume);
  PutString(m.token, out);
  PutU64(m.lastReceived, out);
  return out;
}
Bytes RelayProtocol::Encode(const RelayResumed& m) {
  Bytes out = Start(RelayFrameKind::Resumed);
  PutString(m.token, out);
  PutU64(m.lastReceived, out);
  PutU64(m.replaying, out);
  return out;
}
Bytes RelayProtocol::Encode(const RelayNotResumed& m) {
  Bytes out = Start(RelayFrameKind::NotResumed);
  PutString(m.reason, out);
  return out;
}
Bytes RelayProtocol::Encode(const RelayClaim& m) {
  Bytes out = Start(RelayFrameKind::Claim);
  PutString(m.room, out);
  PutU64(m.revision, out);
  return out;
}
Bytes RelayProtocol::Encode(const RelayRefusal& m) {
  Bytes out = Start(RelayFrameKind::Refusal);
  PutString(m.reason, out);
  return out;
}
Bytes RelayProtocol::Encode(const RelayRedirect& m) {
  Bytes out = Start(RelayFrameKind::Redirect);
  PutString(m.url, out);
  PutString(m.room, out);
  return out;
}

void RelayProtocol::BeginMessages(Bytes& out) {
  out.push_back(static_cast<uint8_t>(RelayFrameKind::Messages));
}

void RelayProtocol::BeginSequenced(const RelaySequence& head, Bytes& out) {
  out.push_back(static_cast<uint8_t>(RelayFrameKind::Sequenced));
  PutU64(head.first, out);
  PutU64(head.ack, out);
}

void RelayProtocol::AppendEncoded(std::span<const uint8_t> encoded, Bytes& out) {
  PutLength(encoded.size(), out);
  out.insert(out.end(), encoded.begin(), encoded.end());
}

namespace {
template <class Message>
void AppendOne(const Message& m, Bytes& out) {
  // Encoded in place after room for a one-byte length; moved along if the length needs more.
  const size_t at = out.size();
  out.push_back(0);
  RoomCodec::Encode(m, out);
  const size_t n = out.size() - at - 1;
  if (n < 0x80) {
    out[at] = static_cast<uint8_t>(n);
    return;
  }
  Bytes body(out.begin() + static_cast<std::ptrdiff_t>(at) + 1, out.end());
  out.resize(at);
  RelayProtocol::AppendEncoded(body, out);
}
}  // namespace

void RelayProtocol::AppendMessage(const ClientMessage& m, Bytes& out) {
  AppendOne(m, out);
}
void RelayProtocol::AppendMessage(const ServiceMessage& m, Bytes& out) {
  AppendOne(m, out);
}

uint8_t RelayProtocol::KindOf(std::span<const uint8_t> frame) {
  return frame.empty() ? 0 : frame[0];
}

bool RelayProtocol::Decode(std::span<const uint8_t> frame, RelayHello& out, std::string* error) {
  return DecodeFrame(frame, RelayFrameKind::Hello, error,
                     [&](Reader& r) { out.version = r.U16(); });
}
bool RelayProtocol::Decode(std::span<const uint8_t> frame, RelayWelcome& out, std::string* error) {
  return DecodeFrame(frame, RelayFrameKind::Welcome, error, [&](Reader& r) {
    out.version = r.U16();
    out.token.clear();
    if (r.ok() && out.version >= kRelayResumeVersion) {
      out.token = r.String();
      if (r.ok() && out.token.size() < kRelayResumeTokenBytes)
        r.Fail("resume token too short");
    }
  });
}
bool RelayProtocol::Decode(std::span<const uint8_t> frame, RelayResume& out, std::string* error) {
  return DecodeFrame(frame, RelayFrameKind::Resume, error, [&](Reader& r) {
    out.token = r.String();
    out.lastReceived = r.U64();
  });
}
bool RelayProtocol::Decode(std::span<const uint8_t> frame, RelayResumed& out, std::string* error) {
  return DecodeFrame(frame, RelayFrameKind::Resumed, error, [&](Reader& r) {
    out.token = r.String();
    out.lastReceived = r.U64();
    out.replaying = r.U64();
    if (r.ok() && out.token.size() < kRelayResumeTokenBytes)
      r.Fail("resume token too short");
  });
}
bool RelayProtocol::Decode(std::span<const uint8_t> frame, RelayNotResumed& out,
                           std::string* error) {
  return DecodeFrame(frame, RelayFrameKind::NotResumed, error,
                     [&](Reader& r) { out.reason = r.String(); });
}
bool RelayProtocol::Decode(std::span<const uint8_t> frame, RelayClaim& out, std::string* error) {
  return DecodeFrame(frame, RelayFrameKind::Claim, error, [&](Reader& r) {
    out.room = r.String();
    out.revision = r.U64();
    if (r.ok() && out.revision == 0)
      r.Fail("a claim revision is never 0");
  });
}
bool RelayProtocol::Decode(std::span<const uint8_t> frame, RelayRefusal& out, std::string* error) {
  return DecodeFrame(frame, RelayFrameKind::Refusal, error,
                     [&](Reader& r) { out.reason = r.String(); });
}
bool RelayProtocol::Decode(std::span<const uint8_t> frame, RelayRedirect& out, std::string* error) {
  return DecodeFrame(frame, RelayFrameKind::Redirect, error, [&](Reader& r) {
    out.url = r.String();
    out.room = r.String();
  });
}

namespace {
void ReadParts(Reader& r, std::vector<std::span<const uint8_t>>& out) {
  while (r.ok() && !r.AtEnd()) {
    const size_t n = r.Length();
    if (r.ok() && n == 0)
      r.Fail("empty room message");
    auto part = r.Span(n);
    if (r.ok())
      out.push_back(part);
  }
}
}  // namespace

bool RelayProtocol::SplitSequenced(std::span<const uint8_t> frame, RelaySequence& head,
                                   std::vector<std::span<const uint8_t>>& out, std::string* error) {
  out.clear();
  const bool ok = DecodeFrame(frame, RelayFrameKind::Sequenced, error, [&](Reader& r) {
    head.first = r.U64();
    head.ack = r.U64();
    ReadParts(r, out);
    // Numbers start at 1 and the last one must still be a number.
    if (r.ok() && (head.first == 0 || head.first > UINT64_MAX - out.size()))
      r.Fail("sequence number out of range");
  });
  if (!ok)
    out.clear();
  return ok;
}

bool RelayProtocol::SplitMessages(std::span<const uint8_t> frame,
                                  std::vector<std::span<const uint8_t>>& out, std::string* error) {
  out.clear();
  const bool ok = DecodeFrame(frame, RelayFrameKind::Messages, error, [&](Reader& r) {
    while (r.ok() && !r.AtEnd()) {
      const size_t n = r.Length();
      if (r.ok() && n == 0)
        r.Fail("empty room message");
      auto part = r.Span(n);
      if (r.ok())
        out.push_back(part);
    }
  });
  if (!ok)
    out.clear();
  return ok;
}

}  // namespace platform::net
