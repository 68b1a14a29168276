#pragma once

// A peer of the named-pipe ports whose bytes are written out by hand.

#include <string_view>

#include "net/fixtures.h"

namespace test {

inline constexpr std::size_t kHeaderSize = 524;
inline constexpr std::size_t kNameSize = 520;

inline Binary NameField(std::wstring_view name) {
  Binary field(name.data(), name.size() * sizeof(wchar_t));
  field.SetSize(kNameSize);
  return field;
}

inline Binary Frame(const Binary& payload, std::wstring_view desktop = {}) {
  return Wire(payload.size()) + NameField(desktop) + payload;
}

/// The fields that both sides send.
struct Hello {
  Binary Bytes() const {
    return Hex("1013485b") + Wire(hello_version) + Wire(version) + Wire(process_id) +
           Hex("00000000") + Wire(held) + Wire(to_hold);
  }

  /// With the two handles of a hello that has been received.
  Hello WithMutexesOf(const Binary& frame) const {
    Hello hello = *this;
    frame.CopyTo(&hello.held, sizeof(HANDLE), kHeaderSize + 20);
    frame.CopyTo(&hello.to_hold, sizeof(HANDLE), kHeaderSize + 28);
    return hello;
  }

  std::uint32_t hello_version = 2;
  std::uint32_t version = 1;
  std::uint32_t process_id = GetCurrentProcessId();
  HANDLE held = nullptr;
  HANDLE to_hold = nullptr;
};

class RawPipe {
 public:
  /// The client's end of the pipe of the port with that address.
  static RawPipe Open(const BaseString& name) {
    EXPECT_TRUE(WaitNamedPipeW(PathOf(name).c_str(), kDeadlineMilliseconds));
    return RawPipe(CreateFileW(PathOf(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, {}));
  }

  /// A server's end, not yet connected.
  static RawPipe Create(const BaseString& name) {
    return RawPipe(CreateNamedPipeW(PathOf(name).c_str(), PIPE_ACCESS_DUPLEX, 0,
                                    PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr));
  }

  static BaseString PathOf(const BaseString& name) {
    return BaseString(L"\\\\.\\pipe\\infra-rpnp5-") + name;
  }

  HANDLE handle() const { return pipe_.get(); }

  bool TryWrite(const Binary& bytes) const {
    DWORD count = 0;
    return WriteFile(handle(), bytes.data(), bytes.size(), &count, nullptr);
  }
  void Write(const Binary& bytes) const { EXPECT_TRUE(TryWrite(bytes)); }

  /// Empty when the other end has closed.
  Binary ReadFrame() const {
    const Binary header = Read(kHeaderSize);
    std::uint32_t length = 0;
    if (!header.empty()) header.CopyTo(&length, sizeof(length));
    return header + Read(length);
  }

 private:
  explicit RawPipe(HANDLE pipe) : pipe_(pipe) {
    if (!pipe_) throw Error::FromLastError();
  }

  Binary Read(std::size_t size) const {
    Binary bytes;
    std::uint8_t* const data = bytes.CtorPrepareWriting(size);
    for (DWORD done = 0, count = 0; done < size; done += count) {
      if (!ReadFile(handle(), data + done, size - done, &count, nullptr)) return {};
    }
    return bytes;
  }

  KernelHandle pipe_;
};

}  // namespace test
