#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "client/client_ffi.hpp"
#include "client/user_trust.hpp"
#include "matrix/client/client.hpp"
#include "matrix/runtime/runtime.hpp"
#include "matrix/testing/fault_server.hpp"
#include "morvane_ffi/client_ffi.hpp"

namespace morvane_sdk_ffi::client {
namespace {

using matrix::crypto::IdentityStatus;

TEST(UserTrust, CodesFollowTheLibrarysJudgement) {
  const std::pair<std::optional<IdentityStatus>, int> cases[] = {
      {std::nullopt, 0},
      {IdentityStatus::Pinned, 1},
      {IdentityStatus::PinViolation, 1},  // the trust code does not show pin violations
      {IdentityStatus::Verified, 2},
      {IdentityStatus::VerificationViolation, 3},
  };
  for (const auto& [status, code] : cases) EXPECT_EQ(identity::trust_code(status), code);
}

TEST(UserTrust, WithoutASessionNothingIsTrustedAndNothingChanges) {
  auto box = morvane_ffi::client_create("warn", "");
  for (const char* user : {"@bob:example.org", "bob"}) {
    EXPECT_EQ(box->get_user_trust(user), 0) << user;
    auto pinned = box->pin_user_identity(user);
    EXPECT_FALSE(pinned.ok);
    EXPECT_EQ(pinned.message, "not logged in") << "the session is checked before the id";
    EXPECT_EQ(box->withdraw_user_verification(user).message, "not logged in");
  }
  EXPECT_FALSE(box->device_verified());
}

// A signed-in client without end-to-end encryption (no stores): ids are
// checked, then there is no identity to act on and none to ask about.
TEST(UserTrust, WithoutEncryptionIdsAreCheckedAndNoIdentityIsKnown) {
  matrix::Runtime rt;
  matrix::testing::FaultServer server;
  matrix::ClientBuilder builder;
  builder.server_name_or_homeserver_url(server.url())
      .http_client(std::make_shared<matrix::http::HttpClient>(rt.executor()));
  auto built = rt.block_on(builder.build());
  ASSERT_TRUE(built.ok()) << built.error().full_text();
  std::shared_ptr<matrix::Client> client = std::move(built).value();
  matrix::Session session;
  session.homeserver_url = server.url();
  session.user_id = "@alice:example.org";
  session.device_id = "ALICE";
  session.access_token = "token";
  ASSERT_TRUE(client->restore_session(session).ok());

  int calls = 0;
  auto operation = [&](matrix::crypto::EncryptionSync&, const std::string&) {
    ++calls;
    return matrix::Status{};
  };
  auto invalid = identity::with_user_identity(client, "bob", operation);
  EXPECT_FALSE(invalid.ok);
  EXPECT_EQ(invalid.message, "invalid user id: user id must start with '@': bob");
  auto unknown = identity::with_user_identity(client, "@bob:example.org", operation);
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.message, "no identity known for user");
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(identity::with_user_identity(nullptr, "bob", operation).message, "not logged in");

  auto code = rt.block_on(identity::user_trust(client, "@bob:example.org"));
  ASSERT_TRUE(code.ok());
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(server.hits("/_matrix/client/v3/keys/query"), 0u) << "no encryption machine, no key query";
}

}  // namespace
}  // namespace morvane_sdk_ffi::client
