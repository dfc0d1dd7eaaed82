#include "platform/net/RelayProtocol.h"

#include "platform/net/RoomCodec.h"
#include "platform/net/WireReader.h"

namespace platform::net {
namespace {

// Lengths and sequence numbers use the same LEB128 form as the room codec; the protocol version
// is two bytes, low first.
class FrameWriter {
 public:
  explicit FrameWriter(Bytes& out) : out_(out) {}
  void operator()(uint16_t v) {
    out_.push_back(static_cast<uint8_t>(v & 0xFF));
    out_.push_back(static_cast<uint8_t>(v >> 8));
  }
  void operator()(uint64_t v) { AppendVarint(v, out_); }
  void operator()(const std::string& s) {
    AppendVarint(static_cast<uint32_t>(s.size()), out_);
    out_.insert(out_.end(), s.begin(), s.end());
  }

 private:
  Bytes& out_;
};

class FrameReader : public WireReader {
 public:
  using WireReader::WireReader;
  void operator()(uint16_t& v) { v = Fixed16(); }
  void operator()(uint64_t& v) { v = Varint64("sequence number out of range"); }
  void operator()(std::string& s) {
    auto bytes = Span(Length());
    s.assign(bytes.begin(), bytes.end());
  }
};

// The fields of each frame body in wire order, shared by the writer and the reader so the two
// can never disagree.
template <class A>
void Fields(A& a, RelayHello& m) {
  a(m.version);
}
template <class A>
void Fields(A& a, RelayWelcome& m) {
  a(m.version);
  // Older devices read the version and nothing after it.
  if (m.version >= kRelayResumeVersion)
    a(m.token);
}
template <class A>
void Fields(A& a, RelayResume& m) {
  a(m.token), a(m.lastReceived);
}
template <class A>
void Fields(A& a, RelayResumed& m) {
  a(m.token), a(m.lastReceived), a(m.replaying);
}
template <class A>
void Fields(A& a, RelayNotResumed& m) {
  a(m.reason);
}
template <class A>
void Fields(A& a, RelayClaim& m) {
  a(m.room), a(m.revision);
}
template <class A>
void Fields(A& a, RelayRefusal& m) {
  a(m.reason);
}
template <class A>
void Fields(A& a, RelayRedirect& m) {
  a(m.url), a(m.room);
}
template <class A>
void Fields(A& a, RelaySequence& m) {
  a(m.first), a(m.ack);
}

// What a well-formed body also has to be, past its fields' own forms.
void Check(FrameReader&, const RelayHello&) {}
void Check(FrameReader& r, const RelayWelcome& m) {
  if (r.ok() && m.version >= kRelayResumeVersion && m.token.size() < kRelayResumeTokenBytes)
    r.Fail("resume token too short");
}
void Check(FrameReader&, const RelayResume&) {}
void Check(FrameReader& r, const RelayResumed& m) {
  if (r.ok() && m.token.size() < kRelayResumeTokenBytes)
    r.Fail("resume token too short");
}
void Check(FrameReader&, const RelayNotResumed&) {}
void Check(FrameReader& r, const RelayClaim& m) {
  if (r.ok() && m.revision == 0)
    r.Fail("a claim revision is never 0");
}
void Check(FrameReader&, const RelayRefusal&) {}
void Check(FrameReader&, const RelayRedirect&) {}

template <class Frame>
void WriteFields(const Frame& m, Bytes& out) {
  FrameWriter w(out);
  // The writer only reads; Fields takes a mutable reference so one list serves both sides.
  Fields(w, const_cast<Frame&>(m));
}

template <class Frame>
Bytes EncodeFrame(RelayFrameKind kind, const Frame& m) {
  Bytes out{static_cast<uint8_t>(kind)};
  WriteFields(m, out);
  return out;
}

// Reads the kind byte, lets `body` read the rest, and insists on nothing left over.
template <class Body>
bool DecodeFrame(std::span<const uint8_t> frame, RelayFrameKind kind, std::string* error,
                 Body&& body) {
  FrameReader r(frame);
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

// A frame of a single body. Every field of `out` is written, also when the frame is refused;
// one the body does not carry (an old welcome's token) is left empty.
template <class Frame>
bool DecodeBody(std::span<const uint8_t> frame, RelayFrameKind kind, Frame& out,
                std::string* error) {
  return DecodeFrame(frame, kind, error, [&](FrameReader& r) {
    out = Frame{};
    Fields(r, out);
    Check(r, out);
  });
}

}  // namespace

Bytes RelayProtocol::Encode(const RelayHello& m) {
  return EncodeFrame(RelayFrameKind::Hello, m);
}
Bytes RelayProtocol::Encode(const RelayWelcome& m) {
  return EncodeFrame(RelayFrameKind::Welcome, m);
}
Bytes RelayProtocol::Encode(const RelayResume& m) {
  return EncodeFrame(RelayFrameKind::Resume, m);
}
Bytes RelayProtocol::Encode(const RelayResumed& m) {
  return EncodeFrame(RelayFrameKind::Resumed, m);
}
Bytes RelayProtocol::Encode(const RelayNotResumed& m) {
  return EncodeFrame(RelayFrameKind::NotResumed, m);
}
Bytes RelayProtocol::Encode(const RelayClaim& m) {
  return EncodeFrame(RelayFrameKind::Claim, m);
}
Bytes RelayProtocol::Encode(const RelayRefusal& m) {
  return EncodeFrame(RelayFrameKind::Refusal, m);
}
Bytes RelayProtocol::Encode(const RelayRedirect& m) {
  return EncodeFrame(RelayFrameKind::Redirect, m);
}

void RelayProtocol::BeginMessages(Bytes& out) {
  out.push_back(static_cast<uint8_t>(RelayFrameKind::Messages));
}

void RelayProtocol::BeginSequenced(const RelaySequence& head, Bytes& out) {
  out.push_back(static_cast<uint8_t>(RelayFrameKind::Sequenced));
  WriteFields(head, out);
}

void RelayProtocol::AppendEncoded(std::span<const uint8_t> encoded, Bytes& out) {
  AppendVarint(static_cast<uint32_t>(encoded.size()), out);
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
  return DecodeBody(frame, RelayFrameKind::Hello, out, error);
}
bool RelayProtocol::Decode(std::span<const uint8_t> frame, RelayWelcome& out, std::string* error) {
  return DecodeBody(frame, RelayFrameKind::Welcome, out, error);
}
bool RelayProtocol::Decode(std::span<const uint8_t> frame, RelayResume& out, std::string* error) {
  return DecodeBody(frame, RelayFrameKind::Resume, out, error);
}
bool RelayProtocol::Decode(std::span<const uint8_t> frame, RelayResumed& out, std::string* error) {
  return DecodeBody(frame, RelayFrameKind::Resumed, out, error);
}
bool RelayProtocol::Decode(std::span<const uint8_t> frame, RelayNotResumed& out,
                           std::string* error) {
  return DecodeBody(frame, RelayFrameKind::NotResumed, out, error);
}
bool RelayProtocol::Decode(std::span<const uint8_t> frame, RelayClaim& out, std::string* error) {
  return DecodeBody(frame, RelayFrameKind::Claim, out, error);
}
bool RelayProtocol::Decode(std::span<const uint8_t> frame, RelayRefusal& out, std::string* error) {
  return DecodeBody(frame, RelayFrameKind::Refusal, out, error);
}
bool RelayProtocol::Decode(std::span<const uint8_t> frame, RelayRedirect& out, std::string* error) {
  return DecodeBody(frame, RelayFrameKind::Redirect, out, error);
}

namespace {
void ReadParts(FrameReader& r, std::vector<std::span<const uint8_t>>& out) {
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
  const bool ok = DecodeFrame(frame, RelayFrameKind::Sequenced, error, [&](FrameReader& r) {
    Fields(r, head);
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
  const bool ok = DecodeFrame(frame, RelayFrameKind::Messages, error,
                              [&](FrameReader& r) { ReadParts(r, out); });
  if (!ok)
    out.clear();
  return ok;
}

}  // namespace platform::net
