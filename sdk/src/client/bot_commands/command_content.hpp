#pragma once

// What a bot's command description state event says: the command, its
// parameters and their value schemas, read from the event content. Reading is
// strict (one bad parameter fails the whole content); the only thing ever
// written back is a parameter schema, as compact JSON for the composer.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "matrix/core/result.hpp"

namespace morvane_sdk_ffi::bot_commands {

inline constexpr std::string_view kStableEventType = "m.bot.command_description";
inline constexpr std::string_view kUnstableEventType = "org.matrix.msc4391.command_description";

enum class PrimitiveType { String, Integer, Boolean, UserId, ServerName, RoomAlias, RoomId, EventId };
enum class ObjectType { RoomId, EventId };
enum class LiteralType { String, Integer, Boolean };

struct PrimitiveSchema {
  PrimitiveType type = PrimitiveType::String;
  friend bool operator==(const PrimitiveSchema&, const PrimitiveSchema&) = default;
};

struct ObjectSchema {
  ObjectType type = ObjectType::RoomId;
  friend bool operator==(const ObjectSchema&, const ObjectSchema&) = default;
};

// One fixed value; `value` is kept as published, of any JSON type.
struct LiteralSchema {
  nlohmann::json value;
  LiteralType literal_type = LiteralType::String;
  friend bool operator==(const LiteralSchema&, const LiteralSchema&) = default;
};

// A choice offers only single values and fixed values.
using UnionVariantSchema = std::variant<PrimitiveSchema, LiteralSchema>;

struct UnionSchema {
  std::vector<UnionVariantSchema> variants;
  friend bool operator==(const UnionSchema&, const UnionSchema&) = default;
};

// List items: no lists of lists and no identifiers of the object kind.
using ArrayItemSchema = std::variant<PrimitiveSchema, LiteralSchema, UnionSchema>;

struct ArraySchema {
  ArrayItemSchema items;
  friend bool operator==(const ArraySchema&, const ArraySchema&) = default;
};

using ParamSchema = std::variant<PrimitiveSchema, ObjectSchema, ArraySchema, LiteralSchema, UnionSchema>;

struct TextRepr {
  std::string body;
  std::optional<std::string> lang;
};

// A text with alternative representations, in the publisher's order.
struct RichText {
  std::vector<TextRepr> representations;
};

struct CommandParameter {
  std::string key;
  ParamSchema schema;
  RichText description;
  bool optional = false;
};

struct CommandDescriptionContent {
  std::string command;
  std::vector<CommandParameter> parameters;
  RichText description;
};

// The "body" of the first representation, or empty; the language is not
// looked at.
std::string first_body(const RichText& text);

// Reads a description event's content. Unknown keys are skipped; a missing
// required key, a wrong JSON type, an unknown "schema_type" or enumeration
// name anywhere fails the whole content.
matrix::Result<CommandDescriptionContent> read_command_description_content(const nlohmann::json& content);
// The same for one schema object alone.
matrix::Result<ParamSchema> read_param_schema(const nlohmann::json& value);

// Compact JSON with "schema_type" first and the variant's keys in their fixed
// order. Throws when a literal value cannot be written (invalid UTF-8).
std::string write_param_schema(const ParamSchema& schema);

}  // namespace morvane_sdk_ffi::bot_commands
