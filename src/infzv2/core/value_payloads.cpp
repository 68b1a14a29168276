#include <compare>
#include <functional>

#include "zv/runtime/archive.h"
#include "zv/runtime/value.h"

namespace {

constexpr char kTag[] = "value";

std::strong_ordering Order(const Value& a, const Value& b) {
  if (a.type() != b.type()) return a.type() <=> b.type();
  switch (a.type()) {
    case Value::Type::kNumber:
      return a.GetNumber(kTag) <=> b.GetNumber(kTag);
    case Value::Type::kString:
      return a.GetString(kTag) <=> b.GetString(kTag);
    case Value::Type::kBinary:
      return a.GetBinary(kTag) <=> b.GetBinary(kTag);
    case Value::Type::kObject:
      return std::compare_three_way()(IdentityOf(a.GetFace()), IdentityOf(b.GetFace()));
    case Value::Type::kHandle:
      return a.GetHandle(kTag) <=> b.GetHandle(kTag);
    default:
      return std::strong_ordering::equal;
  }
}

}  // namespace

int Value::Compare(const Value& other) const {
  const std::strong_ordering order = Order(*this, other);
  return std::is_gt(order) - std::is_lt(order);
}

void Value::SerializeDataTo(WriteArchive& archive) const {
  switch (type_) {
    case Type::kEmpty:
      return;
    case Type::kNumber:
      return archive.WriteUInt32(GetNumber(kTag));
    case Type::kString:
      return archive.WriteString(GetString(kTag));
    case Type::kBinary:
      return archive.WriteBinary(GetBinary(kTag));
    case Type::kHandle:
      return archive.WriteUInt64(static_cast<std::uint64_t>(GetHandle(kTag)));
    default:
      throw Error::WithInternalLayer("val-serialize(%d)", kTag, type_);
  }
}

void Value::DeserializeDataFrom(ReadArchive& archive, Type type) {
  switch (type) {
    case Type::kEmpty:
      *this = {};
      return;
    case Type::kNumber:
      return SetNumber(archive.ReadUInt32());
    case Type::kString:
      return SetString(archive.ReadString());
    case Type::kBinary:
      return SetBinary(archive.ReadBinary());
    case Type::kHandle:
      return SetHandle(Handle{archive.ReadUInt64()});
    default:
      throw Error::WithLayer(ErrorCode::kMalformed);
  }
}
