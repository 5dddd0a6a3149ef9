#include <gtest/gtest.h>

#include "matrix/crypto/canonical_json.hpp"
#include "matrix/crypto/device_keys.hpp"
#include "matrix/crypto/olm_account.hpp"
#include "matrix/crypto/signing.hpp"

namespace matrix::crypto {
namespace {

struct CanonicalCase {
  const char* input;
  const char* expected;
};

TEST(CryptoCanonicalJson, MatchesTheReferenceExamples) {
  const CanonicalCase cases[] = {
      {R"({"one": 1, "two": "Two"})", R"({"one":1,"two":"Two"})"},
      {R"({"b": "2", "a": "1"})", R"({"a":"1","b":"2"})"},
      {R"({"auth": {"success": true, "mxid": "@john.doe:example.com", "profile": {"display_name": "John Doe",
          "three_pids": [{"medium": "email", "address": "john.doe@example.org"},
                         {"medium": "msisdn", "address": "123456789"}]}}})",
       R"({"auth":{"mxid":"@john.doe:example.com","profile":{"display_name":"John Doe","three_pids":[{"address":"john.doe@example.org","medium":"email"},{"address":"123456789","medium":"msisdn"}]},"success":true}})"},
      {R"({"a": "日本語"})", R"({"a":"日本語"})"},
      {R"({"本": 2, "日": 1})", R"({"日":1,"本":2})"},
      {R"({"a": "\u65E5"})", R"({"a":"日"})"},
      {R"({"a": null})", R"({"a":null})"},
      {R"({"a": -0, "b": 1e10})", R"({"a":0,"b":10000000000})"},
      // Control characters keep their short or lower-case \u escapes; nothing else is escaped.
      {R"({"a": "line\nbreak\u0001\"/"})", R"({"a":"line\nbreak\u0001\"/"})"},
      {R"([3, {"z": [], "y": {}}])", R"([3,{"y":{},"z":[]}])"},
  };
  for (const auto& c : cases) {
    auto result = canonical_json(nlohmann::json::parse(c.input));
    ASSERT_TRUE(result.ok()) << c.input;
    EXPECT_EQ(*result, c.expected) << c.input;
  }
}

TEST(CryptoCanonicalJson, RefusesNumbersThatHaveNoCanonicalForm) {
  for (const char* input : {R"({"a": 1.5})", R"({"a": [0.1]})", R"({"a": 9007199254740992})",
                            R"({"a": -9007199254740992})", R"({"a": 1e300})"}) {
    EXPECT_FALSE(canonical_json(nlohmann::json::parse(input)).ok()) << input;
  }
  EXPECT_TRUE(canonical_json(nlohmann::json::parse(R"({"a": 9007199254740991})")).ok());
}

TEST(CryptoCanonicalJson, SignableJsonDropsSignaturesAndUnsignedOnlyAtTopLevel) {
  auto object = nlohmann::json::parse(
      R"({"a": 1, "signatures": {"x": 1}, "unsigned": {"age": 5}, "inner": {"unsigned": 2}})");
  EXPECT_EQ(*canonical_json(signable_json(object)), R"({"a":1,"inner":{"unsigned":2}})");
}

nlohmann::json signed_device_keys(const OlmAccountHandle& account, const std::string& user,
                                  const std::string& device) {
  nlohmann::json keys = {{"user_id", user},
                         {"device_id", device},
                         {"algorithms", {kOlmAlgorithm, kMegolmAlgorithm}},
                         {"keys",
                          {{"curve25519:" + device, account.identity_keys().curve25519},
                           {"ed25519:" + device, account.identity_keys().ed25519}}}};
  EXPECT_TRUE(sign_json(keys, account, user, device).ok());
  return keys;
}

TEST(CryptoSigning, SignatureSurvivesUnsignedButNotChanges) {
  auto account = OlmAccountHandle::create();
  auto keys = signed_device_keys(account, "@a:x", "DEV");
  const auto& ed = account.identity_keys().ed25519;
  EXPECT_TRUE(verify_json_signature(keys, "@a:x", "ed25519:DEV", ed));

  keys["unsigned"] = {{"device_display_name", "Laptop"}};
  EXPECT_TRUE(verify_json_signature(keys, "@a:x", "ed25519:DEV", ed));

  auto changed = keys;
  changed["algorithms"].push_back("m.extra");
  EXPECT_FALSE(verify_json_signature(changed, "@a:x", "ed25519:DEV", ed));
  EXPECT_FALSE(verify_json_signature(keys, "@b:x", "ed25519:DEV", ed));
  EXPECT_FALSE(verify_json_signature(keys, "@a:x", "ed25519:OTHER", ed));
  auto other = OlmAccountHandle::create();
  EXPECT_FALSE(verify_json_signature(keys, "@a:x", "ed25519:DEV", other.identity_keys().ed25519));
}

TEST(CryptoDeviceKeys, AcceptsOnlySelfSignedKeysFiledUnderTheirOwnNames) {
  auto account = OlmAccountHandle::create();
  auto good = signed_device_keys(account, "@a:x", "DEV");
  good["unsigned"] = {{"device_display_name", "Laptop"}};

  auto device = parse_device_keys(good, "@a:x", "DEV");
  ASSERT_TRUE(device.ok());
  EXPECT_EQ(device->curve25519, account.identity_keys().curve25519);
  EXPECT_EQ(device->ed25519, account.identity_keys().ed25519);
  EXPECT_EQ(device->display_name, "Laptop");

  auto unsigned_copy = good;
  unsigned_copy.erase("signatures");
  auto no_curve = good;
  no_curve["keys"].erase("curve25519:DEV");
  auto other = OlmAccountHandle::create();
  auto foreign_signature = good;
  foreign_signature["signatures"]["@a:x"]["ed25519:DEV"] = other.sign("anything");

  struct Case {
    const char* name;
    nlohmann::json keys;
    std::string user;
    std::string device;
    std::string known_ed25519;
  };
  const Case cases[] = {
      {"filed under another user", good, "@b:x", "DEV", ""},
      {"filed under another device", good, "@a:x", "DEV2", ""},
      {"no signature", unsigned_copy, "@a:x", "DEV", ""},
      {"missing curve25519 key", no_curve, "@a:x", "DEV", ""},
      {"signature by another key", foreign_signature, "@a:x", "DEV", ""},
      {"signing key changed", good, "@a:x", "DEV", other.identity_keys().ed25519},
      {"not an object", nlohmann::json::array(), "@a:x", "DEV", ""},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(parse_device_keys(c.keys, c.user, c.device, c.known_ed25519).ok()) << c.name;
  }
}

}  // namespace
}  // namespace matrix::crypto
