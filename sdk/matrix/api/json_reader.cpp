#include "matrix/api/json_reader.hpp"

#include <fmt/format.h>

namespace matrix {

JsonReader::JsonReader(const nlohmann::json& value, std::string where)
    : JsonReader(value, std::move(where), std::make_shared<Sink>(), false) {}

JsonReader JsonReader::consuming(nlohmann::json& value, std::string where) {
  return JsonReader(value, std::move(where), std::make_shared<Sink>(), true);
}

JsonReader::JsonReader(const nlohmann::json& value, std::string where, std::shared_ptr<Sink> sink, bool consuming)
    : value_(const_cast<nlohmann::json*>(&value)), where_(std::move(where)), sink_(std::move(sink)),
      consuming_(consuming) {
  if (!value.is_object()) {
    if (!sink_->error) sink_->error = Error::parse(fmt::format("{}: expected an object", where_.empty() ? "body" : where_));
    value_ = const_cast<nlohmann::json*>(&empty_object_());
    consuming_ = false;
  }
}

const nlohmann::json& JsonReader::empty_object_() {
  static const nlohmann::json empty = nlohmann::json::object();
  return empty;
}

nlohmann::json JsonReader::take() {
  if (consuming_) return std::move(*value_);
  return *value_;
}

std::string JsonReader::path_(std::string_view key) const {
  if (where_.empty()) return std::string(key);
  return fmt::format("{}.{}", where_, key);
}

void JsonReader::fail(std::string_view key, std::string_view problem) {
  if (!sink_->error) sink_->error = Error::parse(fmt::format("{}: {}", path_(key), problem));
}

const nlohmann::json* JsonReader::find_(std::string_view key) const {
  auto it = value_->find(key);
  if (it == value_->end() || it->is_null()) return nullptr;
  return &*it;
}

bool JsonReader::has(std::string_view key) const { return find_(key) != nullptr; }

std::optional<std::string> JsonReader::string(std::string_view key) {
  const auto* v = find_(key);
  if (!v) return std::nullopt;
  if (!v->is_string()) {
    fail(key, "expected a string");
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::string JsonReader::required_string(std::string_view key) {
  if (!has(key)) {
    fail(key, "missing");
    return {};
  }
  return string(key).value_or(std::string{});
}

std::optional<std::int64_t> JsonReader::integer(std::string_view key) {
  const auto* v = find_(key);
  if (!v) return std::nullopt;
  if (!v->is_number_integer()) {
    fail(key, "expected an integer");
    return std::nullopt;
  }
  return v->get<std::int64_t>();
}

std::optional<bool> JsonReader::boolean(std::string_view key) {
  const auto* v = find_(key);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) {
    fail(key, "expected a boolean");
    return std::nullopt;
  }
  return v->get<bool>();
}

std::optional<std::optional<std::string>> JsonReader::nullable_string(std::string_view key) {
  auto it = value_->find(key);
  if (it == value_->end()) return std::nullopt;
  if (it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) {
    fail(key, "expected a string or null");
    return std::nullopt;
  }
  return std::optional<std::string>{it->get<std::string>()};
}

std::optional<std::vector<std::string>> JsonReader::optional_strings(std::string_view key) {
  const auto* v = find_(key);
  if (!v) return std::nullopt;
  if (!v->is_array()) {
    fail(key, "expected an array");
    return std::nullopt;
  }
  std::vector<std::string> out;
  out.reserve(v->size());
  for (const auto& item : *v) {
    if (!item.is_string()) {
      fail(key, "expected an array of strings");
      return std::nullopt;
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::vector<std::string> JsonReader::strings(std::string_view key) {
  return optional_strings(key).value_or(std::vector<std::string>{});
}

std::vector<nlohmann::json> JsonReader::objects(std::string_view key) {
  const auto* v = find_(key);
  if (!v) return {};
  if (!v->is_array()) {
    fail(key, "expected an array");
    return {};
  }
  for (std::size_t i = 0; i < v->size(); ++i) {
    if (!(*v)[i].is_object()) {
      fail(fmt::format("{}[{}]", key, i), "expected an object");
      return {};
    }
  }
  std::vector<nlohmann::json> out;
  out.reserve(v->size());
  auto* items = const_cast<nlohmann::json*>(v);
  for (auto& item : *items) {
    if (consuming_)
      out.push_back(std::move(item));
    else
      out.push_back(item);
  }
  return out;
}

std::map<std::string, std::int64_t> JsonReader::integer_map(std::string_view key) {
  std::map<std::string, std::int64_t> out;
  const auto* v = find_(key);
  if (!v) return out;
  if (!v->is_object()) {
    fail(key, "expected an object");
    return out;
  }
  for (const auto& [k, item] : v->items()) {
    if (!item.is_number_integer()) {
      fail(key, "expected integer values");
      return {};
    }
    out.emplace(k, item.get<std::int64_t>());
  }
  return out;
}

std::optional<JsonReader> JsonReader::child(std::string_view key) {
  const auto* v = find_(key);
  if (!v) return std::nullopt;
  return JsonReader(*v, path_(key), sink_, consuming_);
}

std::vector<JsonReader> JsonReader::elements(std::string_view key) {
  std::vector<JsonReader> out;
  const auto* v = find_(key);
  if (!v) return out;
  if (!v->is_array()) {
    fail(key, "expected an array");
    return out;
  }
  auto base = path_(key);
  out.reserve(v->size());
  for (std::size_t i = 0; i < v->size(); ++i) out.push_back(JsonReader((*v)[i], fmt::format("{}[{}]", base, i), sink_, consuming_));
  return out;
}

std::vector<std::pair<std::string, JsonReader>> JsonReader::children(std::string_view key) {
  std::vector<std::pair<std::string, JsonReader>> out;
  const auto* v = find_(key);
  if (!v) return out;
  if (!v->is_object()) {
    fail(key, "expected an object");
    return out;
  }
  auto base = path_(key);
  out.reserve(v->size());
  for (const auto& [k, item] : v->items())
    out.emplace_back(k, JsonReader(item, fmt::format("{}[{}]", base, k), sink_, consuming_));
  return out;
}

}  // namespace matrix
