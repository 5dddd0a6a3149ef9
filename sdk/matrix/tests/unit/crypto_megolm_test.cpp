#include <gtest/gtest.h>

#include "crypto_fake_server.hpp"
#include "matrix/crypto/megolm_session.hpp"

namespace matrix::crypto {
namespace {

using testing::FakeKeyServer;
using testing::send_room_message;
using testing::settle;
using testing::TestClock;
using testing::TestDevice;

constexpr const char* kRoom = "!room:x";

class CryptoMegolm : public ::testing::Test {
 protected:
  TestDevice make(const std::string& user, const std::string& device) {
    return testing::open_test_device(user, device, clock);
  }
  static const DecryptedRoomEvent* decrypted(const RoomDecryptResult& result) {
    return std::get_if<DecryptedRoomEvent>(&result);
  }
  static std::optional<DecryptionFailureCause> cause(const RoomDecryptResult& result) {
    if (auto* f = std::get_if<DecryptionFailure>(&result)) return f->cause;
    return std::nullopt;
  }
  // Receives pending to-device messages and decrypts `event`.
  RoomDecryptResult receive(TestDevice& device, const nlohmann::json& event, const std::string& room = kRoom) {
    server.sync_into(*device);
    server.flush(*device);
    return device->decrypt_room_event(room, event);
  }

