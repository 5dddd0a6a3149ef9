#include <gtest/gtest.h>

#include <string>

#include "app/shared_records.hpp"

namespace morvane {
namespace {

TEST(SharedRecordTwins, VerificationAndCheckpointCrossWhole) {
  const morvane_ffi::VerificationSas sas{{{"\xF0\x9F\x90\xB6", "Dog"}, {"\xF0\x9F\x94\x91", "Key"}}, 1234, 65535, 0};
  const auto s = from_ffi(sas);
  ASSERT_EQ(s.emojis.size(), 2u);
  EXPECT_EQ(s.emojis[0], (VerificationEmoji{"\xF0\x9F\x90\xB6", "Dog"}));
  EXPECT_EQ(s.emojis[1], (VerificationEmoji{"\xF0\x9F\x94\x91", "Key"}));
  EXPECT_EQ(s.decimal_1, 1234);
  EXPECT_EQ(s.decimal_2, 65535);
  EXPECT_EQ(s.decimal_3, 0);

  const morvane_ffi::RoomExportCheckpointFfi cp{true, "!r:hs", "/tmp/out.html", "html", "$old", 11, 22, 33};
  const auto c = from_ffi(cp);
  EXPECT_EQ((morvane_ffi::RoomExportCheckpointFfi{c.found, c.room_id, c.out_path, c.format, c.oldest_event_id,
                                                  c.oldest_ts_ms, c.events_written, c.updated_at_secs}),
            cp);
  EXPECT_EQ(from_ffi(morvane_ffi::RoomExportCheckpointFfi{}), RoomExportCheckpoint{});
}

TEST(SharedRecordTwins, BotCommandsParseTheirSchemasAndSurviveBadOnes) {
  morvane_ffi::CommandDescriptionFfi d;
  d.command = "roll";
  d.sender = "@bot:hs";
  d.sender_display_name = "Dice";
  d.state_key = "roll";
  d.room_id = "!r:hs";
  d.description = "Rolls dice";
  d.valid = true;
  const char* schemas[] = {
      R"({"schema_type":"primitive","type":"integer"})",  // good
      "",                                                  // empty text
      "{not json",                                         // does not parse
      R"({"schema_type":42})",                             // wrong JSON type
      R"({"schema_type":"primitive","type":"string","extra":[1,2]})",
  };
  for (std::size_t i = 0; i < std::size(schemas); ++i) {
    d.parameters.push_back({"p" + std::to_string(i), schemas[i], "text" + std::to_string(i), i % 2 == 1});
  }
  const auto c = from_ffi(d);
  EXPECT_EQ(c.command, "roll");
  EXPECT_EQ(c.sender, "@bot:hs");
  EXPECT_EQ(c.sender_display_name, "Dice");
  EXPECT_EQ(c.state_key, "roll");
  EXPECT_EQ(c.room_id, "!r:hs");
  EXPECT_EQ(c.description, "Rolls dice");
  EXPECT_TRUE(c.valid);
  ASSERT_EQ(c.parameters.size(), std::size(schemas));
  for (std::size_t i = 0; i < c.parameters.size(); ++i) {
    EXPECT_EQ(c.parameters[i].name, "p" + std::to_string(i));
    EXPECT_EQ(c.parameters[i].param_text, "text" + std::to_string(i));
    EXPECT_EQ(c.parameters[i].optional, i % 2 == 1);
  }
  EXPECT_EQ(c.parameters[0].schema.kind, ParamSchemaKind::primitive);
  EXPECT_EQ(c.parameters[0].schema.primitive, ParamPrimitiveType::integer);
  EXPECT_EQ(c.parameters[1].schema.kind, ParamSchemaKind::unsupported);
  EXPECT_EQ(c.parameters[2].schema.kind, ParamSchemaKind::unsupported);
  EXPECT_EQ(c.parameters[3].schema.kind, ParamSchemaKind::unsupported);
  EXPECT_EQ(c.parameters[4].schema.primitive, ParamPrimitiveType::string);

  const auto list = ffi_vec<CommandDescription>(std::vector<morvane_ffi::CommandDescriptionFfi>{d, {}});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].command, "roll");
  EXPECT_TRUE(list[1].command.empty());
}

