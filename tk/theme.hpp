#pragma once

#include <cstdint>

#include "tk/color.hpp"

namespace tk {

enum class ThemeMode : std::int32_t {
    Light = 0,
    Dark = 1,
};

enum class AccentTheme : std::int32_t {
    Blue = 0,
    Forest = 1,
    Sunset = 2,
    Violet = 3,
    System = 4, // follow the desktop's accent colour
};

// The six opaque colours a desktop in high-contrast mode provides.
struct HighContrastColors {
    Color window;
    Color window_text;
    Color highlight;
    Color highlight_text;
    Color link;
    Color gray_text;
};

// The whole palette widgets paint with; copied by value.
struct Theme {
    ThemeMode mode = ThemeMode::Light;
    Color window_bg;
    Color panel_bg;
    Color selected_bg;
    Color row_hover_bg;
    Color control_bg;
    Color control_pressed_bg;
    Color surface_bg;
    Color input_bg;
    Color border;
    Color divider;
    Color faint_text;
    Color popup_border;
    Color text;
    Color secondary_text;
    Color muted_text;
    Color on_accent_text;
    Color accent;
    Color accent_hover;
    Color accent_pressed;
    Color hover_overlay;
    Color pressed_overlay;
    Color secondary_button_bg;
    Color accent_tint_bg;
    Color danger;
    Color danger_hover;
    Color danger_pressed;
    Color success_text;
    Color chip_bg;
    Color accent_tint_strong;
    Color chip_border;
    Color accent_border;
    Color tinted_text;
    Color accent_text;
    Color indicator;
    Color on_indicator_text;
    Color online;
    Color warning;
    Color offline;
    Color selected_row_bg;
    Color selected_row_text;
    Color text_selection;
    Color code_bg;
    Color link;
    Color disabled_text;
    Color selected_text;
    Color error;
    Color notice_bg;
    Color notice_border;
    Color notice_text;
    Color offline_banner_bg;
    Color offline_banner_text;
    Color active_text;
    // The accent the theme was made for; named apart from the `accent` colour.
    AccentTheme accent_theme = AccentTheme::Blue;
    bool high_contrast = false;

    friend bool operator==(const Theme&, const Theme&) = default;

    static const Theme& light();
    static const Theme& dark();
    // The precomputed variant, or the base theme of the mode for an unknown
    // combination.
    static const Theme& variant(ThemeMode mode, AccentTheme accent);
};

struct AccentThemeInfo {
    AccentTheme id;
    const char* name;
    float hue; // degrees
};

// Blue, Forest, Sunset, Violet, System, in that order.
const AccentThemeInfo* accent_theme_infos();
inline constexpr int accent_theme_count = 5;

// Rewrites the accent-derived colours from the desktop's accent colour.
void apply_system_accent(Theme& theme, Color desktop_accent);

Theme make_high_contrast_theme(const HighContrastColors& hc);

} // namespace tk
