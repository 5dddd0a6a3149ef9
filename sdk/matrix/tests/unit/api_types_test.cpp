#include <gtest/gtest.h>

#include "matrix/api/api_types.hpp"

namespace matrix {
namespace {

using nlohmann::json;

TEST(ApiTypes, VersionsOfferOnlyFeaturesThatArePlainlyTrue) {
  auto v = parse_versions(json::parse(R"({
    "versions": ["v1.11", "v1.12"],
    "unstable_features": {"org.matrix.simplified_msc3575": true, "org.example.off": false,
                          "org.example.odd": "yes"},
    "server": "ignored"
  })"));
  ASSERT_TRUE(v.ok()) << v.error().describe();
  EXPECT_TRUE(v->has_version("v1.12"));
  EXPECT_FALSE(v->has_version("v1.1"));
  EXPECT_TRUE(v->has_unstable_feature("org.matrix.simplified_msc3575"));
  EXPECT_FALSE(v->has_unstable_feature("org.example.off"));
  EXPECT_FALSE(v->has_unstable_feature("org.example.odd"));
  EXPECT_FALSE(v->has_unstable_feature("org.example.absent"));
}

template <class T>
std::optional<Error> error_of(const Result<T>& r) {
  if (r.ok()) return std::nullopt;
  return r.error();
}

TEST(ApiTypes, BadBodiesAreParseErrorsNamingTheField) {
  const struct {
    const char* name;
    std::optional<Error> error;
    const char* field;
  } cases[] = {
      {"versions missing", error_of(parse_versions(json::parse(R"({"unstable_features":{}})"))), "versions"},
      {"versions not strings", error_of(parse_versions(json::parse(R"({"versions":[1]})"))), "versions"},
      {"body not an object", error_of(parse_versions(json::parse(R"([])"))), "versions"},
      {"whoami without user", error_of(parse_whoami(json::parse(R"({"device_id":"D"})"))), "user_id"},
      {"messages chunk entry", error_of(parse_messages(json::parse(R"({"start":"s","chunk":[{},"x"]})"))),
       "chunk[1]"},
      {"messages start missing", error_of(parse_messages(json::parse(R"({"chunk":[]})"))), "start"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.error.has_value()) << c.name;
    EXPECT_EQ(c.error->kind, ErrorKind::Parse) << c.name;
    EXPECT_NE(c.error->message.find(c.field), std::string::npos) << c.name << ": " << c.error->message;
  }
}

TEST(ApiTypes, LoginAnswerBecomesASessionOnOurHomeserver) {
  auto s = parse_login_session(json::parse(R"({"user_id":"@a:hs","device_id":"DEV","access_token":"at",
                                               "refresh_token":"rt","expires_in_ms":60000,
                                               "home_server":"elsewhere"})"),
                               "http://127.0.0.1:8008");
  ASSERT_TRUE(s.ok());
  EXPECT_EQ(s->homeserver_url, "http://127.0.0.1:8008");
  EXPECT_EQ(s->user_id, "@a:hs");
  EXPECT_EQ(s->device_id, "DEV");
  EXPECT_EQ(s->access_token, "at");
  EXPECT_EQ(s->refresh_token, "rt");

  auto without_refresh = parse_login_session(json::parse(R"({"user_id":"@a:hs","device_id":"D","access_token":"at"})"), "");
  ASSERT_TRUE(without_refresh.ok());
  EXPECT_FALSE(without_refresh->refresh_token.has_value());
}

TEST(ApiTypes, ParseErrorsNeverQuoteTheValues) {
  // A token in an unexpected shape must not leak through the error text.
  auto s = parse_login_session(json::parse(R"({"user_id":"@a:hs","device_id":"D",
                                               "access_token":["syt_secret_value"]})"), "");
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().describe().find("access_token"), std::string::npos);
  EXPECT_EQ(s.error().describe().find("syt_secret_value"), std::string::npos);
}

TEST(ApiTypes, MessagesPageKeepsEventsRaw) {
  auto page = parse_messages(json::parse(R"({
    "start": "t1", "end": "t0",
    "chunk": [{"type":"m.room.message","event_id":"$e","content":{"body":"hi"},"unsigned":{"x":1}}],
    "state": [{"type":"m.room.member","state_key":"@a:hs","content":{}}]
  })"));
  ASSERT_TRUE(page.ok());
  ASSERT_EQ(page->chunk.size(), 1u);
  EXPECT_EQ(page->chunk[0]["unsigned"]["x"], 1);
  EXPECT_EQ(page->start, "t1");
  EXPECT_EQ(page->end, "t0");
  EXPECT_EQ(page->state.size(), 1u);

  auto last = parse_messages(json::parse(R"({"start":"t1","chunk":[]})"));
  ASSERT_TRUE(last.ok());
  EXPECT_FALSE(last->end.has_value());
}

TEST(ApiTypes, CreateRoomBodyCarriesOnlyWhatWasSet) {
  EXPECT_EQ(create_room_body({}), json::object());

  CreateRoomOptions o;
  o.name = "Name";
  o.topic = "Topic";
  o.preset = RoomPreset::TrustedPrivateChat;
  o.is_direct = true;
  o.invite = {"@b:hs"};
  o.visibility = RoomVisibility::Private;
  o.room_alias_name = "alias";
  o.initial_state = json::array({{{"type", "m.room.encryption"}, {"state_key", ""},
                                  {"content", {{"algorithm", "m.megolm.v1.aes-sha2"}}}}});
  EXPECT_EQ(create_room_body(o), json::parse(R"({
    "name": "Name", "topic": "Topic", "preset": "trusted_private_chat", "is_direct": true,
    "invite": ["@b:hs"], "visibility": "private", "room_alias_name": "alias",
    "initial_state": [{"type":"m.room.encryption","state_key":"","content":{"algorithm":"m.megolm.v1.aes-sha2"}}]
  })"));
}

}  // namespace
}  // namespace matrix
