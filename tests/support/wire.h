/*
 * Builds messages field by field and exchanges them over a channel, so that a test can compare the
 * exact bytes. A `Wire` gathers its fields through chained calls, and `bytes()` puts the layout
 * word in front. `RawPeer` sends such bytes and gives the reply as hex. Padding is counted from
 * the first field, without the layout word, so the order of the calls decides where it falls.
 */
#pragma once

// Messages put together by hand, without the library's archives, and peers that speak them.

#include <algorithm>
#include <string>
#include <string_view>

#include "support/scenario.h"

namespace test {

enum Layout : std::uint32_t { kNative = 0x5B481310, kSwapped = 0x5B481311, kPacked = 0x5B481300 };
enum Kind : std::uint32_t { kReply, kErrorReply, kCreate, kAcquire, kCall, kRelease, kSetWeak };

inline constexpr std::uint32_t kEnglish = 1033;

class Wire {
 public:
  explicit Wire(Layout layout = kNative) : layout_(layout) {}
  /// With the header of version 2.
  Wire(Kind kind, std::uint32_t call_id, Layout layout = kNative) : layout_(layout) {
    U32(call_id).U32(kEnglish).U32(kind);
  }

  Wire& Byte(std::uint8_t value) { return Number(value); }
  Wire& U32(std::uint32_t value) { return Number(value); }
  Wire& U64(std::uint64_t value) { return Number(value); }
  // The length is in bytes and includes the terminator: "ab" gives 6, then 1200, four bytes of
  // text and two zeros. An empty text is a single zero. The text keeps its byte order even in a
  // swapped message.
  Wire& Str(std::wstring_view text) {
    if (text.empty()) return U32(0);
    U32(2 * text.size() + 2).U32(1200);
    fields_.append(reinterpret_cast<const char*>(text.data()), 2 * text.size()).append(2, '\0');
    return *this;
  }
  Wire& Ref(std::uint64_t id, std::wstring_view interface_id = Probe::kId) {
    return U64(id).Str(interface_id);
  }
  // The length is written before the padding and counts neither the padding nor the inner layout
  // word.
  Wire& Nested(const Wire& inner = Wire()) {
    U32(inner.fields_.size()).Align(8);
    fields_ += inner.fields_;
    return *this;
  }
  /// An error with one layer.
  Wire& Failure(std::uint32_t code) { return U32(1).U32(code).Str(L"").Str(L""); }
  Wire& Failure(std::wstring_view text_code) {
    return U32(1).U32(0xE7210001).Str(text_code).Str(L"remote");
  }

  Binary bytes() const { return Binary(&layout_, sizeof(layout_)) + Bytes(fields_); }

 private:
  void Align(std::size_t alignment) {
    while (layout_ != kPacked && fields_.size() % alignment != 0) fields_ += '\0';
  }

  template <class T>
  Wire& Number(T value) {
    // Padding comes first, so a `U64` after one `U32` starts at offset 8, and the reversal below
    // touches just the value.
    Align(sizeof(T));
    fields_.append(reinterpret_cast<const char*>(&value), sizeof(T));
    if (layout_ == kSwapped) std::reverse(fields_.end() - sizeof(T), fields_.end());
    return *this;
  }

  Layout layout_;
  std::string fields_;
};

/// One end of a channel, driven by the test.
struct RawPeer {
  static RawPeer Connect(std::uint32_t version = 2, const BaseString& port = memory::PortName()) {
    return {CreateClientPort(port)->Connect(version)};
  }

  static RawPeer Accept(const FacePtr<ServerPort>& port, std::uint32_t expected_version = 2) {
    RawPeer peer;
    BaseString client_name;
    std::uint32_t version = 0;
    port->Accept(peer.channel, client_name, version);
    EXPECT_EQ(version, expected_version);
    return peer;
  }

  std::string Receive() const {
    Binary message;
    channel->Receive(message);
    return ToHex(message);
  }
  std::string Exchange(const Binary& message) const {
    channel->Send(message);
    return Receive();
  }
  bool IsClosedAfter(const Binary& message) const {
    return TextCodeOf([&] { Exchange(message); }) == L"closed";
  }

  FacePtr<Channel> channel;
};

inline std::string ToHex(const Wire& wire) { return ToHex(wire.bytes()); }

}  // namespace test

#define EXPECT_ANSWER(peer, message, answer) \
  EXPECT_EQ((peer).Exchange((message).bytes()), ToHex(answer))
