#include <gtest/gtest.h>

#include <map>
#include <set>

#include "matrix/crypto/verification/sas_emoji.hpp"
#include "matrix/crypto/verification/sas_math.hpp"
#include "matrix/crypto/verification/verification_machine.hpp"

namespace matrix::crypto::verification {
namespace {

// --- the arithmetic ---

struct StringCase {
  std::vector<std::uint8_t> bytes;
  std::array<std::uint8_t, 7> emoji;
  std::array<std::uint16_t, 3> decimals;
};

TEST(SasMath, EmojiAndDecimalsTakeTheLeadingBitsOfTheBytes) {
  const std::vector<StringCase> cases = {
      {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, {1000, 1000, 1000}},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {63, 63, 63, 63, 63, 63, 63}, {9191, 9191, 9191}},
      // 000001 000010 000011 000100 000101 000110 000111 | 000000
      {{0x04, 0x20, 0xC4, 0x14, 0x61, 0xC0}, {1, 2, 3, 4, 5, 6, 7}, {1000 + 0x84, 1000 + 0x310, 1000 + 0xA30}},
      // Only the top 2 bits of the sixth byte count for the emoji.
      {{0, 0, 0, 0, 0, 0x3F}, {0, 0, 0, 0, 0, 0, 0}, {1000, 1000, 1000}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(emoji_indices(c.bytes), c.emoji);
    EXPECT_EQ(sas_decimals(c.bytes), c.decimals);
  }
}

TEST(SasMath, EmojiTableMatchesTheWellKnownEnds) {
  const auto& table = sas_emoji_table();
  EXPECT_EQ(table[0].symbol, "🐶");
  EXPECT_EQ(table[0].description, "Dog");
  EXPECT_EQ(table[63].description, "Pin");
  std::set<std::string_view> symbols;
  for (const auto& e : table) symbols.insert(e.symbol);
  EXPECT_EQ(symbols.size(), 64u);
}

TEST(SasMath, InfoStringsFollowTheWireLayout) {
  EXPECT_EQ(sas_info({"@a:x", "A", "ka", "@b:x", "B", "kb", "txn"}), "MATRIX_KEY_VERIFICATION_SAS|@a:x|A|ka|@b:x|B|kb|txn");
  EXPECT_EQ(mac_info("@a:x", "A", "@b:x", "B", "txn", "ed25519:A"),
            "MATRIX_KEY_VERIFICATION_MAC@a:xA@b:xBtxned25519:A");
}

TEST(SasMath, CommitmentIsUnpaddedBase64OfSha256OverKeyAndCanonicalStart) {
  // sha256("k{\"a\":1}") in unpadded base64.
  auto commitment = sas_commitment("k", nlohmann::json{{"a", 1}});
  ASSERT_TRUE(commitment.ok());
  EXPECT_EQ(*commitment, "Sw3ILgftzcU9eREk2rf51FFa4cyWogmOwVs+REs7Gd8");
  EXPECT_EQ(unpadded_base64(reinterpret_cast<const std::uint8_t*>("ab"), 2), "YWI");
}

TEST(SasMath, BothKeyPairsDeriveTheSameBytesAndMacs) {
  auto a = SasKeyPair::create();
  auto b = SasKeyPair::create();
  ASSERT_TRUE(a.ok() && b.ok());
  ASSERT_TRUE(a->set_their_key(b->public_key()).ok());
  ASSERT_TRUE(b->set_their_key(a->public_key()).ok());
  auto bytes_a = a->generate_bytes("info", 6);
  auto bytes_b = b->generate_bytes("info", 6);
  ASSERT_TRUE(bytes_a.ok() && bytes_b.ok());
  EXPECT_EQ(*bytes_a, *bytes_b);
  auto other = b->generate_bytes("other info", 6);
  EXPECT_NE(*bytes_a, *other);
  auto mac_a = a->calculate_mac("key", "mac info");
  auto mac_b = b->calculate_mac("key", "mac info");
  ASSERT_TRUE(mac_a.ok() && mac_b.ok());
  EXPECT_EQ(*mac_a, *mac_b);
  EXPECT_EQ(mac_a->size(), 43u);  // 32 bytes, unpadded base64
  EXPECT_EQ(mac_a->find('='), std::string::npos);
  EXPECT_FALSE(a->set_their_key("not base64 !").ok());
}

// --- two machines over a fake transport ---

struct Side {
  std::string user;
  std::string device;
  std::string ed25519;
  // What this side knows of other devices: (user, device) -> ed25519.
  std::map<std::pair<std::string, std::string>, std::string> known;
  std::vector<std::pair<std::string, std::string>> verified;
  std::int64_t* now = nullptr;
  std::unique_ptr<VerificationMachine> machine;

