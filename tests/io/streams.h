#pragma once

// Streams whose behaviour a test writes down, and which remember how they were used.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "support/test.h"
#include "zv/io/memory.h"

namespace test {

using Pieces = std::vector<std::string>;

/// The code of the `Error` that these streams throw where a test asks for one.
inline constexpr std::uint32_t kInjected = 0xE7219999;

/// Gives its pieces one by one, and then nothing. The piece "!" throws instead, once.
struct ScriptedSource : Faces<Io::Source> {
  explicit ScriptedSource(const Pieces& texts) {
    for (const std::string& text : texts) pieces.push_back(Bytes(text));
  }
  /// Gives `content` in pieces of `size` bytes, and never throws.
  ScriptedSource(const Binary& content, std::size_t size) : may_throw(false) {
    for (std::size_t at = 0; at < content.size(); at += size) {
      pieces.push_back(content.Slice(at, size));
    }
  }

  bool IsEnd() override { return announces_end && reads >= pieces.size(); }
  Binary Read() override {
    if (reads++ >= pieces.size()) return {};
    if (may_throw && pieces[reads - 1] == Bytes("!")) throw Error::WithLayer(kInjected);
    return pieces[reads - 1];
  }

  std::vector<Binary> pieces;
  std::size_t reads = 0;
  bool may_throw = true;
  bool announces_end = true;
};

inline FacePtr<ScriptedSource> SourceOf(const Pieces& pieces) {
  return Make<ScriptedSource>(pieces);
}

/// Notes each write, and "<end>" for `Terminate`.
struct RecordingSink : Faces<Io::Sink> {
  void Write(const Binary& data) override {
    if (writes_before_failure-- == 0) throw Error::WithLayer(kInjected);
    last = data;
    calls.push_back(Text(data));
  }
  void Terminate() override { calls.emplace_back("<end>"); }

  Pieces TakeCalls() { return std::exchange(calls, {}); }

  Pieces calls;
  Binary last;
  int writes_before_failure = -1;
};

/// An empty file with the given capabilities, whose every change throws `failure`.
struct RefusingFile : Faces<Io::File> {
  RefusingFile(std::uint32_t capabilities, const Error& failure)
      : capabilities(capabilities), failure(failure) {}

  std::uint32_t GetCapabilities() override { return capabilities; }
  std::uint64_t GetSize() override { return 0; }
  Binary Read(std::uint64_t, std::uint32_t) override { return {}; }
  void SetSize(std::uint64_t) override { throw failure; }
  void Write(std::uint64_t, const Binary&) override { throw failure; }
  void Flush() override { throw failure; }

  const std::uint32_t capabilities;
  const Error failure;
};

/// The pieces that `source` gives before its first empty one.
inline Pieces Drain(const FacePtr<Io::Source>& source) {
  Pieces pieces;
  for (Binary piece; !(piece = source->Read()).empty();) pieces.push_back(Text(piece));
  return pieces;
}

inline FacePtr<Io::File> MemoryFile(std::string_view content = {}) {
  auto file = Object::CreateObject<Io::File>(Io::Memory::kFileClassId);
  file->Write(0, Bytes(content));
  return file;
}

inline FacePtr<Io::File> WindowOn(const FacePtr<Io::File>& file, std::uint64_t offset,
                                  std::uint64_t length) {
  return Object::CreateObject<Io::Memory::FileFactory>()->CreateFileWindow(file, offset, length);
}

inline FacePtr<Io::File> FileOver(const FacePtr<Io::Source>& source) {
  return Object::CreateObject<Io::Memory::FileFactory>()->CreateFromSource(source);
}

inline std::string ContentOf(const FacePtr<Io::File>& file) {
  return Text(Io::Source::ReadAll(file->GetSource()));
}

}  // namespace test
