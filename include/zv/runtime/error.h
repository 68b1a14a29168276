#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zv/runtime/base_string.h"
#include "zv/runtime/infra.h"
#include "zv/runtime/module.h"

class ReadArchive;
class WriteArchive;

/// The system's own numeric codes. A layer may also carry a Windows error code.
namespace ErrorCode {
/// Says what was being done when the layer before it failed.
inline constexpr std::uint32_t kContext = 0xE7210000;
/// Told apart by its text code.
inline constexpr std::uint32_t kInternal = 0xE7210001;
/// Not to be shown to the user.
inline constexpr std::uint32_t kSilent = 0xE7210002;
inline constexpr std::uint32_t kInterrupted = 0xE7210003;
/// Malformed data or request.
inline constexpr std::uint32_t kMalformed = 0xE7210004;
inline constexpr std::uint32_t kNotFound = 0xE7210005;
inline constexpr std::uint32_t kAccessRefused = 0xE7210006;
/// The peer closed the connection during the SSL handshake.
inline constexpr std::uint32_t kHandshakeClosed = 0xE7210007;
}  // namespace ErrorCode

/// The one exception type: a list of layers, the cause first. Copies share the layers until one of
/// them is changed. Every `Error` holds one count of its module's lock.
class Error {
 public:
  struct Layer {
    bool operator==(const Layer&) const = default;

    std::uint32_t code = 0;
    /// The text code of an internal layer, else a plain text that may be empty.
    BaseString text;
    /// The component that raised an internal layer; empty for a plain one.
    BaseString tag;
  };

  /// An error without layers.
  Error() noexcept;
  Error(const Error& other) noexcept;
  Error& operator=(const Error& other) noexcept;
  ~Error();

  /// An internal layer with `ErrorCode::kInternal`. The text code is formatted like printf from
  /// a narrow format whose %s takes a wide text or a `BaseString`.
  template <class... Args>
  static Error WithInternalLayer(const char* format, const char* tag, const Args&... args) {
    return WithInternalLayerCode(ErrorCode::kInternal, format, tag, args...);
  }
  template <class... Args>
  static Error WithInternalLayerCode(std::uint32_t code, const char* format, const char* tag,
                                     const Args&... args) {
    return WithInternalLayerList(code, format, tag, ToFormatArgument<wchar_t>(args)...);
  }
  /// A plain layer. The code alone usually tells the case.
  static Error WithLayer(std::uint32_t code, const BaseString& text = {}, bool append = true);
  /// A layer with a Windows error code and Windows' message for it, then `context` if there is one.
  static Error FromSystemError(std::uint32_t code, const BaseString& context = {});
  /// `FromSystemError` with the thread's last-error value.
  static Error FromLastError(const wchar_t* context = nullptr);
  /// `FromSystemError` with a Winsock code, or with the thread's last one for 0. A time-out is
  /// reported as `ERROR_TIMEOUT`.
  static Error FromSocketError(std::uint32_t code = 0);
  /// Inside a handler: the exception being handled, whatever its type.
  static Error FromCurrentException();

  ZV_INFRA void AddInternalErrorLayerV(const char* format, std::uint32_t code, const char* tag,
                                       std::va_list args);
  /// Adds a plain layer behind the others or, without `append`, before them.
  ZV_INFRA void AddLayer(std::uint32_t code, const BaseString& text, bool append = true);
  ZV_INFRA void Clear() noexcept;

  const std::vector<Layer>& layers() const noexcept;
  bool empty() const noexcept { return layers().empty(); }
  /// Whether any layer has the code.
  ZV_INFRA bool HasCode(std::uint32_t code) const noexcept;
  /// The index in `layers` of what a list of this error shows in `row`; false when there is none.
  ZV_INFRA bool TranslateIndex(std::size_t row, std::size_t& layer) const noexcept;
  /// An internal layer's text code, a plain layer's code in hexadecimal; empty past the end.
  ZV_INFRA BaseString GetTextCode(std::size_t row = 0) const;
  /// A sentence for people; empty past the end.
  ZV_INFRA BaseString GetDescription(std::size_t row = 0) const;
  /// The descriptions of all layers, split by line feeds.
  ZV_INFRA BaseString Format() const;

  friend ZV_INFRA WriteArchive& operator<<(WriteArchive& archive, const Error& error);
  /// Replaces the layers. Throws `ErrorCode::kMalformed`.
  friend ZV_INFRA ReadArchive& operator>>(ReadArchive& archive, Error& error);

 private:
  struct Body {
    std::atomic<std::uint32_t> count = 1;
    std::vector<Layer> layers;
  };

  static Error WithInternalLayerList(std::uint32_t code, const char* format, const char* tag, ...);
  /// Takes over the caller's count of `body`, and drops the old one.
  void SetBody(Body* body) noexcept;
  std::vector<Layer>& GetUnsharedLayers();

  Body* body_ = nullptr;
  LockRecord* lock_;
};
