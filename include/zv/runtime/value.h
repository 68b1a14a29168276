#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "zv/runtime/base_string.h"
#include "zv/runtime/binary.h"
#include "zv/runtime/face_ptr.h"

/// A Windows handle or another pointer-size number, as it travels in a `Value`.
enum class Handle : std::uint64_t {};

/// Nothing, a number, a string, bytes, an object or a handle.
class Value {
 public:
  enum class Type : std::uint32_t { kEmpty, kNumber, kString, kBinary, kObject, kHandle };

  Value() noexcept = default;
  explicit Value(std::uint32_t number) noexcept;
  explicit Value(const BaseString& text) noexcept;
  explicit Value(const Binary& bytes) noexcept;
  explicit Value(FacePtr<BaseFace> object) noexcept;
  explicit Value(Handle handle) noexcept;
  Value(const Value& other) noexcept;
  Value(Value&& other) noexcept
      : type_(std::exchange(other.type_, Type::kEmpty)), payload_(other.payload_) {}
  /// The old payload is released last, when this value already holds the new one.
  Value& operator=(Value other) noexcept;
  ~Value();

  Type type() const noexcept { return type_; }
  bool empty() const noexcept { return type_ == Type::kEmpty; }

  void SetNumber(std::uint32_t number) noexcept { *this = Value(number); }
  void SetString(const BaseString& text) noexcept { *this = Value(text); }
  void SetBinary(const Binary& bytes) noexcept { *this = Value(bytes); }
  void SetObject(FacePtr<BaseFace> object) noexcept { *this = Value(std::move(object)); }
  void SetHandle(Handle handle) noexcept { *this = Value(handle); }

  // For a value of another type these throw "bad val type %d" with the expected type, under the
  // reading component's `tag`.
  std::uint32_t GetNumber(const char* tag) const;
  BaseString GetString(const char* tag) const;
  Binary GetBinary(const char* tag) const;
  FacePtr<BaseFace> GetFace(const char* tag = "remote") const;
  Handle GetHandle(const char* tag) const;

  /// This value if it has that type, else the type's default. Giving up a payload for the default
  /// of another type throws "val-conv2(%d,%d)" unless `allow_conversion`.
  Value ConvertTo(Type type, bool allow_conversion) const;

  /// Negative, zero or positive: by type, then by payload; objects by identity.
  ZV_INFRA int Compare(const Value& other) const;
  bool operator==(const Value& other) const { return Compare(other) == 0; }
  std::strong_ordering operator<=>(const Value& other) const { return Compare(other) <=> 0; }

  /// Writes the payload, after the caller has written the type. An object throws.
  ZV_INFRA void SerializeDataTo(WriteArchive& archive) const;
  /// Reads a payload of that type. An object or an unknown type is `ErrorCode::kMalformed`.
  ZV_INFRA void DeserializeDataFrom(ReadArchive& archive, Type type);

 private:
  template <class T>
  void Store(Type type, T payload) noexcept;
  template <class T>
  T Load() const noexcept;
  template <class T>
  T Get(Type expected, const char* tag) const;
  template <class T>
  void Destroy() noexcept;

  Type type_ = Type::kEmpty;
  std::array<std::byte, 8> payload_{};  // Follows the type without padding, so it is unaligned.
};
