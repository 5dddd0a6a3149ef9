#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "matrix/core/error.hpp"

namespace matrix {

// Reads typed fields out of a JSON object for the response parsers. Absent and
// null fields read as "not set"; a field of the wrong type records a parse
// error naming its path (never its value, which may be private) and reads as
// not set, so a parser runs to its end and checks failed() once.
class JsonReader {
 public:
  // Reads `value` as the object found at `where`; a non-object is an error.
  JsonReader(const nlohmann::json& value, std::string where);
  // Like the above, but objects() and take() move the raw JSON out of `value`
  // instead of copying it: for large answers read once.
  static JsonReader consuming(nlohmann::json& value, std::string where);

  bool failed() const { return sink_->error.has_value(); }
  Error error() const { return sink_->error.value_or(Error::parse("no error")); }
  void fail(std::string_view key, std::string_view problem);

  bool has(std::string_view key) const;

  std::optional<std::string> string(std::string_view key);
  std::string required_string(std::string_view key);
  std::optional<std::int64_t> integer(std::string_view key);
  std::optional<bool> boolean(std::string_view key);
  bool flag(std::string_view key) { return boolean(key).value_or(false); }

  // Present: outer set; JSON null: inner unset ("name" removed from a room).
  std::optional<std::optional<std::string>> nullable_string(std::string_view key);

  std::vector<std::string> strings(std::string_view key);
  std::optional<std::vector<std::string>> optional_strings(std::string_view key);
  // An array of objects, such as events, kept as raw JSON.
  std::vector<nlohmann::json> objects(std::string_view key);
  std::map<std::string, std::int64_t> integer_map(std::string_view key);

  // A nested object, sharing this reader's error; nullopt when absent.
  std::optional<JsonReader> child(std::string_view key);
  // Each element of the array at `key` as a reader of its own.
  std::vector<JsonReader> elements(std::string_view key);
  // Each member of the object at `key` as a reader of its own.
  std::vector<std::pair<std::string, JsonReader>> children(std::string_view key);

  const nlohmann::json& json() const { return *value_; }
  // The whole value, moved out when consuming.
  nlohmann::json take();
  const std::string& where() const { return where_; }

 private:
  struct Sink {
    std::optional<Error> error;
  };
  JsonReader(const nlohmann::json& value, std::string where, std::shared_ptr<Sink> sink, bool consuming);

  const nlohmann::json* find_(std::string_view key) const;
  std::string path_(std::string_view key) const;

  static const nlohmann::json& empty_object_();

  // Only written through when consuming_, in which case it was not const.
  nlohmann::json* value_;
  std::string where_;
  std::shared_ptr<Sink> sink_;
  bool consuming_ = false;
};

}  // namespace matrix
