#include "tk/theme.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tk {

namespace {

constexpr Color c(std::uint32_t rgba) { return Color::from_rgba(rgba); }
constexpr Color opaque(Color x) { return x.with_alpha(255); }

Theme make_light()
{
    Theme t;
    t.mode = ThemeMode::Light;
    t.window_bg = c(0xffffffff);
    t.panel_bg = c(0xf0f2f5ff);
    t.selected_bg = c(0xe4e6ebff);
    t.row_hover_bg = c(0xe7e9eeff);
    t.control_bg = c(0xdadde5ff);
    t.control_pressed_bg = c(0xc6cad4ff);
    t.surface_bg = c(0xf8f9faff);
    t.input_bg = c(0xf0f2f5ff);
    t.border = c(0xd0d3d8ff);
    t.divider = c(0xd0d3d8ff);
    t.faint_text = c(0x92959aff);
    t.popup_border = c(0xbbbec4ff);
    t.text = c(0x111111ff);
    t.secondary_text = c(0x76767bff);
    t.muted_text = c(0x76767cff);
    t.on_accent_text = c(0xffffffff);
    t.accent = c(0x0072edff);
    t.accent_hover = c(0x1a92ffff);
    t.accent_pressed = c(0x006bd1ff);
    t.hover_overlay = c(0x0000000f);
    t.pressed_overlay = c(0x0000001f);
    t.secondary_button_bg = c(0xf0f2f5ff);
    t.accent_tint_bg = c(0xe4f0ffff);
    t.danger = c(0xd93636ff);
    t.danger_hover = c(0xe04848ff);
    t.danger_pressed = c(0xb52a2aff);
    t.success_text = c(0x008a00ff);
    t.chip_bg = c(0xebedf0ff);
    t.accent_tint_strong = c(0xcfe3ffff);
    t.chip_border = c(0xd0d3d8ff);
    t.accent_border = c(0x9cc4ffff);
    t.tinted_text = c(0x111111ff);
    t.accent_text = c(0x004a9eff);
    t.indicator = c(0x0072edff);
    t.on_indicator_text = c(0xffffffff);
    t.online = c(0x0eac20ff);
    t.warning = c(0xeb7107ff);
    t.offline = c(0xb0b3baff);
    t.selected_row_bg = c(0xcfe3ffff);
    t.selected_row_text = c(0x004a9eff);
    t.text_selection = c(0x0084ff50);
    t.code_bg = c(0xd9dce3ff);
    t.link = c(0x0072edff);
    t.disabled_text = c(0x76767cff);
    t.selected_text = c(0x111111ff);
    t.error = c(0xcc3333ff);
    t.notice_bg = c(0xfff4d6ff);
    t.notice_border = c(0xe0c97aff);
    t.notice_text = c(0x5c4500ff);
    t.offline_banner_bg = c(0xffb300ff);
    t.offline_banner_text = c(0x332600ff);
    t.active_text = c(0x111111ff);
    return t;
}

Theme make_dark()
{
    Theme t;
    t.mode = ThemeMode::Dark;
    t.window_bg = c(0x1b1d21ff);
    t.panel_bg = c(0x16181cff);
    t.selected_bg = c(0x2a2d33ff);
    t.row_hover_bg = c(0x23262bff);
    t.control_bg = c(0x2d3138ff);
    t.control_pressed_bg = c(0x3c414aff);
    t.surface_bg = c(0x202327ff);
    t.input_bg = c(0x16181cff);
    t.border = c(0x33363bff);
    t.divider = c(0x33363bff);
    t.faint_text = c(0x65686dff);
    t.popup_border = c(0x50535aff);
    t.text = c(0xf0f0f2ff);
    t.secondary_text = c(0xa0a0a8ff);
    t.muted_text = c(0x84848cff);
    t.on_accent_text = c(0x0b1320ff);
    t.accent = c(0x4da3ffff);
    t.accent_hover = c(0x66b3ffff);
    t.accent_pressed = c(0x3388e0ff);
    t.hover_overlay = c(0xffffff14);
    t.pressed_overlay = c(0xffffff28);
    t.secondary_button_bg = c(0x24272cff);
    t.accent_tint_bg = c(0x1e2a3dff);
    t.danger = c(0xe45656ff);
    t.danger_hover = c(0xec6868ff);
    t.danger_pressed = c(0xc44343ff);
    t.success_text = c(0x23b064ff);
    t.chip_bg = c(0x2a2d33ff);
    t.accent_tint_strong = c(0x1f3a66ff);
    t.chip_border = c(0x33363bff);
    t.accent_border = c(0x2d55a0ff);
    t.tinted_text = c(0xe6e6e8ff);
    t.accent_text = c(0xbfd8ffff);
    t.indicator = c(0x4da3ffff);
    t.on_indicator_text = c(0x0b1320ff);
    t.online = c(0x23b064ff);
    t.warning = c(0xe08c1aff);
    t.offline = c(0x606470ff);
    t.selected_row_bg = c(0x1f3a66ff);
    t.selected_row_text = c(0xbfd8ffff);
    t.text_selection = c(0x4da3ff50);
    t.code_bg = c(0x2e3138ff);
    t.link = c(0x4da3ffff);
    t.disabled_text = c(0x84848cff);
    t.selected_text = c(0xf0f0f2ff);
    t.error = c(0xcc3333ff);
    t.notice_bg = c(0xfff4d6ff);
    t.notice_border = c(0xe0c97aff);
    t.notice_text = c(0x5c4500ff);
    t.offline_banner_bg = c(0xffb300ff);
    t.offline_banner_text = c(0x332600ff);
    t.active_text = c(0xf0f0f2ff);
    return t;
}

// The twelve colours in which an accent variant differs from its base theme.
void apply_forest_light(Theme& t)
{
    t.accent = c(0x00863aff);
    t.accent_hover = c(0x00b14dff);
    t.accent_pressed = c(0x00692eff);
    t.accent_tint_bg = c(0xe4f2eaff);
    t.accent_tint_strong = c(0xcee7d9ff);
    t.accent_border = c(0xa5d4b9ff);
    t.accent_text = c(0x006029ff);
    t.indicator = c(0x00863aff);
    t.selected_row_bg = c(0xcee7d9ff);
    t.selected_row_text = c(0x006029ff);
    t.text_selection = c(0x00ff6f50);
    t.link = c(0x00863aff);
}

void apply_sunset_light(Theme& t)
{
    t.accent = c(0xd23f00ff);
    t.accent_hover = c(0xfe4c00ff);
    t.accent_pressed = c(0xb63700ff);
    t.accent_tint_bg = c(0xf5edeaff);
    t.accent_tint_strong = c(0xecded9ff);
    t.accent_border = c(0xd9bcafff);
    t.accent_text = c(0x972d00ff);
    t.indicator = c(0xd23f00ff);
    t.selected_row_bg = c(0xecded9ff);
    t.selected_row_text = c(0x972d00ff);
    t.text_selection = c(0xff4d0050);
    t.link = c(0xd23f00ff);
}

void apply_violet_light(Theme& t)
{
    t.accent = c(0x983effff);
    t.accent_hover = c(0xaf69ffff);
    t.accent_pressed = c(0x8921ffff);
    t.accent_tint_bg = c(0xf2edf6ff);
    t.accent_tint_strong = c(0xe6dfefff);
    t.accent_border = c(0xc7b5dbff);
    t.accent_text = c(0x6900e2ff);
    t.indicator = c(0x983effff);
    t.selected_row_bg = c(0xe6dfefff);
    t.selected_row_text = c(0x6900e2ff);
    t.text_selection = c(0x7700ff50);
    t.link = c(0x983effff);
}

void apply_forest_dark(Theme& t)
{
    t.accent = c(0x009a43ff);
    t.accent_hover = c(0x00b34dff);
    t.accent_pressed = c(0x007031ff);
    t.accent_tint_bg = c(0x0f1e15ff);
    t.accent_tint_strong = c(0x144228ff);
    t.accent_border = c(0x237c49ff);
    t.accent_text = c(0x00d85eff);
    t.indicator = c(0x009a43ff);
    t.selected_row_bg = c(0x144228ff);
    t.selected_row_text = c(0x00d85eff);
    t.text_selection = c(0x009a4350);
    t.link = c(0x009a43ff);
}

void apply_sunset_dark(Theme& t)
{
    t.accent = c(0xf14800ff);
    t.accent_hover = c(0xff540bff);
    t.accent_pressed = c(0xc73c00ff);
    t.accent_tint_bg = c(0x332119ff);
    t.accent_tint_strong = c(0x5a2e1cff);
    t.accent_border = c(0x944a2aff);
    t.accent_text = c(0xffa681ff);
    t.indicator = c(0xf14800ff);
    t.selected_row_bg = c(0x5a2e1cff);
    t.selected_row_text = c(0xffa681ff);
    t.text_selection = c(0xf1480050);
    t.link = c(0xf14800ff);
}

void apply_violet_dark(Theme& t)
{
    t.accent = c(0xa85dffff);
    t.accent_hover = c(0xb676ffff);
    t.accent_pressed = c(0x9233ffff);
    t.accent_tint_bg = c(0x39264eff);
    t.accent_tint_strong = c(0x4d2579ff);
    t.accent_border = c(0x6f33b4ff);
    t.accent_text = c(0xd3acffff);
    t.indicator = c(0xa85dffff);
    t.selected_row_bg = c(0x4d2579ff);
    t.selected_row_text = c(0xd3acffff);
    t.text_selection = c(0xa85dff50);
    t.link = c(0xa85dffff);
}

using Variants = std::array<Theme, accent_theme_count>;

Variants make_variants(ThemeMode mode)
{
    const Theme base = mode == ThemeMode::Dark ? make_dark() : make_light();
    Variants v;
    v.fill(base);
    for (int i = 0; i < accent_theme_count; ++i)
        v[i].accent_theme = static_cast<AccentTheme>(i);
    const bool dark = mode == ThemeMode::Dark;
    (dark ? apply_forest_dark : apply_forest_light)(v[1]);
    (dark ? apply_sunset_dark : apply_sunset_light)(v[2]);
    (dark ? apply_violet_dark : apply_violet_light)(v[3]);
    return v;
}

const Variants& light_variants()
{
    static const Variants v = make_variants(ThemeMode::Light);
    return v;
}

const Variants& dark_variants()
{
    static const Variants v = make_variants(ThemeMode::Dark);
    return v;
}

// Luma of gamma-encoded channels, 0..1; used for the quick light/dark decisions.
float encoded_luma(Color x) { return (0.2126f * x.r + 0.7152f * x.g + 0.0722f * x.b) / 255.0f; }

std::uint8_t clamp_channel(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

Color shifted(Color x, int delta)
{
    return {clamp_channel(x.r + delta), clamp_channel(x.g + delta), clamp_channel(x.b + delta), 255};
}

float hue_degrees(Color x)
{
    const float r = x.r / 255.0f, g = x.g / 255.0f, b = x.b / 255.0f;
    const float mx = std::max({r, g, b});
    const float mn = std::min({r, g, b});
    const float chroma = mx - mn;
    if (chroma < 2.0f / 255.0f)
        return 211.0f;
    float h;
    if (mx == r)
        h = (g - b) / chroma;
    else if (mx == g)
        h = (b - r) / chroma + 2.0f;
    else
        h = (r - g) / chroma + 4.0f;
    h *= 60.0f;
    if (h < 0)
        h += 360.0f;
    return h;
}

Color tint(float hue, float chroma, float offset)
{
    const int sector = static_cast<int>(hue / 60.0f);
    const float f = hue / 60.0f - static_cast<float>(sector);
    const float x = (sector % 2 == 1) ? chroma * (1.0f - f) : chroma * f;
    float r = 0, g = 0, b = 0;
    switch (sector) {
    case 0: r = chroma; g = x; break;
    case 1: r = x; g = chroma; break;
    case 2: g = chroma; b = x; break;
    case 3: g = x; b = chroma; break;
    case 4: r = x; b = chroma; break;
    default: r = chroma; b = x; break;
    }
    const auto channel = [offset](float v) {
        return clamp_channel(static_cast<int>((v + offset) * 255.0f + 0.5f));
    };
    return {channel(r), channel(g), channel(b), 255};
}

} // namespace

const Theme& Theme::light() { return light_variants()[0]; }

const Theme& Theme::dark() { return dark_variants()[0]; }

const Theme& Theme::variant(ThemeMode mode, AccentTheme accent)
{
    const auto index = static_cast<std::int32_t>(accent);
    const bool known_accent = index >= 0 && index < accent_theme_count;
    if (mode == ThemeMode::Dark)
        return known_accent ? dark_variants()[index] : dark();
    if (mode == ThemeMode::Light && known_accent)
        return light_variants()[index];
    return light();
}

const AccentThemeInfo* accent_theme_infos()
{
    static const AccentThemeInfo infos[accent_theme_count] = {
        {AccentTheme::Blue, "Blue", 211.0f},
        {AccentTheme::Forest, "Forest", 146.0f},
        {AccentTheme::Sunset, "Sunset", 18.0f},
        {AccentTheme::Violet, "Violet", 268.0f},
        {AccentTheme::System, "System", 0.0f},
    };
    return infos;
}

void apply_system_accent(Theme& t, Color a)
{
    const bool dark = t.mode == ThemeMode::Dark;
    Color base = a.with_alpha(255);
    if (dark) {
        const auto lift = [](std::uint8_t v) { return static_cast<std::uint8_t>(std::min<int>(v, 207) + 48); };
        base = {lift(a.r), lift(a.g), lift(a.b), 255};
    }
    t.accent = base;
    t.indicator = base;
    t.link = base;
    t.text_selection = base.with_alpha(0x50);
    t.accent_hover = shifted(base, dark ? 24 : -26);
    t.accent_pressed = shifted(base, dark ? -24 : -48);
    const Color on_accent = encoded_luma(base) > 0.45f ? c(0x1b1b1bff) : c(0xffffffff);
    t.on_accent_text = on_accent;
    t.on_indicator_text = on_accent;

    const float hue = hue_degrees(a);
    const Color strong = dark ? tint(hue, 0.27644798f, 0.12257601f) : tint(hue, 0.065869994f, 0.872965f);
    t.accent_tint_strong = strong;
    t.selected_row_bg = strong;
    t.accent_border = dark ? tint(hue, 0.45001602f, 0.176792f) : tint(hue, 0.14987f, 0.710965f);
    const Color text = dark ? tint(hue, 0.25100005f, 0.74899995f) : tint(hue, 0.6196f, 0.0f);
    t.accent_text = text;
    t.selected_row_text = text;
    t.accent_tint_bg = dark ? tint(hue, 0.120904f, 0.117348f) : tint(hue, 0.03703001f, 0.928585f);
}

Theme make_high_contrast_theme(const HighContrastColors& hc)
{
    Theme t;
    t.accent_theme = AccentTheme::Blue;
    t.high_contrast = true;
    t.mode = encoded_luma(hc.window) < 0.5f ? ThemeMode::Dark : ThemeMode::Light;
    t.window_bg = opaque(hc.window);
    t.panel_bg = opaque(hc.window);
    t.selected_bg = opaque(hc.highlight);
    t.row_hover_bg = opaque(hc.window);
    t.control_bg = opaque(hc.window);
    t.control_pressed_bg = opaque(hc.window);
    t.surface_bg = opaque(hc.window);
    t.input_bg = opaque(hc.window);
    t.border = opaque(hc.window_text);
    t.divider = opaque(hc.window_text);
    t.faint_text = opaque(hc.window_text);
    t.popup_border = opaque(hc.window_text);
    t.text = opaque(hc.window_text);
    t.secondary_text = opaque(hc.window_text);
    t.muted_text = opaque(hc.window_text);
    t.on_accent_text = opaque(hc.highlight_text);
    t.accent = opaque(hc.highlight);
    t.accent_hover = opaque(hc.highlight);
    t.accent_pressed = opaque(hc.highlight);
    t.hover_overlay = opaque(hc.window);
    t.pressed_overlay = opaque(hc.window);
    t.secondary_button_bg = opaque(hc.window);
    t.accent_tint_bg = opaque(hc.window);
    t.danger = opaque(hc.highlight);
    t.danger_hover = opaque(hc.highlight);
    t.danger_pressed = opaque(hc.highlight);
    t.success_text = opaque(hc.window_text);
    t.chip_bg = opaque(hc.window);
    t.accent_tint_strong = opaque(hc.highlight);
    t.chip_border = opaque(hc.window_text);
    t.accent_border = opaque(hc.window_text);
    t.tinted_text = opaque(hc.window_text);
    t.accent_text = opaque(hc.highlight_text);
    t.indicator = opaque(hc.highlight);
    t.on_indicator_text = opaque(hc.highlight_text);
    t.online = opaque(hc.highlight);
    t.warning = opaque(hc.window_text);
    t.offline = opaque(hc.gray_text);
    t.selected_row_bg = opaque(hc.highlight);
    t.selected_row_text = opaque(hc.highlight_text);
    t.text_selection = opaque(hc.highlight);
    t.code_bg = opaque(hc.window);
    t.link = opaque(hc.link);
    t.disabled_text = opaque(hc.gray_text);
    t.selected_text = opaque(hc.highlight_text);
    t.error = opaque(hc.window_text);
    t.notice_bg = opaque(hc.window);
    t.notice_border = opaque(hc.window_text);
    t.notice_text = opaque(hc.window_text);
    t.offline_banner_bg = opaque(hc.window);
    t.offline_banner_text = opaque(hc.window_text);
    t.active_text = opaque(hc.highlight_text);
    return t;
}

} // namespace tk
