#pragma once

// The value schema of one bot command parameter, read from the JSON the
// engine carries with each parameter.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace morvane {

enum class ParamSchemaKind : std::int32_t { primitive = 0, array = 1, literal = 2, union_of = 3, unsupported = 4 };

enum class ParamPrimitiveType : std::int32_t {
  string = 0,
  integer = 1,
  boolean = 2,
  user_id = 3,
  server_name = 4,
  room_alias = 5,
  room_id = 6,
  event_id = 7,
};

struct ParamSchema {
  ParamSchemaKind kind = ParamSchemaKind::unsupported;
  // For `primitive`.
  ParamPrimitiveType primitive = ParamPrimitiveType::string;
  // For `array`: the element schema; may be null.
  std::shared_ptr<ParamSchema> items;
  // For `union_of`, in order.
  std::vector<ParamSchema> variants;
  // For `literal`: the expected value as compact JSON.
  std::string literal_value;
  // For `literal`: string, integer or boolean.
  ParamPrimitiveType literal_type = ParamPrimitiveType::string;
};

// A value that is not an object, or names no known schema type, is
// `unsupported`. A key of the wrong JSON type throws nlohmann::json's type
// error; callers that must not fail catch it.
ParamSchema parse_param_schema(const nlohmann::json& value);

}  // namespace morvane