  void open() {
    DeviceDirectory directory;
    directory.device = [this](const std::string& u, const std::string& d) -> std::optional<DeviceInfo> {
      auto found = known.find({u, d});
      if (found == known.end()) return std::nullopt;
      DeviceInfo info;
      info.user_id = u;
      info.device_id = d;
      info.ed25519 = found->second;
      return info;
    };
    directory.device_ids = [this](const std::string& u) {
      std::vector<std::string> ids;
      for (const auto& [key, ignored] : known)
        if (key.first == u) ids.push_back(key.second);
      return ids;
    };
    directory.mark_verified = [this](const std::string& u, const std::string& d) {
      verified.emplace_back(u, d);
      return Status{};
    };
    machine = std::make_unique<VerificationMachine>(OwnDevice{user, device, ed25519}, directory,
                                                    [this] { return *now; });
  }
};

class Verification : public ::testing::Test {
 protected:
  void SetUp() override {
    alice = {"@me:x", "ALICE", "ed_alice", {}, {}, &now, nullptr};
    bob = {"@me:x", "BOB", "ed_bob", {}, {}, &now, nullptr};
    alice.known[{"@me:x", "BOB"}] = "ed_bob";
    bob.known[{"@me:x", "ALICE"}] = "ed_alice";
    alice.open();
    bob.open();
  }

  // Delivers `message` from `from` to every side it addresses; answers what was delivered.
  std::vector<std::string> deliver(const Side& from, const OutgoingVerificationMessage& message) {
    std::vector<std::string> types;
    for (auto& [user, devices] : message.body["messages"].items()) {
      for (auto& [device, content] : devices.items()) {
        for (Side* to : {&alice, &bob, &carol}) {
          if (to->machine && to->user == user && to->device == device) {
            to->machine->receive_to_device(from.user, message.event_type, content);
            types.push_back(message.event_type);
          }
        }
      }
    }
    return types;
  }

  // Passes queued answers both ways until both sides are quiet.
  void pump() {
    for (int round = 0; round < 20; ++round) {
      bool any = false;
      for (Side* side : {&alice, &bob, &carol}) {
        if (!side->machine) continue;
        for (const auto& message : side->machine->take_outgoing()) {
          deliver(*side, message);
          any = true;
        }
      }
      if (!any) return;
    }
    FAIL() << "the machines kept talking";
  }

  // Alice asks, Bob accepts: answers the flow id.
  std::string ready_flow() {
    auto requested = alice.machine->request_verification("@me:x");
    EXPECT_TRUE(requested.ok());
    deliver(alice, requested->second);
    const std::string flow_id = requested->first.flow_id();
    auto incoming = bob.machine->get_request("@me:x", flow_id);
    EXPECT_TRUE(incoming.has_value());
    EXPECT_EQ(incoming->state().phase, RequestPhase::Requested);
    auto ready = incoming->accept();
    EXPECT_TRUE(ready.has_value());
    deliver(bob, *ready);
    EXPECT_EQ(requested->first.state().phase, RequestPhase::Ready);
    EXPECT_EQ(requested->first.state().other_device_id, "BOB");
    return flow_id;
  }

  // Alice starts the SAS and the keys are exchanged.
  std::string keys_exchanged() {
    const std::string flow_id = ready_flow();
    auto request = alice.machine->get_request("@me:x", flow_id);
    auto started = request->start_sas();
    EXPECT_TRUE(started.ok() && started->has_value());
    deliver(alice, (*started)->second);
    pump();
    return flow_id;
  }

  SasState sas_state(Side& side, const std::string& flow_id) {
    auto sas = side.machine->get_sas("@me:x", flow_id);
    EXPECT_TRUE(sas.has_value());
    return sas ? sas->state() : SasState{};
  }

