#include "matrix/timeline/content_parsers.hpp"

#include "matrix/core/json_fields.hpp"

namespace matrix {

using namespace json_fields;

bool is_poll_start_type(std::string_view t) { return t == "org.matrix.msc3381.poll.start" || t == "m.poll.start"; }
bool is_poll_response_type(std::string_view t) {
  return t == "org.matrix.msc3381.poll.response" || t == "m.poll.response";
}
bool is_poll_end_type(std::string_view t) { return t == "org.matrix.msc3381.poll.end" || t == "m.poll.end"; }

namespace {

// The stable form carries text as a list of representations; the plain one is used.
std::optional<std::string> stable_text(const nlohmann::json& object) {
  const auto* list = member(object, "m.text");
  if (!list || !list->is_array()) return std::nullopt;
  std::optional<std::string> first;
  for (const auto& entry : *list) {
    auto body = string_member(entry, "body");
    if (!body) continue;
    auto mimetype = string_member(entry, "mimetype");
    if (!mimetype || *mimetype == "text/plain") return body;
    if (!first) first = std::move(body);
  }
  return first;
}

Result<PollContent> unstable_poll(const nlohmann::json& content) {
  const auto* poll = object_member(content, "org.matrix.msc3381.poll.start");
  if (!poll) return Error::parse("missing org.matrix.msc3381.poll.start");
  const auto* question = object_member(*poll, "question");
  auto question_text = question ? string_member(*question, "org.matrix.msc1767.text") : std::nullopt;
  if (!question_text && question) question_text = string_member(*question, "body");
  if (!question_text) return Error::parse("missing or invalid question");
  const auto* answers = member(*poll, "answers");
  if (!answers || !answers->is_array()) return Error::parse("missing or invalid answers");

  PollContent out;
  out.event_type = "org.matrix.msc3381.poll.start";
  out.question = std::move(*question_text);
  out.kind = string_member(*poll, "kind").value_or("") == "org.matrix.msc3381.poll.disclosed"
                 ? PollKind::Disclosed
                 : PollKind::Undisclosed;
  out.max_selections = unsigned_member(*poll, "max_selections").value_or(1);
  for (const auto& answer : *answers) {
    auto id = string_member(answer, "id");
    auto text = string_member(answer, "org.matrix.msc1767.text");
    if (!id || !text) return Error::parse("invalid answer");
    out.answers.push_back(PollAnswer{std::move(*id), std::move(*text)});
  }
  out.fallback_text = string_member(content, "org.matrix.msc1767.text").value_or(string_member(content, "body").value_or(""));
  return out;
}

Result<PollContent> stable_poll(const nlohmann::json& content) {
  const auto* poll = object_member(content, "m.poll");
  if (!poll) return Error::parse("missing m.poll");
  const auto* question = object_member(*poll, "question");
  auto question_text = question ? stable_text(*question) : std::nullopt;
  if (!question_text) return Error::parse("missing or invalid question");
  const auto* answers = member(*poll, "answers");
  if (!answers || !answers->is_array()) return Error::parse("missing or invalid answers");

  PollContent out;
  out.event_type = "m.poll.start";
  out.question = std::move(*question_text);
  out.kind = string_member(*poll, "kind").value_or("") == "m.disclosed" ? PollKind::Disclosed : PollKind::Undisclosed;
  out.max_selections = unsigned_member(*poll, "max_selections").value_or(1);
  for (const auto& answer : *answers) {
    auto id = string_member(answer, "m.id");
    auto text = stable_text(answer);
    if (!id || !text) return Error::parse("invalid answer");
    out.answers.push_back(PollAnswer{std::move(*id), std::move(*text)});
  }
  out.fallback_text = stable_text(content).value_or("");
  return out;
}

}  // namespace

Result<PollContent> poll_start_from_json(std::string_view event_type, const nlohmann::json& content) {
  if (!content.is_object()) return Error::parse("content is not an object");
  if (event_type == "m.poll.start") return stable_poll(content);
  return unstable_poll(content);
}

std::optional<std::vector<std::string>> poll_response_selections(const nlohmann::json& content) {
  if (const auto* unstable = object_member(content, "org.matrix.msc3381.poll.response")) {
    return strings_member(*unstable, "answers");
  }
  return strings_member(content, "m.selections");
}

}  // namespace matrix
