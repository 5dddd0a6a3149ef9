#include "tk/contrast.hpp"
#include "tk/theme.hpp"

#include <gtest/gtest.h>

namespace {

using tk::AccentTheme;
using tk::Color;
using tk::Theme;
using tk::ThemeMode;

Color c(std::uint32_t v) { return Color::from_rgba(v); }

TEST(Theme, ColourHexOrderIsRgba)
{
    EXPECT_EQ(c(0x11223344), (Color{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(c(0x11223344).rgba(), 0x11223344u);
}

struct VariantCase {
    ThemeMode mode;
    int accent;
    std::uint32_t accent_colour;
    std::uint32_t link;
    std::uint32_t text_selection;
    int accent_field;
};

TEST(Theme, VariantsCarryTheirAccentColours)
{
    const VariantCase cases[] = {
        {ThemeMode::Dark, 3, 0xa85dffff, 0xa85dffff, 0xa85dff50, 3},
        {ThemeMode::Light, 1, 0x00863aff, 0x00863aff, 0x00ff6f50, 1},
        {ThemeMode::Light, 2, 0xd23f00ff, 0xd23f00ff, 0xff4d0050, 2},
        {ThemeMode::Dark, 0, 0x4da3ffff, 0x4da3ffff, 0x4da3ff50, 0},
        {ThemeMode::Light, 4, 0x0072edff, 0x0072edff, 0x0084ff50, 4},
        // Unknown accents fall back to the base theme of the mode.
        {ThemeMode::Dark, 7, 0x4da3ffff, 0x4da3ffff, 0x4da3ff50, 0},
        {ThemeMode::Light, -1, 0x0072edff, 0x0072edff, 0x0084ff50, 0},
    };
    for (const auto& k : cases) {
        const Theme& t = Theme::variant(k.mode, static_cast<AccentTheme>(k.accent));
        EXPECT_EQ(t.mode, k.mode);
        EXPECT_EQ(t.accent_theme, static_cast<AccentTheme>(k.accent_field)) << k.accent;
        EXPECT_EQ(t.link, c(k.link)) << k.accent;
        EXPECT_EQ(t.text_selection, c(k.text_selection)) << k.accent;
        EXPECT_EQ(t.accent, c(k.accent_colour)) << k.accent;
        EXPECT_EQ(t.indicator, c(k.accent_colour)) << k.accent;
    }
    EXPECT_EQ(&Theme::variant(ThemeMode::Dark, static_cast<AccentTheme>(7)), &Theme::dark());
    EXPECT_EQ(&Theme::variant(static_cast<ThemeMode>(9), AccentTheme::Forest), &Theme::light());
}

TEST(Theme, VariantsChangeOnlyTheTwelveAccentColours)
{
    const Theme& base = Theme::dark();
    const Theme& violet = Theme::variant(ThemeMode::Dark, AccentTheme::Violet);
    EXPECT_EQ(violet.window_bg, base.window_bg);
    EXPECT_EQ(violet.on_accent_text, base.on_accent_text);
    EXPECT_EQ(violet.danger, base.danger);
    EXPECT_EQ(violet.accent_text, c(0xd3acffff));
    EXPECT_EQ(violet.selected_row_bg, c(0x4d2579ff));
    EXPECT_EQ(Theme::light().window_bg, c(0xffffffff));
    EXPECT_EQ(Theme::dark().window_bg, c(0x1b1d21ff));
    EXPECT_EQ(Theme::light().active_text, c(0x111111ff));
}

TEST(Theme, AccentInfos)
{
    const auto* infos = tk::accent_theme_infos();
    EXPECT_STREQ(infos[2].name, "Sunset");
    EXPECT_FLOAT_EQ(infos[2].hue, 18);
    EXPECT_EQ(infos[4].id, AccentTheme::System);
}

TEST(SystemAccent, DarkWhiteStaysWhiteAndGreyUsesDefaultHue)
{
    Theme t = Theme::dark();
    tk::apply_system_accent(t, c(0xffffffff));
    EXPECT_EQ(t.accent, c(0xffffffff));
    EXPECT_EQ(t.link, c(0xffffffff));
    EXPECT_EQ(t.text_selection, c(0xffffff50));
    EXPECT_EQ(t.accent_hover, c(0xffffffff));
    EXPECT_EQ(t.accent_pressed, c(0xe7e7e7ff));
    EXPECT_EQ(t.on_accent_text, c(0x1b1b1bff));
    EXPECT_EQ(t.mode, ThemeMode::Dark);

    // Grey carries no hue: the tints come from 211 degrees, the same as pure
    // blue-ish 211 would give.
    Theme grey = Theme::dark();
    tk::apply_system_accent(grey, c(0x808081ff));
    // hue 211: sector 3, f = 0.5167, x = C * 0.4833
    const Color strong = grey.accent_tint_strong;
    EXPECT_EQ(strong, grey.selected_row_bg);
    EXPECT_EQ(strong.r, 31);  // (0 + 0.12257601) * 255 + 0.5
    EXPECT_EQ(strong.g, 65);  // (0.133608 + 0.122576) * 255 + 0.5
    EXPECT_EQ(strong.b, 102); // (0.276448 + 0.122576) * 255 + 0.5
}

TEST(SystemAccent, LightBlackFloorsAtZero)
{
    Theme t = Theme::light();
    tk::apply_system_accent(t, c(0x000000ff));
    EXPECT_EQ(t.link, c(0x000000ff));
    EXPECT_EQ(t.accent_pressed, c(0x000000ff));
    EXPECT_EQ(t.accent_hover, c(0x000000ff));
    EXPECT_EQ(t.on_accent_text, c(0xffffffff));
    EXPECT_EQ(t.window_bg, Theme::light().window_bg);
}

TEST(SystemAccent, HueFromSaturatedColour)
{
    Theme t = Theme::light();
    tk::apply_system_accent(t, c(0xff0000ff)); // hue 0: sector 0, x = 0
    EXPECT_EQ(t.accent_text, c(0x9e0000ff));   // 0.6196 * 255 + 0.5 = 158
    EXPECT_EQ(t.accent_hover, c(0xe50000ff));
    EXPECT_EQ(t.accent_pressed, c(0xcf0000ff));
}

TEST(HighContrast, BuildsOpaqueThemeFromPlatformColours)
{
    tk::HighContrastColors hc{c(0x000000ff), c(0xffffffff), c(0x00ff00ff), c(0x000001ff), c(0xffff00ff),
                              c(0x808080ff)};
    const Theme t = tk::make_high_contrast_theme(hc);
    EXPECT_TRUE(t.high_contrast);
    EXPECT_EQ(t.mode, ThemeMode::Dark);
    EXPECT_EQ(t.accent_theme, AccentTheme::Blue);
    EXPECT_EQ(t.hover_overlay, c(0x000000ff)); // window, made opaque
    EXPECT_EQ(t.text_selection, c(0x00ff00ff));
    EXPECT_EQ(t.on_accent_text, c(0x000001ff));
    EXPECT_EQ(t.link, c(0xffff00ff));
    EXPECT_EQ(t.offline, c(0x808080ff));
    EXPECT_EQ(t.border, c(0xffffffff));

    hc.window = c(0xffffff00);
    EXPECT_EQ(tk::make_high_contrast_theme(hc).mode, ThemeMode::Light);
    EXPECT_EQ(tk::make_high_contrast_theme(hc).window_bg, c(0xffffffff));
}

TEST(Contrast, Wcag)
{
    EXPECT_NEAR(tk::contrast_ratio(c(0x000000ff), c(0xffffffff)), 21.0f, 1e-4);
    EXPECT_NEAR(tk::contrast_ratio(c(0xffffffff), c(0x000000ff)), 21.0f, 1e-4);
    EXPECT_NEAR(tk::contrast_ratio(c(0x336699ff), c(0x336699ff)), 1.0f, 1e-6);
    EXPECT_EQ(tk::composite_over(c(0x00000080), c(0xffffffff)), c(0x7f7f7fff));
    EXPECT_EQ(tk::composite_over(c(0x12345600), c(0xabcdef10)), c(0xabcdefff));

    // #777777 on white is about 4.48:1: fails normal text, passes large text.
    const float ratio = tk::contrast_ratio(c(0x777777ff), c(0xffffffff));
    ASSERT_GT(ratio, 4.4f);
    ASSERT_LT(ratio, 4.5f);
    EXPECT_FALSE(tk::meets_wcag_aa(c(0x777777ff), c(0xffffffff), tk::ContrastLevel::NormalText));
    EXPECT_TRUE(tk::meets_wcag_aa(c(0x777777ff), c(0xffffffff), tk::ContrastLevel::LargeText));
    EXPECT_TRUE(tk::meets_wcag_aa(c(0x767676ff), c(0xffffffff), tk::ContrastLevel::NormalText));
}

} // namespace
