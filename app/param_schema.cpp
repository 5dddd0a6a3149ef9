#include "app/param_schema.hpp"

#include <optional>
#include <string_view>

namespace morvane {

namespace {

// Schemas come from other users' bots; nesting this deep is never a real
// command and would only eat the callback thread's stack.
constexpr int kMaxDepth = 32;

std::string read_string(const nlohmann::json& obj, const char* key) {
  const auto it = obj.find(key);
  if (it == obj.end()) return {};
  return it->get<std::string>();  // throws on a non-string, as intended
}

std::optional<ParamPrimitiveType> primitive_named(std::string_view name) {
  if (name == "string") return ParamPrimitiveType::string;
  if (name == "integer") return ParamPrimitiveType::integer;
  if (name == "boolean") return ParamPrimitiveType::boolean;
  if (name == "user_id") return ParamPrimitiveType::user_id;
  if (name == "server_name") return ParamPrimitiveType::server_name;
  if (name == "room_alias") return ParamPrimitiveType::room_alias;
  if (name == "room_id") return ParamPrimitiveType::room_id;
  if (name == "event_id") return ParamPrimitiveType::event_id;
  return std::nullopt;
}

ParamSchema parse_at(const nlohmann::json& value, int depth) {
  ParamSchema s;
  if (!value.is_object() || depth > kMaxDepth) return s;
  const std::string type = read_string(value, "schema_type");
  if (type == "primitive" || type == "object") {
    if (const auto p = primitive_named(read_string(value, "type"))) {
      s.kind = ParamSchemaKind::primitive;
      s.primitive = *p;
    }
  } else if (type == "array") {
    const auto it = value.find("items");
    auto items = std::make_shared<ParamSchema>(it == value.end() ? ParamSchema{} : parse_at(*it, depth + 1));
    if (items->kind != ParamSchemaKind::unsupported) {
      s.kind = ParamSchemaKind::array;
      s.items = std::move(items);
    }
  } else if (type == "union") {
    s.kind = ParamSchemaKind::union_of;
    const auto it = value.find("variants");
    if (it != value.end() && it->is_array()) {
      for (const auto& v : *it) s.variants.push_back(parse_at(v, depth + 1));
    }
  } else if (type == "literal") {
    const auto lt = read_string(value, "literal_type");
    const auto it = value.find("value");
    const auto literal = it == value.end() ? std::string("null") : it->dump();
    if (lt == "string" || lt == "integer" || lt == "boolean") {
      s.kind = ParamSchemaKind::literal;
      s.literal_type = *primitive_named(lt);
      s.literal_value = literal;
    }
  }
  return s;
}

}  // namespace

ParamSchema parse_param_schema(const nlohmann::json& value) { return parse_at(value, 0); }

}  // namespace morvane
