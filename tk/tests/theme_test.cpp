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

// The twelve accent colours of every non-blue variant, column by column:
// light forest, sunset, violet, then dark forest, sunset, violet.
TEST(Theme, EveryAccentVariantHasItsTwelveColours)
{
    using Field = Color Theme::*;
    struct Row {
        Field field;
        std::uint32_t values[6];
    };
    const Row rows[] = {
        {&Theme::accent, {0x00863aff, 0xd23f00ff, 0x983effff, 0x009a43ff, 0xf14800ff, 0xa85dffff}},
        {&Theme::accent_hover, {0x00b14dff, 0xfe4c00ff, 0xaf69ffff, 0x00b34dff, 0xff540bff, 0xb676ffff}},
        {&Theme::accent_pressed, {0x00692eff, 0xb63700ff, 0x8921ffff, 0x007031ff, 0xc73c00ff, 0x9233ffff}},
        {&Theme::accent_tint_bg, {0xe4f2eaff, 0xf5edeaff, 0xf2edf6ff, 0x0f1e15ff, 0x332119ff, 0x39264eff}},
        {&Theme::accent_tint_strong, {0xcee7d9ff, 0xecded9ff, 0xe6dfefff, 0x144228ff, 0x5a2e1cff, 0x4d2579ff}},
        {&Theme::accent_border, {0xa5d4b9ff, 0xd9bcafff, 0xc7b5dbff, 0x237c49ff, 0x944a2aff, 0x6f33b4ff}},
        {&Theme::accent_text, {0x006029ff, 0x972d00ff, 0x6900e2ff, 0x00d85eff, 0xffa681ff, 0xd3acffff}},
        {&Theme::indicator, {0x00863aff, 0xd23f00ff, 0x983effff, 0x009a43ff, 0xf14800ff, 0xa85dffff}},
        {&Theme::selected_row_bg, {0xcee7d9ff, 0xecded9ff, 0xe6dfefff, 0x144228ff, 0x5a2e1cff, 0x4d2579ff}},
        {&Theme::selected_row_text, {0x006029ff, 0x972d00ff, 0x6900e2ff, 0x00d85eff, 0xffa681ff, 0xd3acffff}},
        {&Theme::text_selection, {0x00ff6f50, 0xff4d0050, 0x7700ff50, 0x009a4350, 0xf1480050, 0xa85dff50}},
        {&Theme::link, {0x00863aff, 0xd23f00ff, 0x983effff, 0x009a43ff, 0xf14800ff, 0xa85dffff}},
    };
    const AccentTheme accents[] = {AccentTheme::Forest, AccentTheme::Sunset, AccentTheme::Violet};
    for (int col = 0; col < 6; ++col) {
        const ThemeMode mode = col < 3 ? ThemeMode::Light : ThemeMode::Dark;
        const Theme& base = mode == ThemeMode::Dark ? Theme::dark() : Theme::light();
        const Theme& t = Theme::variant(mode, accents[col % 3]);
        Theme expected = base; // everything else is the base theme's
        for (const auto& row : rows)
            expected.*row.field = c(row.values[col]);
        for (const auto& row : rows)
            EXPECT_EQ(t.*row.field, expected.*row.field) << "column " << col;
        expected.accent_theme = accents[col % 3];
        EXPECT_TRUE(t == expected) << "column " << col;
    }
    // Blue and System are the base palettes under their own accent value.
    for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        Theme system = Theme::variant(mode, AccentTheme::System);
        EXPECT_EQ(system.accent_theme, AccentTheme::System);
        system.accent_theme = AccentTheme::Blue;
        const Theme& base = mode == ThemeMode::Dark ? Theme::dark() : Theme::light();
        EXPECT_TRUE(system == base);
    }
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
