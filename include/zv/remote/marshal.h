#pragma once

// How arguments and results travel. A host adds a type of its own by specialising `Marshal`.
// Reading throws `ErrorCode::kMalformed` for what is missing or makes no sense.

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "zv/runtime/archive.h"
#include "zv/runtime/value.h"

namespace Object::Remote {

template <class T>
struct Marshal;

template <class... Values>
void WriteValues([[maybe_unused]] CallWriteArchive& archive, const Values&... values) {
  (Marshal<Values>::Write(archive, values), ...);
}

template <class T>
T ReadValue(CallReadArchive& archive) {
  return Marshal<T>::Read(archive);
}

/// A parameter of this type travels to the object, and back again behind the result.
template <class Parameter>
concept InOut =
    std::is_lvalue_reference_v<Parameter> && !std::is_const_v<std::remove_reference_t<Parameter>>;

/// A type that travels as one field of the archive.
template <class T, auto kWrite, auto kRead>
struct MarshalField {
  static void Write(WriteArchive& archive, const T& value) { (archive.*kWrite)(value); }
  static T Read(ReadArchive& archive) { return static_cast<T>((archive.*kRead)()); }
};

template <class T, std::size_t kSize>
concept IntegerOfSize = std::is_integral_v<T> && sizeof(T) == kSize;

template <>
struct Marshal<bool> : MarshalField<bool, &WriteArchive::WriteBool, &ReadArchive::ReadBool> {};
template <IntegerOfSize<2> T>
struct Marshal<T> : MarshalField<T, &WriteArchive::WriteUInt16, &ReadArchive::ReadUInt16> {};
template <IntegerOfSize<4> T>
struct Marshal<T> : MarshalField<T, &WriteArchive::WriteUInt32, &ReadArchive::ReadUInt32> {};
template <IntegerOfSize<8> T>
struct Marshal<T> : MarshalField<T, &WriteArchive::WriteUInt64, &ReadArchive::ReadUInt64> {};
template <>
struct Marshal<BaseString>
    : MarshalField<BaseString, &WriteArchive::WriteString, &ReadArchive::ReadString> {};
template <>
struct Marshal<Binary>
    : MarshalField<Binary, &WriteArchive::WriteBinary, &ReadArchive::ReadBinary> {};

template <class T>
concept Enumeration = std::is_enum_v<T>;

/// As its underlying number; a `Handle` is one of these. The value is not checked.
template <Enumeration T>
struct Marshal<T> {
  using Number = std::underlying_type_t<T>;

  static void Write(CallWriteArchive& archive, T value) {
    WriteValues(archive, static_cast<Number>(value));
  }
  static T Read(CallReadArchive& archive) { return static_cast<T>(ReadValue<Number>(archive)); }
};

/// A window or another handle, as 64 bits. It is not duplicated for the peer.
template <>
struct Marshal<void*> {
  static void Write(CallWriteArchive& archive, void* handle) {
    archive.WriteUInt64(reinterpret_cast<std::uintptr_t>(handle));
  }
  static void* Read(CallReadArchive& archive) {
    return reinterpret_cast<void*>(archive.ReadUInt64());
  }
};

template <>
struct Marshal<Error> {
  static void Write(CallWriteArchive& archive, const Error& error) { archive << error; }
  static Error Read(CallReadArchive& archive) {
    Error error;
    archive >> error;
    return error;
  }
};

/// Beside the bytes, by reference. The peer gets a proxy, or its own object back; or null.
template <Interface T>
struct Marshal<FacePtr<T>> {
  static void Write(CallWriteArchive& archive, const FacePtr<T>& object) {
    archive.references.push_back({T::kId, object});
  }
  static FacePtr<T> Read(CallReadArchive& archive) {
    if (archive.references.empty() || archive.references.front().interface_id != T::kId) {
      throw Error::WithLayer(ErrorCode::kMalformed);
    }
    FacePtr<T> object = FromBaseFace<T>(std::move(archive.references.front().object));
    archive.references.pop_front();
    return object;
  }
};

/// Its type, then its payload.
template <>
struct Marshal<Value> {
  static void Write(CallWriteArchive& archive, const Value& value) {
    WriteValues(archive, value.type());
    if (value.type() == Value::Type::kObject) return WriteValues(archive, value.GetFace());
    value.SerializeDataTo(archive);
  }
  static Value Read(CallReadArchive& archive) {
    const auto type = ReadValue<Value::Type>(archive);
    if (type == Value::Type::kObject) return Value(ReadValue<FacePtr<BaseFace>>(archive));
    Value value;
    value.DeserializeDataFrom(archive, type);
    return value;
  }
};

/// Whether it is absent, then the value; an absent text leaves a 32-bit placeholder.
template <class T>
struct Marshal<std::optional<T>> {
  static constexpr bool kHasPlaceholder = std::is_same_v<T, BaseString>;

  static void Write(CallWriteArchive& archive, const std::optional<T>& value) {
    archive.WriteBool(!value);
    if (value) return WriteValues(archive, *value);
    if (kHasPlaceholder) archive.WriteUInt32(0);
  }
  static std::optional<T> Read(CallReadArchive& archive) {
    if (!archive.ReadBool()) return ReadValue<T>(archive);
    if (kHasPlaceholder) archive.ReadUInt32();
    return std::nullopt;
  }
};

/// Its 32-bit count, then its elements.
template <class T>
struct Marshal<std::vector<T>> {
  static void Write(CallWriteArchive& archive, const std::vector<T>& values) {
    archive.WriteUInt32(static_cast<std::uint32_t>(values.size()));
    for (const T& value : values) WriteValues(archive, value);
  }
  static std::vector<T> Read(CallReadArchive& archive) {
    std::vector<T> values;  // Not reserved: the count is only the peer's claim.
    for (std::uint32_t count = archive.ReadUInt32(); count > 0; --count) {
      values.push_back(ReadValue<T>(archive));
    }
    return values;
  }
};

}  // namespace Object::Remote
