#include "tk/key_event.hpp"

#include <gtest/gtest.h>

namespace {

struct Case {
    tk::UncodedKey key;
    bool ctrl, shift, meta;
    tk::KeyCode code;
    std::string text;
};

TEST(UncodedKeyEvent, Table)
{
    const Case cases[] = {
        {{'A', "\x01"}, true, false, false, tk::KeyCode::Character, "a"},
        {{'A', "\x01"}, true, true, false, tk::KeyCode::Character, "A"},
        {{'A', ""}, false, false, true, tk::KeyCode::Character, "a"},
        {{'A', "\xC3\xA4"}, false, false, false, tk::KeyCode::Character, "\xC3\xA4"}, // layout text wins
        {{'5', ""}, false, false, false, tk::KeyCode::Character, "5"},
        {{'Q', "\x11"}, false, true, false, tk::KeyCode::Character, "Q"},
        {{0, "\x7f"}, false, false, false, tk::KeyCode::Other, ""},
        {{0, ""}, true, false, false, tk::KeyCode::Other, ""},
    };
    for (const auto& c : cases) {
        const auto ev = tk::make_uncoded_key_event(c.key, c.ctrl, c.shift, false, c.meta, false);
        EXPECT_EQ(ev.key, c.code);
        EXPECT_EQ(ev.text, c.text);
        EXPECT_EQ(ev.ctrl, c.ctrl);
        EXPECT_EQ(ev.shift, c.shift);
    }
}

} // namespace
