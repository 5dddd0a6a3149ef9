#include "client/bot_commands/command_content.hpp"

#include <array>
#include <utility>

namespace morvane_sdk_ffi::bot_commands {

namespace {

using nlohmann::json;
using matrix::Error;
using matrix::Result;

constexpr std::array<std::string_view, 8> kPrimitiveNames = {"string",      "integer",    "boolean", "user_id",
                                                             "server_name", "room_alias", "room_id", "event_id"};
constexpr std::array<std::string_view, 2> kObjectNames = {"room_id", "event_id"};
constexpr std::array<std::string_view, 3> kLiteralNames = {"string", "integer", "boolean"};

Error read_error(std::string what) { return Error::parse("command description: " + std::move(what)); }

template <class Enum, std::size_t N>
Result<Enum> read_enum(const json& value, const std::array<std::string_view, N>& names, std::string_view what) {
  if (!value.is_string()) return read_error(std::string(what) + " is not a string");
  const auto& text = value.get_ref<const std::string&>();
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == text) return static_cast<Enum>(i);
  return read_error("unknown " + std::string(what) + " \"" + text + "\"");
}

template <class Enum, std::size_t N>
std::string_view enum_name(Enum value, const std::array<std::string_view, N>& names) {
  return names.at(static_cast<std::size_t>(value));
}

Result<std::string> read_string(const json& value, std::string_view key) {
  if (!value.is_string()) return read_error("\"" + std::string(key) + "\" is not a string");
  return value.get<std::string>();
}

// The keys of one variant, found among the tagged object's other keys; a
// required key that is absent fails.
const json* required_key(const json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

Result<TextRepr> read_text_repr(const json& value) {
  if (!value.is_object()) return read_error("a text representation is not an object");
  TextRepr out;
  bool has_body = false;
  for (const auto& [key, item] : value.items()) {
    if (key == "body") {
      auto body = read_string(item, key);
      if (!body.ok()) return std::move(body).error();
      out.body = std::move(*body);
      has_body = true;
    } else if (key == "lang") {
      if (item.is_null()) {
        out.lang.reset();
      } else {
        auto lang = read_string(item, key);
        if (!lang.ok()) return std::move(lang).error();
        out.lang = std::move(*lang);
      }
    }
  }
  if (!has_body) return read_error("a text representation has no \"body\"");
  return out;
}

Result<RichText> read_rich_text(const json& value) {
  if (!value.is_object()) return read_error("a description is not an object");
  RichText out;
  for (const auto& [key, item] : value.items()) {
    if (key != "m.text") continue;
    if (!item.is_array()) return read_error("\"m.text\" is not a list");
    out.representations.clear();
    for (const auto& repr : item) {
      auto read = read_text_repr(repr);
      if (!read.ok()) return std::move(read).error();
      out.representations.push_back(std::move(*read));
    }
  }
  return out;
}

// The tag of a schema object; the variant's own keys stand beside it.
Result<std::string> schema_tag(const json& value) {
  if (!value.is_object()) return read_error("a schema is not an object");
  auto tag = value.find("schema_type");
  if (tag == value.end()) return read_error("a schema has no \"schema_type\"");
  return read_string(*tag, "schema_type");
}

Result<PrimitiveSchema> read_primitive(const json& value) {
  const json* type = required_key(value, "type");
  if (!type) return read_error("a primitive schema has no \"type\"");
  auto read = read_enum<PrimitiveType>(*type, kPrimitiveNames, "primitive type");
  if (!read.ok()) return std::move(read).error();
  return PrimitiveSchema{*read};
}

Result<ObjectSchema> read_object(const json& value) {
  const json* type = required_key(value, "type");
  if (!type) return read_error("an object schema has no \"type\"");
  auto read = read_enum<ObjectType>(*type, kObjectNames, "object type");
  if (!read.ok()) return std::move(read).error();
  return ObjectSchema{*read};
}

Result<LiteralSchema> read_literal(const json& value) {
  const json* literal = required_key(value, "value");
  if (!literal) return read_error("a literal schema has no \"value\"");
  const json* type = required_key(value, "literal_type");
  if (!type) return read_error("a literal schema has no \"literal_type\"");
  auto read = read_enum<LiteralType>(*type, kLiteralNames, "literal type");
  if (!read.ok()) return std::move(read).error();
  return LiteralSchema{*literal, *read};
}

Result<UnionVariantSchema> read_union_variant(const json& value) {
  auto tag = schema_tag(value);
  if (!tag.ok()) return std::move(tag).error();
  if (*tag == "primitive") {
    auto read = read_primitive(value);
    if (!read.ok()) return std::move(read).error();
    return UnionVariantSchema{*read};
  }
  if (*tag == "literal") {
    auto read = read_literal(value);
    if (!read.ok()) return std::move(read).error();
    return UnionVariantSchema{std::move(*read)};
  }
  return read_error("\"" + *tag + "\" cannot stand in a union");
}

Result<UnionSchema> read_union(const json& value) {
  const json* variants = required_key(value, "variants");
  if (!variants) return read_error("a union schema has no \"variants\"");
  if (!variants->is_array()) return read_error("\"variants\" is not a list");
  UnionSchema out;
  for (const auto& item : *variants) {
    auto read = read_union_variant(item);
    if (!read.ok()) return std::move(read).error();
    out.variants.push_back(std::move(*read));
  }
  return out;
}

Result<ArrayItemSchema> read_array_item(const json& value) {
  auto tag = schema_tag(value);
  if (!tag.ok()) return std::move(tag).error();
  if (*tag == "primitive") {
    auto read = read_primitive(value);
    if (!read.ok()) return std::move(read).error();
    return ArrayItemSchema{*read};
  }
  if (*tag == "literal") {
    auto read = read_literal(value);
    if (!read.ok()) return std::move(read).error();
    return ArrayItemSchema{std::move(*read)};
  }
  if (*tag == "union") {
    auto read = read_union(value);
    if (!read.ok()) return std::move(read).error();
    return ArrayItemSchema{std::move(*read)};
  }
  return read_error("\"" + *tag + "\" cannot stand in a list");
}

Result<CommandParameter> read_parameter(const json& value) {
  if (!value.is_object()) return read_error("a parameter is not an object");
  CommandParameter out;
  bool has_key = false;
  bool has_schema = false;
  for (const auto& [key, item] : value.items()) {
    if (key == "key") {
      auto read = read_string(item, key);
      if (!read.ok()) return std::move(read).error();
      out.key = std::move(*read);
      has_key = true;
    } else if (key == "schema") {
      auto read = read_param_schema(item);
      if (!read.ok()) return std::move(read).error();
      out.schema = std::move(*read);
      has_schema = true;
    } else if (key == "description") {
      auto read = read_rich_text(item);
      if (!read.ok()) return std::move(read).error();
      out.description = std::move(*read);
    } else if (key == "optional") {
      if (!item.is_boolean()) return read_error("\"optional\" is not a boolean");
      out.optional = item.get<bool>();
    }
  }
  if (!has_key) return read_error("a parameter has no \"key\"");
  if (!has_schema) return read_error("a parameter has no \"schema\"");
  return out;
}

void write_key(std::string& out, const char* key) {
  out += '"';
  out += key;
  out += "\":";
}

void write_primitive(std::string& out, const PrimitiveSchema& s) {
  out += R"({"schema_type":"primitive","type":")";
  out += enum_name(s.type, kPrimitiveNames);
  out += "\"}";
}

void write_literal(std::string& out, const LiteralSchema& s) {
  out += R"({"schema_type":"literal",)";
  write_key(out, "value");
  out += s.value.dump(-1, ' ', false, json::error_handler_t::strict);
  out += R"(,"literal_type":")";
  out += enum_name(s.literal_type, kLiteralNames);
  out += "\"}";
}

