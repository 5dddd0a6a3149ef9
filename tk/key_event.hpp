#pragma once

#include <cstdint>
#include <string>

namespace tk {

enum class KeyCode : std::int32_t {
    Other = 0,
    Escape = 1,
    Enter = 2,
    Space = 3,
    Tab = 4,
    Backtab = 5,
    Up = 6,
    Down = 7,
    Left = 8,
    Right = 9,
    Home = 10,
    End = 11,
    PageUp = 12,
    PageDown = 13,
    Backspace = 14,
    Delete = 15,
    Menu = 16,
    F10 = 17,
    F1 = 18,
    Character = 19,
};

struct KeyEvent {
    KeyCode key = KeyCode::Other;
    std::string text;
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool meta = false;
    bool auto_repeat = false;
};

// What a surface passes for a key the toolkit has no code for.
struct UncodedKey {
    char ascii = 0;            // 'A'-'Z' or '0'-'9' when the platform names such a key, else 0
    std::string platform_text; // the text the platform produced, UTF-8
};

// Builds the event for an uncoded key: letters under Ctrl or Meta become the
// letter itself so shortcuts match whatever the keyboard layout produced.
KeyEvent make_uncoded_key_event(const UncodedKey& key, bool ctrl, bool shift, bool alt, bool meta,
                                bool auto_repeat);

} // namespace tk
