#pragma once

#include "zv/runtime/base_face.h"
#include "zv/runtime/base_string.h"

namespace Io::Text {

/// Takes text in pieces of any size.
struct Sink : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Io::Text::Sink";

  virtual void Write(const BaseString& text) = 0;
  /// Writes out what is still held, then ends the stream.
  virtual void Terminate() = 0;
};

/// Gives text in pieces of the size that it chooses.
struct Source : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Io::Text::Source";

  /// True once the source has nothing more to give. It may wait for input to find out.
  virtual bool IsEnd() = 0;
  /// The next piece. An empty one means that nothing more will come.
  virtual BaseString Read() = 0;
};

/// A sink that drops its text; `Query<NullSink>` recognises one. It does not answer `Sink`'s id.
struct NullSink : Sink {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Io::Text::NullSink";

  void Write(const BaseString& /*text*/) override {}
  void Terminate() override {}
};

/// A source without text; `Query<NullSource>` recognises one. It does not answer `Source`'s id.
struct NullSource : Source {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Io::Text::NullSource";

  bool IsEnd() override { return true; }
  BaseString Read() override { return {}; }
};

}  // namespace Io::Text