void write_variant(std::string& out, const UnionVariantSchema& v) {
  std::visit([&](const auto& s) {
    using S = std::decay_t<decltype(s)>;
    if constexpr (std::is_same_v<S, PrimitiveSchema>) write_primitive(out, s);
    else write_literal(out, s);
  }, v);
}

void write_union(std::string& out, const UnionSchema& s) {
  out += R"({"schema_type":"union","variants":[)";
  for (std::size_t i = 0; i < s.variants.size(); ++i) {
    if (i > 0) out += ',';
    write_variant(out, s.variants[i]);
  }
  out += "]}";
}

void write_item(std::string& out, const ArrayItemSchema& item) {
  std::visit([&](const auto& s) {
    using S = std::decay_t<decltype(s)>;
    if constexpr (std::is_same_v<S, PrimitiveSchema>) write_primitive(out, s);
    else if constexpr (std::is_same_v<S, LiteralSchema>) write_literal(out, s);
    else write_union(out, s);
  }, item);
}

}  // namespace

std::string first_body(const RichText& text) {
  return text.representations.empty() ? std::string() : text.representations.front().body;
}

Result<ParamSchema> read_param_schema(const json& value) {
  auto tag = schema_tag(value);
  if (!tag.ok()) return std::move(tag).error();
  if (*tag == "primitive") {
    auto read = read_primitive(value);
    if (!read.ok()) return std::move(read).error();
    return ParamSchema{*read};
  }
  if (*tag == "object") {
    auto read = read_object(value);
    if (!read.ok()) return std::move(read).error();
    return ParamSchema{*read};
  }
  if (*tag == "array") {
    const json* items = required_key(value, "items");
    if (!items) return read_error("an array schema has no \"items\"");
    auto read = read_array_item(*items);
    if (!read.ok()) return std::move(read).error();
    return ParamSchema{ArraySchema{std::move(*read)}};
  }
  if (*tag == "literal") {
    auto read = read_literal(value);
    if (!read.ok()) return std::move(read).error();
    return ParamSchema{std::move(*read)};
  }
  if (*tag == "union") {
    auto read = read_union(value);
    if (!read.ok()) return std::move(read).error();
    return ParamSchema{std::move(*read)};
  }
  return read_error("unknown schema type \"" + *tag + "\"");
}

