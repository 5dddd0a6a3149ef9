#include "tk/key_event.hpp"

namespace tk {

namespace {

bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

char letter_case(char upper, bool shift) { return shift ? upper : static_cast<char>(upper - 'A' + 'a'); }

bool first_char_printable(const std::string& s)
{
    if (s.empty())
        return false;
    const auto c = static_cast<unsigned char>(s.front());
    // Control characters (C0 and DEL) are not printable; any UTF-8 lead byte is.
    return c >= 0x20 && c != 0x7f;
}

} // namespace

KeyEvent make_uncoded_key_event(const UncodedKey& key, bool ctrl, bool shift, bool alt, bool meta,
                                bool auto_repeat)
{
    KeyEvent ev;
    ev.ctrl = ctrl;
    ev.shift = shift;
    ev.alt = alt;
    ev.meta = meta;
    ev.auto_repeat = auto_repeat;
    if ((ctrl || meta) && is_letter(key.ascii))
        ev.text = std::string(1, letter_case(key.ascii, shift));
    else if (first_char_printable(key.platform_text))
        ev.text = key.platform_text;
    else if (is_letter(key.ascii))
        ev.text = std::string(1, letter_case(key.ascii, shift));
    else if (is_digit(key.ascii))
        ev.text = std::string(1, key.ascii);
    ev.key = ev.text.empty() ? KeyCode::Other : KeyCode::Character;
    return ev;
}

} // namespace tk
