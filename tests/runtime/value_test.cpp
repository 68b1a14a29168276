#include "zv/runtime/value.h"

#include "support/test.h"
#include "zv/runtime/archive.h"

namespace test {
namespace {

using Type = Value::Type;

/// In ascending order.
std::vector<Value> Samples() {
  return {Value(),
          Value(1U),
          Value(0xFFFFFFFFU),
          Value(BaseString(L"a")),
          Value(BaseString(L"b")),
          Value(Bytes("a")),
          Value(Bytes("ab")),
          Value(Make<Token>()),
          Value(Handle{1}),
          Value(Handle{1ULL << 63})};
}

TEST(Value, ComparesAndAssignsAcrossAllTypes) {
  const std::vector<Value> samples = Samples();
  for (std::size_t i = 0; i < samples.size(); ++i) {
    for (std::size_t j = 0; j < samples.size(); ++j) {
      EXPECT_EQ(samples[i] <=> samples[j], i <=> j) << i << ' ' << j;
      Value value = samples[i];
      value = samples[j];
      const Value& same = value;
      value = same;
      EXPECT_EQ(value, samples[j]);
    }
  }
}

TEST(Value, HoldsItsObjectUntilItIsReplaced) {
  bool destroyed = false;
  Value value(Make<Token>([&] { destroyed = true; }));
  value.SetObject(value.GetFace());
  EXPECT_FALSE(destroyed);
  value.SetNumber(1);
  EXPECT_TRUE(destroyed);
}

TEST(Value, AWrongTypeIsAnErrorOrADefault) {
  const Value number(5U);
  const Error::Layer wrong_type = {0xE7210001, L"bad val type 2", L"mine"};
  EXPECT_EQ(ErrorOf([&] { number.GetString("mine"); }).layers(), std::vector{wrong_type});
  EXPECT_EQ(TagOf([&] { number.GetFace(); }), L"remote");

  EXPECT_EQ(TextCodeOf([&] { number.ConvertTo(Type::kString, false); }), L"val-conv2(1,2)");
  EXPECT_EQ(number.ConvertTo(Type::kNumber, false), number);
  EXPECT_EQ(number.ConvertTo(Type::kEmpty, false), Value());
  EXPECT_EQ(number.ConvertTo(Type::kHandle, true), Value(Handle{0}));
  EXPECT_EQ(Value().ConvertTo(Type::kBinary, false), Value(Binary()));
  EXPECT_FALSE(Value().ConvertTo(Type::kObject, false).GetFace());
}

TEST(Value, EveryPayloadButAnObjectTravelsThroughAnArchive) {
  for (const Value& value : Samples()) {
    WriteArchive written;
    if (value.type() == Type::kObject) {
      EXPECT_FALSE(ErrorOf([&] { value.SerializeDataTo(written); }).empty());
      continue;
    }
    value.SerializeDataTo(written);
    ReadArchive archive(written.GetBinary());
    Value received(9U);
    received.DeserializeDataFrom(archive, value.type());
    EXPECT_EQ(received, value);
  }
  for (const Type type : {Type::kBinary, Type::kObject, Type{6}}) {
    ReadArchive archive(Hex("1013485b ffffffff"));
    EXPECT_EQ(CodeOf([&] { Value().DeserializeDataFrom(archive, type); }), 0xE7210004);
  }
}

}  // namespace
}  // namespace test