Result<CommandDescriptionContent> read_command_description_content(const json& content) {
  if (!content.is_object()) return read_error("the content is not an object");
  CommandDescriptionContent out;
  bool has_command = false;
  for (const auto& [key, item] : content.items()) {
    if (key == "command") {
      auto read = read_string(item, key);
      if (!read.ok()) return std::move(read).error();
      out.command = std::move(*read);
      has_command = true;
    } else if (key == "parameters") {
      if (!item.is_array()) return read_error("\"parameters\" is not a list");
      out.parameters.clear();
      for (const auto& p : item) {
        auto read = read_parameter(p);
        if (!read.ok()) return std::move(read).error();
        out.parameters.push_back(std::move(*read));
      }
    } else if (key == "description") {
      auto read = read_rich_text(item);
      if (!read.ok()) return std::move(read).error();
      out.description = std::move(*read);
    }
  }
  if (!has_command) return read_error("no \"command\"");
  return out;
}

std::string write_param_schema(const ParamSchema& schema) {
  std::string out;
  out.reserve(128);
  std::visit([&](const auto& s) {
    using S = std::decay_t<decltype(s)>;
    if constexpr (std::is_same_v<S, PrimitiveSchema>) {
      write_primitive(out, s);
    } else if constexpr (std::is_same_v<S, ObjectSchema>) {
      out += R"({"schema_type":"object","type":")";
      out += enum_name(s.type, kObjectNames);
      out += "\"}";
    } else if constexpr (std::is_same_v<S, ArraySchema>) {
      out += R"({"schema_type":"array",)";
      write_key(out, "items");
      write_item(out, s.items);
      out += '}';
    } else if constexpr (std::is_same_v<S, LiteralSchema>) {
      write_literal(out, s);
    } else {
      write_union(out, s);
    }
  }, schema);
  return out;
}

}  // namespace morvane_sdk_ffi::bot_commands
