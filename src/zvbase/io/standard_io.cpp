#include "zv/io/standard_io.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "factories.h"
#include "zv/runtime/critical_section.h"
#include "zv/runtime/factory.h"

namespace System {
namespace {

using Io::Text::Sink;
using Io::Text::Source;

constexpr char kTag[] = "stdio";

/// `text_code` takes the thread's last-error value.
Error LastError(const char* text_code) {
  return Error::WithInternalLayer(text_code, kTag, GetLastError());
}

/// Calls `write`, which is `WriteFile` or `WriteConsoleW`, until it has taken all of `text`.
template <class Char, class Write>
void WriteAll(HANDLE handle, std::basic_string_view<Char> text, Write write,
              const char* text_code) {
  for (DWORD written = 0; !text.empty(); text.remove_prefix(written)) {
    if (!write(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
      throw LastError(text_code);
    }
    // A full pipe that does not wait succeeds with nothing, and may do so for ever.
    if (written == 0) throw Error::WithInternalLayer(text_code, kTag, ERROR_WRITE_FAULT);
  }
}

/// How many of the ANSI bytes remain when an incomplete character at their end is left out.
std::size_t CompleteAnsiLength(std::string_view bytes) {
  if (GetACP() == CP_UTF8) return CompleteUtf8Length(bytes);
  // A trail byte can look like a lead byte, but what precedes a run of such bytes ends a character.
  std::size_t run = 0;
  while (run < bytes.size() && IsDBCSLeadByte(bytes[bytes.size() - run - 1])) ++run;
  return bytes.size() - run % 2;
}

class SourceOnConsole : public Faces<Source> {
 public:
  explicit SourceOnConsole(HANDLE handle) : handle_(handle) {}

  bool IsEnd() override { return ended_; }

  BaseString Read() override {
    constexpr DWORD kMostPerRead = 2047;
    constexpr wchar_t kCtrlZ = 26;
    BaseString text;
    while (text.empty() && !ended_) {
      wchar_t buffer[kMostPerRead + 2];  // Some consoles write past what they were asked for.
      DWORD count = 0;
      if (!ReadConsoleW(handle_, buffer, kMostPerRead, &count, nullptr)) {
        throw LastError("rd-con(%d)");
      }
      const wchar_t* const end = std::find(buffer, buffer + count, kCtrlZ);
      ended_ = end != buffer + count;
      text = BaseString::FromRange(buffer, end);
    }
    return text;
  }

 private:
  const HANDLE handle_;
  bool ended_ = false;
};

class SinkOnConsole : public Faces<Sink> {
 public:
  explicit SinkOnConsole(HANDLE handle) : handle_(handle) {}

  void Write(const BaseString& text) override {
    WriteAll(handle_, text.view(), WriteConsoleW, "wr-con(%d)");
  }
  void Terminate() override {}

 private:
  const HANDLE handle_;
};

class SourceOnGenericHandle : public Faces<Source> {
 public:
  explicit SourceOnGenericHandle(HANDLE handle) : handle_(handle) {}

  bool IsEnd() override {
    Fill();
    return pending_.empty();
  }

  BaseString Read() override {
    Fill();
    return std::exchange(pending_, {});
  }

 private:
  /// Reads until there is text or the input has ended.
  void Fill() {
    constexpr DWORD kBlockSize = 0x4000;
    while (pending_.empty() && !ended_) {
      std::string bytes = incomplete_ + std::string(kBlockSize, '\0');
      DWORD count = 0;
      if (!ReadFile(handle_, &bytes[incomplete_.size()], kBlockSize, &count, nullptr) &&
          GetLastError() != ERROR_BROKEN_PIPE) {
        throw LastError("rd-stdin-redir(%d)");
      }
      bytes.resize(incomplete_.size() + count);
      // No text can hold a NUL, but the bytes around one are text all the same.
      std::erase(bytes, '\0');
      ended_ = count == 0;
      const std::size_t complete = ended_ ? bytes.size() : CompleteAnsiLength(bytes);
      incomplete_ = bytes.substr(complete);
      bytes.resize(complete);
      pending_ = BaseString::FromNarrow(bytes.c_str());
    }
  }

  const HANDLE handle_;
  std::string incomplete_;  // The start of a character whose rest comes with the next block.
  BaseString pending_;
  bool ended_ = false;
};

class SinkOnGenericHandle : public Faces<Sink> {
 public:
  explicit SinkOnGenericHandle(HANDLE handle) : handle_(handle) {}

  void Write(const BaseString& text) override {
    const NarrowString bytes = NarrowString::FromWide(text.c_str());
    WriteAll(handle_, bytes.view(), WriteFile, "wr-stdout-redir(%d)");
  }
  void Terminate() override {}

 private:
  const HANDLE handle_;
};

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode);
}

FacePtr<Source> WrapInputHandle(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE) throw LastError("in-hdl(%d)");
  if (!handle) return Make<Faces<Io::Text::NullSource>>();
  if (IsConsole(handle)) return Make<SourceOnConsole>(handle);
  return Make<SourceOnGenericHandle>(handle);
}

FacePtr<Sink> WrapOutputHandle(HANDLE handle) {
  if (handle == INVALID_HANDLE_VALUE) throw LastError("out-hdl(%d)");
  if (!handle) return Make<Faces<Io::Text::NullSink>>();
  if (IsConsole(handle)) return Make<SinkOnConsole>(handle);
  return Make<SinkOnGenericHandle>(handle);
}

class StandardIoImpl : public Faces<StandardIo> {
 public:
  FacePtr<Source> GetInput() override { return input_; }
  FacePtr<Sink> GetOutput(bool error) override { return error ? error_ : output_; }

 private:
  const FacePtr<Source> input_ = WrapInputHandle(GetStdHandle(STD_INPUT_HANDLE));
  const FacePtr<Sink> output_ = WrapOutputHandle(GetStdHandle(STD_OUTPUT_HANDLE));
  const FacePtr<Sink> error_ = WrapOutputHandle(GetStdHandle(STD_ERROR_HANDLE));
};

class StandardIoFactory : public Object::TableFactory<> {
 public:
  StandardIoFactory() {
    Offer<StandardIoImpl>(StandardIo::kClassId, [this] { return GetInstance(); });
  }

 private:
  FacePtr<StandardIo> GetInstance() {
    const std::lock_guard lock(mutex_);
    if (!instance_) instance_ = Make<StandardIoImpl>();
    return instance_;
  }

  CriticalSection mutex_;  // Guards instance_.
  // Kept until the module unloads: a new one would lose the input that this one has read ahead.
  FacePtr<StandardIo> instance_;
};

}  // namespace
}  // namespace System

FacePtr<BaseFace> Io::MakeStandardIoFactory() {
  return Object::MakeFactory<System::StandardIoFactory>();
}