TEST(SharedRecordTwins, ImagePacksMaskUsageAndKnowRoomPacksExactly) {
  const std::pair<const char*, bool> sources[] = {
      {"room", true}, {"user", false}, {"room ", false}, {"Room", false}, {"", false}, {"rooms", false},
  };
  for (const auto& [source, is_room] : sources) {
    const morvane_ffi::ImagePackFfi p{"room:!r:hs/k", "Pack", "mxc://hs/a", "by me", 0xFF, source, "!r:hs", "k", true};
    const auto t = from_ffi(p);
    EXPECT_EQ(t.is_room_pack, is_room) << '"' << source << '"';
    EXPECT_EQ(t.usage, 3);
    EXPECT_EQ((ImagePack{p.pack_id, p.display_name, p.avatar_url, p.attribution, 3, is_room, p.pack_room_id,
                         p.pack_state_key, p.enabled_everywhere}),
              t);
  }
  for (const std::uint8_t usage : {0, 1, 2, 3, 4, 6, 0x81}) {
    const morvane_ffi::ImageEntryFfi e{"user", "cat", "mxc://hs/c", "a cat", R"({"w":32})", usage, true};
    const auto t = from_ffi(e);
    EXPECT_EQ(t, (ImagePackImage{"user", "cat", "mxc://hs/c", "a cat", R"({"w":32})",
                                 static_cast<std::uint8_t>(usage & 3), true}))
        << int(usage);
  }
  EXPECT_EQ(ffi_vec<ImagePack>(std::vector<morvane_ffi::ImagePackFfi>(2)).size(), 2u);
  EXPECT_EQ(ffi_vec<ImagePackImage>(std::vector<morvane_ffi::ImageEntryFfi>{}).size(), 0u);
}

TEST(SharedRecordTwins, AccountRecordsCrossWhole) {
  const morvane_ffi::QrGrantBitmap qr{7, "", {0, 0, 0, 255, 255, 255, 255, 255}, 36};
  EXPECT_EQ(from_ffi(qr), (QrGrantBitmap{true, "", qr.modules, 36}));
  EXPECT_EQ(from_ffi(morvane_ffi::QrGrantBitmap{0, "no camera", {}, 0}), (QrGrantBitmap{false, "no camera", {}, 0}));

  const morvane_ffi::DeleteDeviceBegin del{1, "", true, "https://hs/_matrix/client/v3/auth/m.login.password/fallback/web?session=s1", "s1"};
  const auto d = from_ffi(del);
  EXPECT_EQ((morvane_ffi::DeleteDeviceBegin{d.status, d.error, d.needs_auth, d.fallback_url, d.session}), del);

  const morvane_ffi::ServerListEntryFfi entry{"Srv", "srv.example", "https://srv.example", "desc", "DE",
                                              {"en", "de"}, "synapse", "open", "https://srv.example/join",
                                              "be nice", "https://srv.example/privacy", true, false, true};
  const auto e = from_ffi(entry);
  EXPECT_EQ((morvane_ffi::ServerListEntryFfi{e.name, e.client_domain, e.homepage, e.description, e.staff_jur,
                                             e.languages, e.software, e.reg_method, e.reg_link, e.rules, e.privacy,
                                             e.longstanding, e.online_status, e.sliding_sync}),
            entry);
}

TEST(SharedRecordOptions, CreateOptionsCrossInEngineOrder) {
  RoomCreateOptions o;
  EXPECT_EQ(o.preset, "private");
  o.name = "Room";
  o.topic = "Topic";
  o.alias = "room";
  o.preset = "public";
  o.encrypted = true;
  o.is_call_room = true;
  o.invitees = {"@a:hs", "@b:hs"};
  o.invite_reason = "join us";
  EXPECT_EQ(to_ffi(o), (morvane_ffi::RoomCreateOptionsFfi{"Room", "Topic", "room", "public", true, false, true,
                                                          {"@a:hs", "@b:hs"}, "join us"}));
}

TEST(SharedRecordOptions, ExportOptionsCleanTheFolderAndNeverEmbedImagesInText) {
  RoomExportOptions o;
  o.output_dir = "/home/u/\xFF" "exports";
  o.format = "txt";
  o.include_images = true;
  o.package_zip = true;
  o.stop_at_ts_ms = 1'700'000'000'000;
  o.options_value = 0;
  o.labels = {"History of {0}", "Exported {0}"};
  o.options_text = "opt \xFF";
  const auto f = to_ffi(o);
  EXPECT_EQ(f.output_dir, "/home/u/\xEF\xBF\xBD" "exports");
  EXPECT_EQ(f.format, "txt");
  EXPECT_FALSE(f.include_images);
  EXPECT_TRUE(f.package_zip);
  EXPECT_EQ(f.stop_at_ts_ms, o.stop_at_ts_ms);
  EXPECT_EQ(f.options_value, 0u);
  EXPECT_EQ(f.labels, o.labels);
  // Only the folder is cleaned; other texts pass unchanged.
  EXPECT_EQ(f.options_text, o.options_text);

  o.format = "html";
  EXPECT_TRUE(to_ffi(o).include_images);
  o.include_images = false;
  EXPECT_FALSE(to_ffi(o).include_images);
}

}  // namespace
}  // namespace morvane
