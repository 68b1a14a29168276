/*
 * Keeps one of several kinds of payload as raw bytes next to a type tag, which alone decides how
 * the bytes are read, copied and destroyed. `Store` moves ownership into the bytes, `Load` makes
 * an independent copy from them, and `Destroy` ends what they own. A new kind of owning payload
 * therefore needs a line in both the copy constructor and the destructor.
 */
#include "zv/runtime/value.h"

#include <cstring>
#include <new>

static_assert(sizeof(Value) == 12);

// Every payload is a number or a single owning pointer, so it can be moved as bytes. That is how
// it gets between the unaligned place in the value and an aligned one where it can be used.

template <class T>
void Value::Store(Type type, T payload) noexcept {
  static_assert(sizeof(T) <= sizeof(payload_));
  alignas(T) std::byte aligned[sizeof(T)];
  new (aligned) T(std::move(payload));
  // The object in `aligned` is not destroyed, since the bytes in `payload_` now own what it owned.
  // `Store` does not release an earlier payload either, so it must not overwrite one that this
  // value owns.
  std::memcpy(payload_.data(), aligned, sizeof(T));
  type_ = type;
}

template <class T>
T Value::Load() const noexcept {
  alignas(T) std::byte aligned[sizeof(T)];
  std::memcpy(aligned, payload_.data(), sizeof(T));
  // Returns a copy made by T's copy constructor; the bytes in `payload_` keep their own ownership.
  return *std::launder(reinterpret_cast<const T*>(aligned));
}

template <class T>
void Value::Destroy() noexcept {
  alignas(T) std::byte aligned[sizeof(T)];
  std::memcpy(aligned, payload_.data(), sizeof(T));
  std::launder(reinterpret_cast<T*>(aligned))->~T();
}

template <class T>
T Value::Get(Type expected, const char* tag) const {
  if (type_ != expected) throw Error::WithInternalLayer("bad val type %d", tag, expected);
  return Load<T>();
}

Value::Value(std::uint32_t number) noexcept { Store(Type::kNumber, number); }
Value::Value(const BaseString& text) noexcept { Store(Type::kString, text); }
Value::Value(const Binary& bytes) noexcept { Store(Type::kBinary, bytes); }
Value::Value(FacePtr<BaseFace> object) noexcept { Store(Type::kObject, std::move(object)); }
Value::Value(Handle handle) noexcept { Store(Type::kHandle, handle); }

// The copied bytes own nothing yet, so for the owning types `Store` replaces them with a true
// copy. Handles stay plain bytes: both values name the same one, and the destructor does not close
// it.
Value::Value(const Value& other) noexcept : type_(other.type_), payload_(other.payload_) {
  if (type_ == Type::kString) Store(type_, other.Load<BaseString>());
  if (type_ == Type::kBinary) Store(type_, other.Load<Binary>());
  if (type_ == Type::kObject) Store(type_, other.Load<FacePtr<BaseFace>>());
}

// The parameter is already a copy, so self-assignment works, and its destructor releases the old
// payload.
Value& Value::operator=(Value other) noexcept {
  std::swap(type_, other.type_);
  std::swap(payload_, other.payload_);
  return *this;
}

Value::~Value() {
  if (type_ == Type::kString) Destroy<BaseString>();
  if (type_ == Type::kBinary) Destroy<Binary>();
  if (type_ == Type::kObject) Destroy<FacePtr<BaseFace>>();
}

std::uint32_t Value::GetNumber(const char* tag) const {
  return Get<std::uint32_t>(Type::kNumber, tag);
}

BaseString Value::GetString(const char* tag) const { return Get<BaseString>(Type::kString, tag); }

Binary Value::GetBinary(const char* tag) const { return Get<Binary>(Type::kBinary, tag); }

FacePtr<BaseFace> Value::GetFace(const char* tag) const {
  return Get<FacePtr<BaseFace>>(Type::kObject, tag);
}

Handle Value::GetHandle(const char* tag) const { return Get<Handle>(Type::kHandle, tag); }

// Yields the default of the new type, not a translation: the number 5 becomes an empty string if
// conversion is allowed, and throws if not. An empty value may become any type, and any value may
// become empty.
Value Value::ConvertTo(Type type, bool allow_conversion) const {
  if (type == type_) return *this;
  if (!empty() && type != Type::kEmpty && !allow_conversion) {
    throw Error::WithInternalLayer("val-conv2(%d,%d)", "remote", type_, type);
  }
  switch (type) {
    case Type::kNumber:
      return Value(0U);
    case Type::kString:
      return Value(BaseString());
    case Type::kBinary:
      return Value(Binary());
    case Type::kObject:
      return Value(FacePtr<BaseFace>());
    case Type::kHandle:
      return Value(Handle{});
    default:
      return {};
  }
}
