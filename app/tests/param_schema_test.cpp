#include <gtest/gtest.h>

#include <string>

#include "app/param_schema.hpp"

namespace morvane {
namespace {

ParamSchema parse(const char* text) { return parse_param_schema(nlohmann::json::parse(text)); }

TEST(ParamSchema, PrimitivesAndObjects) {
  const std::pair<const char*, ParamPrimitiveType> types[] = {
      {"string", ParamPrimitiveType::string},       {"integer", ParamPrimitiveType::integer},
      {"boolean", ParamPrimitiveType::boolean},     {"user_id", ParamPrimitiveType::user_id},
      {"server_name", ParamPrimitiveType::server_name}, {"room_alias", ParamPrimitiveType::room_alias},
      {"room_id", ParamPrimitiveType::room_id},     {"event_id", ParamPrimitiveType::event_id},
  };
  for (const auto& [name, type] : types) {
    for (const char* st : {"primitive", "object"}) {
      const auto s = parse_param_schema({{"schema_type", st}, {"type", name}});
      EXPECT_EQ(s.kind, ParamSchemaKind::primitive) << st << " " << name;
      EXPECT_EQ(s.primitive, type) << name;
    }
  }
  EXPECT_EQ(parse(R"({"schema_type":"primitive","type":"float"})").kind, ParamSchemaKind::unsupported);
  EXPECT_EQ(parse(R"({"schema_type":"primitive"})").kind, ParamSchemaKind::unsupported);
}

TEST(ParamSchema, ArraysUnionsAndLiterals) {
  const auto arr = parse(R"({"schema_type":"array","items":{"schema_type":"primitive","type":"user_id"}})");
  ASSERT_EQ(arr.kind, ParamSchemaKind::array);
  ASSERT_NE(arr.items, nullptr);
  EXPECT_EQ(arr.items->primitive, ParamPrimitiveType::user_id);
  EXPECT_EQ(parse(R"({"schema_type":"array"})").kind, ParamSchemaKind::unsupported);
  EXPECT_EQ(parse(R"({"schema_type":"array","items":{"schema_type":"nope"}})").kind, ParamSchemaKind::unsupported);

  const auto uni = parse(R"({"schema_type":"union","variants":[
      {"schema_type":"literal","value":"all","literal_type":"string"},
      {"schema_type":"primitive","type":"integer"}]})");
  ASSERT_EQ(uni.kind, ParamSchemaKind::union_of);
  ASSERT_EQ(uni.variants.size(), 2u);
  EXPECT_EQ(uni.variants[0].kind, ParamSchemaKind::literal);
  EXPECT_EQ(uni.variants[0].literal_value, "\"all\"");
  EXPECT_EQ(uni.variants[1].primitive, ParamPrimitiveType::integer);
  EXPECT_TRUE(parse(R"({"schema_type":"union","variants":{}})").variants.empty());
  EXPECT_EQ(parse(R"({"schema_type":"union"})").kind, ParamSchemaKind::union_of);

  const auto lit = parse(R"({"schema_type":"literal","value":"gr\u00fc\u00df","literal_type":"string"})");
  EXPECT_EQ(lit.literal_value, "\"gr\xC3\xBC\xC3\x9F\"");
  EXPECT_EQ(lit.literal_type, ParamPrimitiveType::string);
  const auto missing = parse(R"({"schema_type":"literal","literal_type":"integer"})");
  EXPECT_EQ(missing.kind, ParamSchemaKind::literal);
  EXPECT_EQ(missing.literal_value, "null");
  EXPECT_EQ(parse(R"({"schema_type":"literal","value":1,"literal_type":"user_id"})").kind,
            ParamSchemaKind::unsupported);
}

TEST(ParamSchema, UnknownShapesAreUnsupportedAndWrongTypesThrow) {
  for (const char* text : {"[]", "3", "null", "{}", R"({"schema_type":"map"})"}) {
    EXPECT_EQ(parse(text).kind, ParamSchemaKind::unsupported) << text;
  }
  EXPECT_THROW(parse(R"({"schema_type":5})"), nlohmann::json::type_error);
  EXPECT_THROW(parse(R"({"schema_type":"primitive","type":true})"), nlohmann::json::type_error);
}

TEST(ParamSchema, NestingBeyondAnyRealCommandIsUnsupported) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += R"({"schema_type":"array","items":)";
  text += R"({"schema_type":"primitive","type":"string"})";
  text += std::string(200, '}');
  EXPECT_EQ(parse(text.c_str()).kind, ParamSchemaKind::unsupported);
  // A few levels are fine.
  EXPECT_EQ(parse(R"({"schema_type":"array","items":{"schema_type":"array","items":
      {"schema_type":"primitive","type":"string"}}})").items->kind,
            ParamSchemaKind::array);
}

}  // namespace
}  // namespace morvane