  TestClock clock;
  FakeKeyServer server;
};

TEST_F(CryptoMegolm, TwoUsersReadEachOtherBothWaysAlsoAfterRestart) {
  auto alice = make("@alice:x", "ALICE");
  auto bob = make("@bob:x", "BOB");
  settle(server, {&alice, &bob});
  const std::vector<std::string> members = {"@alice:x", "@bob:x"};

  auto hello = send_room_message(server, alice, kRoom, members, "hello bob");
  auto at_bob = receive(bob, hello);
  ASSERT_TRUE(decrypted(at_bob)) << to_string(*cause(at_bob));
  EXPECT_EQ(decrypted(at_bob)->event["type"], "m.room.message");
  EXPECT_EQ(decrypted(at_bob)->event["content"]["body"], "hello bob");
  EXPECT_EQ(decrypted(at_bob)->event["event_id"], hello["event_id"]);
  const auto& info = decrypted(at_bob)->info;
  EXPECT_EQ(info.sender, "@alice:x");
  EXPECT_EQ(info.sender_device, "ALICE");
  EXPECT_EQ(info.sender_curve25519_key, alice->identity_keys().curve25519);
  EXPECT_FALSE(info.verified);
  EXPECT_FALSE(info.forwarded);
  EXPECT_FALSE(info.key_mismatch);

  auto reply = send_room_message(server, bob, kRoom, members, "hi alice");
  auto at_alice = receive(alice, reply);
  ASSERT_TRUE(decrypted(at_alice));
  EXPECT_EQ(decrypted(at_alice)->event["content"]["body"], "hi alice");
  // The sender reads its own message too, and trusts its own device.
  auto own = alice->decrypt_room_event(kRoom, hello);
  ASSERT_TRUE(decrypted(own));
  EXPECT_TRUE(decrypted(own)->info.verified);

  const int claims_before = server.claims;
  alice.restart();
  bob.restart();
  ASSERT_TRUE(decrypted(bob->decrypt_room_event(kRoom, hello)));  // a re-delivery, same event id
  ASSERT_TRUE(decrypted(alice->decrypt_room_event(kRoom, reply)));
  auto after = send_room_message(server, alice, kRoom, members, "still here");
  auto after_reply = send_room_message(server, bob, kRoom, members, "me too");
  ASSERT_TRUE(decrypted(receive(bob, after)));
  ASSERT_TRUE(decrypted(receive(alice, after_reply)));
  // Same sessions as before the restart: no further one-time keys were claimed.
  EXPECT_EQ(after["content"]["session_id"], hello["content"]["session_id"]);
  EXPECT_EQ(server.claims, claims_before);
}

TEST_F(CryptoMegolm, DeviceThatJoinsLaterCannotReadEarlierMessages) {
  auto alice = make("@alice:x", "ALICE");
  auto bob = make("@bob:x", "BOB");
  settle(server, {&alice, &bob});
  const std::vector<std::string> members = {"@alice:x", "@bob:x"};
  auto early = send_room_message(server, alice, kRoom, members, "before");

  clock.now_ms += 60'000;
  auto bob2 = make("@bob:x", "BOB2");
  settle(server, {&alice, &bob, &bob2});
  EXPECT_EQ(cause(receive(bob2, early)), DecryptionFailureCause::SentBeforeDeviceExisted);

  auto late = send_room_message(server, alice, kRoom, members, "after");
  auto at_bob2 = receive(bob2, late);
  ASSERT_TRUE(decrypted(at_bob2));
  // Same session, shared from a later index: the earlier message stays closed
  // even once a copy of the key is there.
  EXPECT_EQ(late["content"]["session_id"], early["content"]["session_id"]);
  EXPECT_EQ(cause(bob2->decrypt_room_event(kRoom, early)), DecryptionFailureCause::UnknownMessageIndex);
  ASSERT_TRUE(decrypted(receive(bob, late)));
}

TEST_F(CryptoMegolm, AlteredCiphertextAndReplaysAreRejected) {
  auto alice = make("@alice:x", "ALICE");
  auto bob = make("@bob:x", "BOB");
  settle(server, {&alice, &bob});
  auto event = send_room_message(server, alice, kRoom, {"@alice:x", "@bob:x"}, "original");
  server.sync_into(*bob);

  auto altered = event;
  std::string& text = altered["content"]["ciphertext"].get_ref<std::string&>();
  text[text.size() / 2] = text[text.size() / 2] == 'A' ? 'B' : 'A';
  EXPECT_EQ(cause(bob->decrypt_room_event(kRoom, altered)), DecryptionFailureCause::Tampered);

  auto garbage = event;
  garbage["content"]["ciphertext"] = "not base64 !";
  EXPECT_EQ(cause(bob->decrypt_room_event(kRoom, garbage)), DecryptionFailureCause::Malformed);

  ASSERT_TRUE(decrypted(bob->decrypt_room_event(kRoom, event)));
  ASSERT_TRUE(decrypted(bob->decrypt_room_event(kRoom, event)));  // re-delivery

  auto replay = event;
  replay["event_id"] = "$replayed";
  EXPECT_EQ(cause(bob->decrypt_room_event(kRoom, replay)), DecryptionFailureCause::ReplayedMessageIndex);
  auto retimed = event;
  retimed["origin_server_ts"] = event["origin_server_ts"].get<std::int64_t>() + 1;
  EXPECT_EQ(cause(bob->decrypt_room_event(kRoom, retimed)), DecryptionFailureCause::ReplayedMessageIndex);
  bob.restart();
  EXPECT_EQ(cause(bob->decrypt_room_event(kRoom, replay)), DecryptionFailureCause::ReplayedMessageIndex);
}

TEST_F(CryptoMegolm, FailureCausesOfMalformedOrMisdirectedEvents) {
  auto alice = make("@alice:x", "ALICE");
  auto bob = make("@bob:x", "BOB");
  settle(server, {&alice, &bob});
  auto event = send_room_message(server, alice, kRoom, {"@alice:x", "@bob:x"}, "x");
  server.sync_into(*bob);

  // A room key Bob accepted for another room, used by a message for this one.
  auto foreign = OutboundGroupSessionHandle::create();
  SecureBuffer foreign_key = foreign.session_key();
  alice->update_tracked_users({"@bob:x"});
  auto to_bob = alice->encrypt_to_device("@bob:x", "BOB", "m.room_key",
                                         {{"algorithm", "m.megolm.v1.aes-sha2"},
                                          {"room_id", "!other:x"},
                                          {"session_id", foreign.session_id()},
                                          {"session_key", std::string(foreign_key.view())}});
  ASSERT_TRUE(to_bob.has_value());
  server.send(*alice, *to_bob);
  server.sync_into(*bob);
  auto misdirected = event;
  misdirected["event_id"] = "$misdirected";
  misdirected["content"]["session_id"] = foreign.session_id();
  misdirected["content"]["ciphertext"] =
      foreign.encrypt(nlohmann::json{{"type", "m.room.message"}, {"content", {{"body", "x"}}}, {"room_id", kRoom}}.dump());

  auto with = [&](auto change) {
    auto copy = event;
    change(copy);
    return copy;
  };
  struct Case {
    const char* name;
    nlohmann::json event;
    std::string room;
    DecryptionFailureCause expected;
  };
  const Case cases[] = {
      {"other algorithm", with([](auto& e) { e["content"]["algorithm"] = "m.olm.v1.curve25519-aes-sha2"; }), kRoom,
       DecryptionFailureCause::UnsupportedAlgorithm},
      {"no ciphertext", with([](auto& e) { e["content"].erase("ciphertext"); }), kRoom, DecryptionFailureCause::Malformed},
      {"no event id", with([](auto& e) { e.erase("event_id"); }), kRoom, DecryptionFailureCause::Malformed},
      {"unknown session", with([](auto& e) { e["content"]["session_id"] = "nope"; }), kRoom,
       DecryptionFailureCause::MissingRoomKey},
      {"session of another room", event, "!elsewhere:x", DecryptionFailureCause::MissingRoomKey},
      {"sender key of someone else", with([&](auto& e) { e["content"]["sender_key"] = bob->identity_keys().curve25519; }),
       kRoom, DecryptionFailureCause::Malformed},
      {"payload names another room", misdirected, "!other:x", DecryptionFailureCause::RoomMismatch},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cause(bob->decrypt_room_event(c.room, c.event)), c.expected) << c.name;
  }
  ASSERT_TRUE(decrypted(bob->decrypt_room_event(kRoom, event)));
}

TEST_F(CryptoMegolm, TwoDevicesOfTheSameUserReadEachOther) {
  auto phone = make("@alice:x", "PHONE");
  auto laptop = make("@alice:x", "LAPTOP");
  auto bob = make("@bob:x", "BOB");
  settle(server, {&phone, &laptop, &bob});
  const std::vector<std::string> members = {"@alice:x", "@bob:x"};

  auto from_phone = send_room_message(server, phone, kRoom, members, "from phone");
  auto at_laptop = receive(laptop, from_phone);
  ASSERT_TRUE(decrypted(at_laptop));
  EXPECT_EQ(decrypted(at_laptop)->info.sender_device, "PHONE");
  auto from_laptop = send_room_message(server, laptop, kRoom, members, "from laptop");
  auto at_phone = receive(phone, from_laptop);
  ASSERT_TRUE(decrypted(at_phone));
  EXPECT_EQ(decrypted(at_phone)->info.sender_device, "LAPTOP");

  // Once the laptop is verified, its messages say so.
  ASSERT_TRUE(phone->set_local_trust("@alice:x", "LAPTOP", LocalTrust::Verified).ok());
  auto verified = phone->decrypt_room_event(kRoom, from_laptop);
  ASSERT_TRUE(decrypted(verified));
  EXPECT_TRUE(decrypted(verified)->info.verified);
}

TEST_F(CryptoMegolm, RelationsTravelInTheClearAndOnlyTheClearCopyCounts) {
  auto alice = make("@alice:x", "ALICE");
  auto bob = make("@bob:x", "BOB");
  settle(server, {&alice, &bob});
  const std::vector<std::string> members = {"@alice:x", "@bob:x"};
  send_room_message(server, alice, kRoom, members, "shares the key");

  const nlohmann::json relation = {{"rel_type", "m.replace"}, {"event_id", "$original"}};
  auto content = alice->encrypt_room_event(
      kRoom, "m.room.message", {{"msgtype", "m.text"}, {"body", "* fixed"}, {"m.relates_to", relation}});
  ASSERT_TRUE(content.ok());
  EXPECT_EQ((*content)["m.relates_to"], relation);
  nlohmann::json edit = {{"event_id", "$edit"}, {"sender", "@alice:x"}, {"origin_server_ts", 1},
                         {"room_id", kRoom}, {"type", "m.room.encrypted"}, {"content", *content}};
  auto at_bob = receive(bob, edit);
  ASSERT_TRUE(decrypted(at_bob));
  EXPECT_EQ(decrypted(at_bob)->event["content"]["m.relates_to"], relation);

  // A relation the server cannot see is ignored: without a clear copy there is none.
  edit["content"].erase("m.relates_to");
  auto hidden = bob->decrypt_room_event(kRoom, edit);
  ASSERT_TRUE(decrypted(hidden));
  EXPECT_FALSE(decrypted(hidden)->event["content"].contains("m.relates_to"));
  EXPECT_EQ(decrypted(hidden)->event["content"]["body"], "* fixed");
}

TEST_F(CryptoMegolm, RoomKeyRotatesByCountTimeAndMembership) {
  auto alice = make("@alice:x", "ALICE");
  auto bob = make("@bob:x", "BOB");
  auto carol = make("@carol:x", "CAROL");
  settle(server, {&alice, &bob, &carol});
  RoomKeySettings settings =
      RoomKeySettings::from_encryption_event({{"algorithm", "m.megolm.v1.aes-sha2"}, {"rotation_period_msgs", 2},
                                              {"rotation_period_ms", 7200000}});
  std::vector<std::string> all = {"@alice:x", "@bob:x", "@carol:x"};

  auto first = send_room_message(server, alice, kRoom, all, "1", settings);
  auto second = send_room_message(server, alice, kRoom, all, "2", settings);
  EXPECT_EQ(first["content"]["session_id"], second["content"]["session_id"]);
  // Two messages used up the session: encrypting without sharing a new key is refused.
  EXPECT_FALSE(alice->encrypt_room_event(kRoom, "m.room.message", {{"body", "3"}}).ok());
  auto third = send_room_message(server, alice, kRoom, all, "3", settings);
  EXPECT_NE(third["content"]["session_id"], second["content"]["session_id"]);

  clock.now_ms += 7200000;
  auto fourth = send_room_message(server, alice, kRoom, all, "4", settings);
  EXPECT_NE(fourth["content"]["session_id"], third["content"]["session_id"]);

  // Carol leaves: the key rotates and she cannot read what follows.
  auto fifth = send_room_message(server, alice, kRoom, {"@alice:x", "@bob:x"}, "5", settings);
  EXPECT_NE(fifth["content"]["session_id"], fourth["content"]["session_id"]);
  EXPECT_TRUE(decrypted(receive(carol, fourth)));
  EXPECT_EQ(cause(receive(carol, fifth)), DecryptionFailureCause::MissingRoomKey);
  EXPECT_TRUE(decrypted(receive(bob, fifth)));

  // Carol joins again: the current key is shared with her, not rotated.
  auto sixth = send_room_message(server, alice, kRoom, all, "6", settings);
  EXPECT_EQ(sixth["content"]["session_id"], fifth["content"]["session_id"]);
  EXPECT_TRUE(decrypted(receive(carol, sixth)));
}

TEST_F(CryptoMegolm, RoomKeyThatFailedToGoOutIsReplaced) {
  auto alice = make("@alice:x", "ALICE");
  auto bob = make("@bob:x", "BOB");
  settle(server, {&alice, &bob});
  std::vector<std::string> members = {"@alice:x", "@bob:x"};
  alice->update_tracked_users(members);
  server.flush(*alice);
  server.send(*alice, *alice->get_missing_sessions(members));
  auto lost = alice->share_room_key(kRoom, members, {});
  ASSERT_EQ(lost.size(), 1u);
  alice->mark_request_as_failed(lost[0].id);
  EXPECT_FALSE(alice->encrypt_room_event(kRoom, "m.room.message", {{"body", "x"}}).ok());

  auto event = send_room_message(server, alice, kRoom, members, "arrives");
  EXPECT_TRUE(decrypted(receive(bob, event)));
}

TEST_F(CryptoMegolm, VerifiedOnlyRecipientsAndBlacklistedDevices) {
  auto alice = make("@alice:x", "ALICE");
  auto bob = make("@bob:x", "BOB");
  auto bob2 = make("@bob:x", "BOB2");
  settle(server, {&alice, &bob, &bob2});
  std::vector<std::string> members = {"@alice:x", "@bob:x"};
  RoomKeySettings verified_only;
  verified_only.recipients = RoomKeyRecipients::VerifiedDevicesOnly;

  alice->update_tracked_users(members);
  server.flush(*alice);
  ASSERT_TRUE(alice->set_local_trust("@bob:x", "BOB", LocalTrust::Verified).ok());
  auto event = send_room_message(server, alice, kRoom, members, "for verified eyes", verified_only);
  auto at_bob = receive(bob, event);
  ASSERT_TRUE(decrypted(at_bob));
  EXPECT_EQ(cause(receive(bob2, event)), DecryptionFailureCause::MissingRoomKey);

  // A blacklisted device drops out, which rotates the key away from it.
  ASSERT_TRUE(alice->set_local_trust("@bob:x", "BOB", LocalTrust::BlackListed).ok());
  auto next = send_room_message(server, alice, kRoom, members, "not for BOB");
  EXPECT_NE(next["content"]["session_id"], event["content"]["session_id"]);
  EXPECT_EQ(cause(receive(bob, next)), DecryptionFailureCause::MissingRoomKey);
  EXPECT_TRUE(decrypted(receive(bob2, next)));
}

TEST_F(CryptoMegolm, ForwardedKeysOnlyFromOwnVerifiedDevices) {
  auto phone = make("@alice:x", "PHONE");
  auto laptop = make("@alice:x", "LAPTOP");
  auto bob = make("@bob:x", "BOB");
  settle(server, {&phone, &laptop, &bob});
  for (auto* d : {&phone, &laptop, &bob}) {
    (*d)->update_tracked_users({"@alice:x", "@bob:x"});
    server.flush(**d);
    if (auto claim = (*d)->get_missing_sessions({"@alice:x", "@bob:x"})) server.send(**d, *claim);
  }

  // A session of Dave's that the phone is missing and others offer to forward.
  auto dave_session = OutboundGroupSessionHandle::create();
  SecureBuffer dave_key = dave_session.session_key();
  auto exported = InboundGroupSessionHandle::create(dave_key.view())->export_at(0);
  auto dave = OlmAccountHandle::create();
  nlohmann::json event = {
      {"event_id", "$dave"}, {"sender", "@dave:x"}, {"origin_server_ts", clock.now_ms}, {"type", "m.room.encrypted"},
      {"content",
       {{"algorithm", "m.megolm.v1.aes-sha2"},
        {"sender_key", dave.identity_keys().curve25519},
        {"session_id", dave_session.session_id()},
        {"device_id", "DAVE"},
        {"ciphertext", dave_session.encrypt(
                           nlohmann::json{{"type", "m.room.message"}, {"content", {{"body", "hi"}}}, {"room_id", kRoom}}
                               .dump())}}}};
  nlohmann::json forward = {{"algorithm", "m.megolm.v1.aes-sha2"},
                            {"room_id", kRoom},
                            {"sender_key", dave.identity_keys().curve25519},
                            {"sender_claimed_ed25519_key", dave.identity_keys().ed25519},
                            {"session_id", dave_session.session_id()},
                            {"session_key", std::string(exported.view())},
                            {"forwarding_curve25519_key_chain", nlohmann::json::array()}};

  // From Bob, or from the laptop before the phone verified it: ignored.
  server.send(*bob, *bob->encrypt_to_device("@alice:x", "PHONE", "m.forwarded_room_key", forward));
  server.send(*laptop, *laptop->encrypt_to_device("@alice:x", "PHONE", "m.forwarded_room_key", forward));
  EXPECT_EQ(cause(receive(phone, event)), DecryptionFailureCause::MissingRoomKey);

  ASSERT_TRUE(phone->set_local_trust("@alice:x", "LAPTOP", LocalTrust::Verified).ok());
  server.send(*laptop, *laptop->encrypt_to_device("@alice:x", "PHONE", "m.forwarded_room_key", forward));
  auto result = receive(phone, event);
  ASSERT_TRUE(decrypted(result));
  EXPECT_EQ(decrypted(result)->event["content"]["body"], "hi");
  EXPECT_TRUE(decrypted(result)->info.forwarded);
  EXPECT_FALSE(decrypted(result)->info.verified);
  EXPECT_FALSE(decrypted(result)->info.sender_device.has_value());
}

}  // namespace
}  // namespace matrix::crypto