  std::int64_t now = 1'700'000'000'000;
  Side alice, bob, carol;
};

TEST_F(Verification, BothSidesShowTheSameStringsAndVerifyEachOther) {
  const std::string flow_id = keys_exchanged();
  const SasState a = sas_state(alice, flow_id);
  const SasState b = sas_state(bob, flow_id);
  ASSERT_EQ(a.phase, SasPhase::KeysExchanged);
  ASSERT_EQ(b.phase, SasPhase::KeysExchanged);
  ASSERT_TRUE(a.emoji.has_value());
  EXPECT_EQ(a.emoji->size(), 7u);
  EXPECT_EQ(a.emoji, b.emoji);
  EXPECT_EQ(a.decimals, b.decimals);
  for (auto d : a.decimals) EXPECT_TRUE(d >= 1000 && d <= 9191);

  auto alice_sas = alice.machine->get_sas("@me:x", flow_id);
  auto bob_sas = bob.machine->get_sas("@me:x", flow_id);
  auto alice_sent = alice_sas->confirm();
  ASSERT_TRUE(alice_sent.ok());
  ASSERT_EQ(alice_sent->size(), 1u);  // only the MAC: Bob's has not come yet
  EXPECT_EQ((*alice_sent)[0].event_type, kMacType);
  for (const auto& m : *alice_sent) deliver(alice, m);
  EXPECT_TRUE(bob.verified.empty());  // Bob has not confirmed

  auto bob_sent = bob_sas->confirm();
  ASSERT_TRUE(bob_sent.ok());
  ASSERT_EQ(bob_sent->size(), 2u);  // MAC and done
  for (const auto& m : *bob_sent) deliver(bob, m);
  pump();

  EXPECT_EQ(alice_sas->state().phase, SasPhase::Done);
  EXPECT_EQ(bob_sas->state().phase, SasPhase::Done);
  EXPECT_EQ(alice.verified, (std::vector<std::pair<std::string, std::string>>{{"@me:x", "BOB"}}));
  EXPECT_EQ(bob.verified, (std::vector<std::pair<std::string, std::string>>{{"@me:x", "ALICE"}}));
}

// The phases a receiver holds, in order.
template <class State>
auto phases_of(typename Broadcast<State>::Receiver& receiver) {
  std::vector<decltype(State{}.phase)> out;
  for (;;) {
    auto item = receiver.try_receive();
    if (!item || item->index() != 0) break;
    out.push_back(std::get<0>(*item).phase);
  }
  return out;
}

TEST_F(Verification, StateChangesReachSubscribers) {
  const std::string flow_id = ready_flow();
  auto request = alice.machine->get_request("@me:x", flow_id);
  auto updates = request->subscribe();
  auto started = request->start_sas();
  ASSERT_TRUE(started.ok() && started->has_value());
  deliver(alice, (*started)->second);
  pump();
  const auto request_phases = phases_of<RequestState>(updates);
  EXPECT_EQ(request_phases, std::vector<RequestPhase>{RequestPhase::Transitioned});
  EXPECT_EQ((*started)->first.state().phase, SasPhase::KeysExchanged);
}

TEST_F(Verification, AWrongMacCancelsWithKeyMismatch) {
  // Alice holds another key for Bob's device than the one Bob MACs.
  alice.known[{"@me:x", "BOB"}] = "ed_impostor";
  const std::string flow_id = keys_exchanged();
  auto bob_sas = bob.machine->get_sas("@me:x", flow_id);
  auto alice_sas = alice.machine->get_sas("@me:x", flow_id);
  auto bob_sent = bob_sas->confirm();
  ASSERT_TRUE(bob_sent.ok());
  for (const auto& m : *bob_sent) deliver(bob, m);
  auto sent = alice_sas->confirm();
  ASSERT_TRUE(sent.ok());
  for (const auto& m : *sent) deliver(alice, m);
  pump();
  EXPECT_EQ(alice_sas->state().phase, SasPhase::Cancelled);
  EXPECT_EQ(alice_sas->state().cancel_code, kCancelKeyMismatch);
  EXPECT_EQ(bob_sas->state().phase, SasPhase::Cancelled);
  EXPECT_EQ(bob_sas->state().cancel_code, kCancelKeyMismatch);
  EXPECT_TRUE(alice.verified.empty());
}

TEST_F(Verification, ATamperedKeyBreaksTheCommitment) {
  const std::string flow_id = ready_flow();
  auto started = alice.machine->get_request("@me:x", flow_id)->start_sas();
  deliver(alice, (*started)->second);
  // Bob's accept reaches Alice; Alice sends her key.
  for (const auto& m : bob.machine->take_outgoing()) deliver(bob, m);
  alice.machine->take_outgoing();
  // A key that is not the one Bob committed to.
  auto other = SasKeyPair::create();
  alice.machine->receive_to_device("@me:x", kKeyType, {{"transaction_id", flow_id}, {"key", other->public_key()}});
  EXPECT_EQ(sas_state(alice, flow_id).cancel_code, kCancelMismatchedCommitment);
}

TEST_F(Verification, OutOfOrderMessagesCancelAsUnexpected) {
  struct Case {
    const char* name;
    bool ready;
    const char* type;
    nlohmann::json content;
  };
  const std::vector<Case> cases = {
      {"start before ready", false, kStartType,
       {{"from_device", "BOB"}, {"method", kSasMethod}, {"key_agreement_protocols", {kKeyAgreement}},
        {"hashes", {kHash}}, {"message_authentication_codes", {kMacMethod}}, {"short_authentication_string", {"decimal"}}}},
      {"key before any SAS", true, kKeyType, {{"key", "abc"}}},
      {"MAC before the keys", true, kMacType, {{"mac", nlohmann::json::object()}, {"keys", "x"}}},
      {"accept we did not ask for", true, kAcceptType,
       {{"key_agreement_protocol", kKeyAgreement}, {"hash", kHash}, {"message_authentication_code", kMacMethod},
        {"short_authentication_string", {"decimal"}}, {"commitment", "c"}}},
  };
  for (const auto& c : cases) {
    SetUp();
    auto requested = alice.machine->request_verification("@me:x");
    deliver(alice, requested->second);
    const std::string flow_id = requested->first.flow_id();
    if (c.ready) deliver(bob, *bob.machine->get_request("@me:x", flow_id)->accept());
    auto content = c.content;
    content["transaction_id"] = flow_id;
    alice.machine->receive_to_device("@me:x", c.type, content);
    auto state = requested->first.state();
    EXPECT_EQ(state.phase, RequestPhase::Cancelled) << c.name;
    EXPECT_EQ(state.cancel_code, kCancelUnexpectedMessage) << c.name;
    // Bob is told.
    pump();
    EXPECT_EQ(bob.machine->get_request("@me:x", flow_id)->state().cancel_code, kCancelUnexpectedMessage) << c.name;
  }
}

TEST_F(Verification, UnsupportedMethodsCancelAsUnknownMethod) {
  const std::string flow_id = ready_flow();
  alice.machine->receive_to_device("@me:x", kStartType,
                                   {{"transaction_id", flow_id},
                                    {"from_device", "BOB"},
                                    {"method", kSasMethod},
                                    {"key_agreement_protocols", {"curve25519"}},
                                    {"hashes", {kHash}},
                                    {"message_authentication_codes", {kMacMethod}},
                                    {"short_authentication_string", {"decimal"}}});
  EXPECT_EQ(alice.machine->get_request("@me:x", flow_id)->state().cancel_code, kCancelUnknownMethod);
}

TEST_F(Verification, QuietFlowsTimeOut) {
  const std::string flow_id = ready_flow();
  now += std::chrono::duration_cast<std::chrono::milliseconds>(kVerificationTimeout).count() - 1;
  alice.machine->expire_stale();
  EXPECT_EQ(alice.machine->get_request("@me:x", flow_id)->state().phase, RequestPhase::Ready);
  now += 1;
  alice.machine->expire_stale();
  auto state = alice.machine->get_request("@me:x", flow_id)->state();
  EXPECT_EQ(state.phase, RequestPhase::Cancelled);
  EXPECT_EQ(state.cancel_code, kCancelTimeout);
  pump();
  EXPECT_EQ(bob.machine->get_request("@me:x", flow_id)->state().cancel_code, kCancelTimeout);
  // Ended flows are forgotten after a while.
  now += std::chrono::duration_cast<std::chrono::milliseconds>(kVerificationTimeout).count();
  alice.machine->expire_stale();
  EXPECT_FALSE(alice.machine->get_request("@me:x", flow_id).has_value());
}

TEST_F(Verification, StaleRequestsAreNotTakenUp) {
  const auto ten_minutes = std::chrono::duration_cast<std::chrono::milliseconds>(kVerificationTimeout).count();
  for (std::int64_t age : {ten_minutes, -ten_minutes}) {
    bob.machine->receive_to_device(
        "@me:x", kRequestType,
        {{"transaction_id", "t" + std::to_string(age)}, {"from_device", "ALICE"}, {"methods", {kSasMethod}},
         {"timestamp", now - age}});
    EXPECT_FALSE(bob.machine->get_request("@me:x", "t" + std::to_string(age)).has_value()) << age;
  }
  bob.machine->receive_to_device("@me:x", kRequestType,
                                 {{"transaction_id", "fresh"}, {"from_device", "ALICE"}, {"methods", {kSasMethod}},
                                  {"timestamp", now - ten_minutes + 1000}});
  EXPECT_TRUE(bob.machine->get_request("@me:x", "fresh").has_value());
}

TEST_F(Verification, SimultaneousStartsSettleOnTheSmallerDevice) {
  const std::string flow_id = ready_flow();
  auto a = alice.machine->get_request("@me:x", flow_id)->start_sas();
  auto b = bob.machine->get_request("@me:x", flow_id)->start_sas();
  ASSERT_TRUE(a.ok() && a->has_value() && b.ok() && b->has_value());
  deliver(alice, (*a)->second);
  deliver(bob, (*b)->second);
  pump();
  const SasState sa = sas_state(alice, flow_id);
  const SasState sb = sas_state(bob, flow_id);
  ASSERT_EQ(sa.phase, SasPhase::KeysExchanged);
  ASSERT_EQ(sb.phase, SasPhase::KeysExchanged);
  EXPECT_EQ(sa.emoji, sb.emoji);
  EXPECT_EQ(sa.decimals, sb.decimals);
  // A second start on a flow that has a SAS starts nothing.
  auto again = alice.machine->get_request("@me:x", flow_id)->start_sas();
  ASSERT_TRUE(again.ok());
  EXPECT_FALSE(again->has_value());
}

TEST_F(Verification, AcceptingTellsTheOtherAskedDevicesAndCancelSendsTheCode) {
  carol = {"@me:x", "CAROL", "ed_carol", {{{"@me:x", "ALICE"}, "ed_alice"}}, {}, &now, nullptr};
  carol.open();
  alice.known[{"@me:x", "CAROL"}] = "ed_carol";
  auto requested = alice.machine->request_verification("@me:x");
  ASSERT_TRUE(requested.ok());
  EXPECT_EQ(deliver(alice, requested->second).size(), 2u);
  const std::string flow_id = requested->first.flow_id();
  deliver(bob, *bob.machine->get_request("@me:x", flow_id)->accept());
  pump();
  EXPECT_EQ(carol.machine->get_request("@me:x", flow_id)->state().cancel_code, kCancelAccepted);
  EXPECT_EQ(bob.machine->get_request("@me:x", flow_id)->state().phase, RequestPhase::Ready);

  // Accepting twice, or a request we sent, sends nothing.
  EXPECT_FALSE(bob.machine->get_request("@me:x", flow_id)->accept().has_value());
  EXPECT_FALSE(requested->first.accept().has_value());

  auto cancel = requested->first.cancel(kCancelUser);
  ASSERT_TRUE(cancel.has_value());
  EXPECT_EQ(cancel->event_type, kCancelType);
  EXPECT_EQ(cancel->body["messages"]["@me:x"]["BOB"]["code"], kCancelUser);
  deliver(alice, *cancel);
  EXPECT_EQ(bob.machine->get_request("@me:x", flow_id)->state().cancel_code, kCancelUser);
  EXPECT_FALSE(requested->first.cancel(kCancelUser).has_value());
}

TEST_F(Verification, MessagesFromAnotherUserDoNotTouchTheFlow) {
  const std::string flow_id = ready_flow();
  alice.machine->receive_to_device("@mallory:x", kCancelType, {{"transaction_id", flow_id}, {"code", "m.user"}});
  EXPECT_EQ(alice.machine->get_request("@me:x", flow_id)->state().phase, RequestPhase::Ready);
}

TEST_F(Verification, NoDevicesNoRequest) {
  auto requested = alice.machine->request_verification("@stranger:x");
  ASSERT_FALSE(requested.ok());
}

}  // namespace
}  // namespace matrix::crypto::verification
