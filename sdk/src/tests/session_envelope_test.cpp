#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/session_envelope.hpp"
#include "matrix/api/api_client.hpp"
#include "matrix/http/http_client.hpp"
#include "matrix/runtime/runtime.hpp"

namespace morvane_sdk_ffi::client::session {
namespace {

constexpr const char* kAccess = "syt_secret_access_7f3a";
constexpr const char* kRefresh = "syr_secret_refresh_91bc";

NativeFields native(bool with_refresh) {
  NativeFields f{"https://matrix.example.org/", "@alice:example.org", "DEVICEID", kAccess, std::nullopt};
  if (with_refresh) f.refresh_token = kRefresh;
  return f;
}

OAuthFields oauth(bool with_refresh) {
  OAuthFields f{"client-123", "@alice:example.org", "DEVICEID", kAccess, std::nullopt};
  if (with_refresh) f.refresh_token = kRefresh;
  return f;
}

TEST(SessionEnvelopeWrite, MembersComeInTheFixedOrderAndCompact) {
  struct Case {
    SessionEnvelope envelope;
    std::string expected;
  } cases[] = {
      {{native(false)},
       R"({"auth":"native","homeserver_url":"https://matrix.example.org/","user_id":"@alice:example.org",)"
       R"("device_id":"DEVICEID","access_token":"syt_secret_access_7f3a"})"},
      {{native(true)},
       R"({"auth":"native","homeserver_url":"https://matrix.example.org/","user_id":"@alice:example.org",)"
       R"("device_id":"DEVICEID","access_token":"syt_secret_access_7f3a","refresh_token":"syr_secret_refresh_91bc"})"},
      {{oauth(false)},
       R"({"auth":"oauth","client_id":"client-123","user_id":"@alice:example.org","device_id":"DEVICEID",)"
       R"("access_token":"syt_secret_access_7f3a"})"},
      {{oauth(true)},
       R"({"auth":"oauth","client_id":"client-123","user_id":"@alice:example.org","device_id":"DEVICEID",)"
       R"("access_token":"syt_secret_access_7f3a","refresh_token":"syr_secret_refresh_91bc"})"},
  };
  for (const auto& c : cases) {
    auto json = c.envelope.to_json();
    ASSERT_TRUE(json.ok());
    EXPECT_EQ(*json, c.expected);
    auto back = SessionEnvelope::parse(*json);
    ASSERT_TRUE(back.ok()) << back.error().message;
    EXPECT_EQ(*back, c.envelope);
  }
}

TEST(SessionEnvelopeWrite, EscapesTextsAndRefusesNonUtf8) {
  NativeFields f = native(false);
  f.device_id = "quote\" back\\ nl\n";
  auto json = SessionEnvelope{f}.to_json();
  ASSERT_TRUE(json.ok());
  EXPECT_NE(json->find(R"("device_id":"quote\" back\\ nl\n")"), std::string::npos);
  EXPECT_EQ(SessionEnvelope::parse(*json)->fields, SessionEnvelope{f}.fields);

  f.device_id = "\xC3";
  EXPECT_FALSE(SessionEnvelope{f}.to_json().ok());
}

TEST(SessionEnvelopeRead, AcceptsTheVariantsTheWriterAndOldWritersProduce) {
  struct Case {
    const char* name;
    std::string json;
    SessionEnvelope expected;
  } cases[] = {
      {"no auth member reads as oauth",
       R"({"client_id":"client-123","user_id":"@alice:example.org","device_id":"DEVICEID","access_token":"syt_secret_access_7f3a"})",
       {oauth(false)}},
      {"null refresh token is none",
       R"({"auth":"native","homeserver_url":"https://matrix.example.org/","user_id":"@alice:example.org","device_id":"DEVICEID","access_token":"syt_secret_access_7f3a","refresh_token":null})",
       {native(false)}},
      {"extra members in any position are ignored",
       R"( {"version":3,"auth":"oauth","x":{"user_id":1},"client_id":"client-123","user_id":"@alice:example.org",)"
       R"("device_id":"DEVICEID","access_token":"syt_secret_access_7f3a","refresh_token":"syr_secret_refresh_91bc"} )",
       {oauth(true)}},
  };
  for (const auto& c : cases) {
    auto parsed = SessionEnvelope::parse(c.json);
    ASSERT_TRUE(parsed.ok()) << c.name << ": " << parsed.error().message;
    EXPECT_EQ(*parsed, c.expected) << c.name;
    // Extra members are not written back.
    EXPECT_EQ(parsed->to_json().value().find("version"), std::string::npos) << c.name;
  }
}

TEST(SessionEnvelopeRead, ErrorsCarryTheFixedTexts) {
  const std::string native_members =
      R"("homeserver_url":"https://hs/","user_id":"@a:hs","device_id":"D","access_token":"syt_secret_access_7f3a")";
  struct Case {
    const char* name;
    std::string json;
    std::string error;
  } cases[] = {
      {"auth not a string", R"({"auth":1,"client_id":"c"})", "session envelope `auth` must be a string"},
      {"auth with capital letter", "{\"auth\":\"Native\"," + native_members + "}",
       "unknown session auth tag: Native"},
      {"oauth without client_id",
       R"({"user_id":"@a:hs","device_id":"D","access_token":"syt_secret_access_7f3a"})",
       "missing field `client_id`"},
      {"native without homeserver_url",
       R"({"auth":"native","user_id":"@a:hs","device_id":"D","access_token":"t"})",
       "missing field `homeserver_url`"},
      {"member given twice", "{\"auth\":\"native\"," + native_members + R"(,"access_token":"other"})",
       "duplicate field `access_token`"},
      {"member of the wrong type", R"({"auth":"native","homeserver_url":"https://hs/","user_id":"@a:hs","device_id":7,"access_token":"t"})",
       "invalid type: integer, expected a string"},
      {"not an object", R"(["syt_secret_access_7f3a"])", "invalid type: sequence, expected struct OAuthFields"},
      {"invalid user id", R"({"client_id":"c","user_id":"alice","device_id":"D","access_token":"t"})",
       "invalid user id: expected @localpart:server.name"},
      {"second JSON value after the first", "{\"auth\":\"native\"," + native_members + "} {}",
       "trailing characters at line 1 column 124"},
      {"syntax error", R"({"auth":"native","access_token":"syt_secret_access_7f3a" "x"})",
       "syntax error at line 1 column 60"},
      {"cut short", R"({"auth":"native",)", "EOF while parsing a value at line 1 column 18"},
      {"unterminated token", R"({"auth":"native","access_token":"syt_secret_acc)", "syntax error at line 1 column 48"},
      {"error on a later line", "{\n\"auth\":\"native\",\n  x}", "syntax error at line 3 column 3"},
  };
  for (const auto& c : cases) {
    auto parsed = SessionEnvelope::parse(c.json);
    ASSERT_FALSE(parsed.ok()) << c.name;
    EXPECT_EQ(parsed.error().message, c.error) << c.name;
    EXPECT_EQ(parsed.error().message.find("syt_secret"), std::string::npos) << c.name;
  }
}

TEST(UserId, ValidityTable) {
  struct Case {
    std::string_view id;
    bool valid;
  } cases[] = {
      {"@alice:example.org", true}, {"@a:hs:8448", true},        {"@a:[::1]:8448", true},
      {"@a=b.c_d/e:hs", true},      {"alice:example.org", false}, {"@:example.org", false},
      {"@alice", false},            {"@alice:", false},           {"@al ice:hs", false},
      {"@a:exa mple.org", false},   {"@a:hs:port", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_user_id(c.id), c.valid) << c.id;
  EXPECT_FALSE(is_valid_user_id("@" + std::string(250, 'a') + ":hs.org"));
}

TEST(BaseUrl, SerialisedLikeTheWhatwgRules) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"https://matrix.example.org", "https://matrix.example.org/"},
      {"HTTPS://Matrix.Example.ORG:443", "https://matrix.example.org/"},
      {"http://localhost:8008", "http://localhost:8008/"},
      {"http://localhost:80/", "http://localhost/"},
      {"https://example.org/prefix/path", "https://example.org/prefix/path"},
      {"https://example.org?x=1", "https://example.org/?x=1"},
      {"not a url", "not a url"},
  };
  for (const auto& c : cases) EXPECT_EQ(serialize_base_url(c.in), c.out) << c.in;
}

TEST(SessionEnvelopeSnapshot, TakesTheClientsNativeSession) {
  matrix::Runtime runtime;
  auto http = std::make_shared<matrix::http::HttpClient>(runtime.executor());
  matrix::ApiClient client(http, "https://Matrix.Example.org");
  EXPECT_FALSE(SessionEnvelope::snapshot(client));

  client.set_session(matrix::Session{"https://other/", "@alice:example.org", "DEVICEID", kAccess, kRefresh});
  auto snap = SessionEnvelope::snapshot(client);
  ASSERT_TRUE(snap);
  NativeFields expected = native(true);
  EXPECT_EQ(std::get<NativeFields>(snap->fields), expected);
}

}  // namespace
}  // namespace morvane_sdk_ffi::client::session
