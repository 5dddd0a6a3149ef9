#include "fakes.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tk_test;
using tk::Point;
using tk::Rect;

TEST(Widget, CreateImplFixesHostAtConstruction)
{
    FakeHost host;
    auto with = tk::detail::create_impl<Probe>(&host, "a");
    EXPECT_EQ(with->host, &host);
    EXPECT_TRUE(tk::detail::pending_host_stack().empty());
    auto without = std::make_unique<Probe>("b");
    EXPECT_EQ(without->host, nullptr);
    // Adding a child never hands it a host.
    with->add(std::move(without));
    EXPECT_EQ(with->children.front()->host, nullptr);
}

class Throwing : public Probe {
public:
    Throwing() { throw 1; }
};

TEST(Widget, CreateImplPopsHostWhenConstructionThrows)
{
    FakeHost host;
    EXPECT_THROW(tk::detail::create_impl<Throwing>(&host), int);
    EXPECT_TRUE(tk::detail::pending_host_stack().empty());
}

TEST(Widget, DisabledContainerSwallowsPress)
{
    FakeHost host;
    auto* box = add_probe(*host.root, &host, {0, 0, 100, 100}, "box");
    auto* button = add_probe(*box, &host, {10, 10, 20, 20}, "button", true);
    EXPECT_EQ(box->dispatch_pointer_down({15, 15}), button);
    box->set_enabled(false);
    button->events.clear();
    EXPECT_EQ(box->dispatch_pointer_down({15, 15}), box);
    EXPECT_TRUE(button->events.empty());
    EXPECT_TRUE(box->events.empty());
    EXPECT_EQ(box->hit_test({15, 15}), box);
}

TEST(Widget, DispatchUsesLocalPointsAndHalfOpenRects)
{
    FakeHost host;
    auto* w = add_probe(*host.root, &host, {10, 20, 30, 40}, "w", true);
    EXPECT_EQ(host.root->dispatch_pointer_down({12, 25}), w);
    EXPECT_EQ(w->last_local, (Point{2, 5}));
    EXPECT_EQ(w->dispatch_pointer_down({40, 25}), nullptr); // right edge is outside
}

TEST(Widget, ZOrderDecidesPaintAndHitOrder)
{
    FakeHost host;
    auto* a = add_probe(*host.root, &host, {0, 0, 50, 50}, "a");
    auto w = tk::detail::create_impl<Probe>(&host, "top");
    w->rect = {0, 0, 50, 50};
    w->z_order = 5;
    auto* top = host.root->add(std::move(w));
    auto* b = add_probe(*host.root, &host, {0, 0, 50, 50}, "b");
    (void)a;
    FakeCanvas canvas;
    tk::PaintCtx ctx{&canvas, nullptr, &tk::Theme::light(), nullptr, &host};
    host.root->paint(ctx);
    EXPECT_EQ(canvas.ops, (std::vector<std::string>{"a", "b", "top"}));
    EXPECT_EQ(host.root->hit_test({5, 5}), top);
    top->set_visible(false);
    EXPECT_EQ(host.root->hit_test({5, 5}), b);
}

TEST(Widget, HoverFadeStepsAndClamp)
{
    FakeHost host;
    auto* w = add_probe(*host.root, &host, {0, 0, 10, 10});
    using namespace std::chrono;
    auto t = steady_clock::time_point{} + seconds(100);
    w->set_hovered(true);
    EXPECT_EQ(w->hover_fade_at(t), 0.0f); // first sample only starts the clock
    int steps = 0;
    float fade = 0;
    while (fade < 1.0f && steps < 20) {
        t += milliseconds(16);
        fade = w->hover_fade_at(t);
        ++steps;
    }
    EXPECT_EQ(steps, 7);
    EXPECT_EQ(fade, 1.0f);

    w->set_hovered(false);
    t += milliseconds(200);
    EXPECT_NEAR(w->hover_fade_at(t), 1.0f - 48.0f / 110.0f, 1e-5);
}

TEST(Widget, HoverFillScalesOverlayAlpha)
{
    FakeHost host;
    auto* w = add_probe(*host.root, &host, {0, 0, 10, 10});
    w->hover_feedback = true;
    w->hover_data().fade = 0.5f;
    w->hover_data().fade_started = false;
    FakeCanvas canvas;
    tk::PaintCtx ctx{&canvas, nullptr, &tk::Theme::light(), nullptr, &host};
    w->paint_hover_fill(ctx);
    ASSERT_EQ(canvas.fill_colors.size(), 1u);
    EXPECT_EQ(canvas.fill_colors[0], tk::Color::from_rgba(0x00000007)); // 0x0f * 0.5, truncated
    w->pressed = true;
    w->paint_hover_fill(ctx);
    EXPECT_EQ(canvas.fill_colors.back(), tk::Theme::light().pressed_overlay);
}

TEST(Widget, ReleaseOutsideDoesNotClick)
{
    FakeHost host;
    auto* w = add_probe(*host.root, &host, {0, 0, 10, 10});
    int clicks = 0;
    w->set_on_click([&] { ++clicks; });
    EXPECT_TRUE(w->on_pointer_down({1, 1}));
    w->on_pointer_up({20, 1}, false);
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(w->on_pointer_down({1, 1}));
    w->on_pointer_up({1, 1}, true);
    EXPECT_EQ(clicks, 1);
}

TEST(Widget, EnterActivatesOnlyWhenFocused)
{
    FakeHost host;
    auto* w = add_probe(*host.root, &host, {0, 0, 10, 10});
    w->clickable = true;
    int clicks = 0;
    w->set_on_click([&] { ++clicks; });
    tk::KeyEvent enter;
    enter.key = tk::KeyCode::Enter;
    EXPECT_FALSE(w->on_key_down(enter));
    w->focused = true;
    EXPECT_TRUE(w->on_key_down(enter));
    w->pointer_only = true;
    EXPECT_FALSE(w->on_key_down(enter));
    EXPECT_EQ(clicks, 1);
}

TEST(Widget, ClickCallbackMayClearItself)
{
    Probe w;
    int clicks = 0;
    w.set_on_click([&] {
        ++clicks;
        w.set_on_click(nullptr);
    });
    w.click();
    w.click();
    EXPECT_EQ(clicks, 1);
}

TEST(Widget, HidingParentNotifiesVisibleDescendantsOnce)
{
    FakeHost host;
    auto* parent = add_probe(*host.root, &host, {0, 0, 10, 10}, "p");
    auto* child = add_probe(*parent, &host, {0, 0, 10, 10}, "c");
    auto* grandchild = add_probe(*child, &host, {0, 0, 10, 10}, "g");
    auto* hidden = add_probe(*parent, &host, {0, 0, 10, 10}, "h");
    auto* below_hidden = add_probe(*hidden, &host, {0, 0, 10, 10}, "hb");
    hidden->set_visible(false);
    below_hidden->visibility_calls.clear();

    parent->set_visible(false);
    EXPECT_TRUE(parent->visibility_calls.empty());
    EXPECT_EQ(child->visibility_calls, std::vector<bool>{false});
    EXPECT_EQ(grandchild->visibility_calls, std::vector<bool>{false});
    EXPECT_TRUE(hidden->visibility_calls.empty());
    EXPECT_TRUE(below_hidden->visibility_calls.empty());
    parent->set_visible(false);
    EXPECT_EQ(child->visibility_calls.size(), 1u);
    parent->set_visible(true);
    EXPECT_EQ(grandchild->visibility_calls, (std::vector<bool>{false, true}));
}

TEST(Widget, RemovedChildOutlivesTheEventThatRemovedIt)
{
    FakeHost host;
    auto* row = add_probe(*host.root, &host, {0, 0, 100, 20}, "row");
    auto* button = add_probe(*row, &host, {0, 0, 20, 20}, "x");
    const auto token = button->alive_token();
    bool touched_after = false;
    // The close button removes itself, then keeps using itself: under
    // AddressSanitizer this proves the removal did not free it yet.
    button->set_on_click(button->guarded([&, button, row] {
        row->remove_child(button);
        button->events.push_back("after-removal");
        touched_after = button->parent == nullptr;
    }));
    host.dispatch_pointer_down({5, 5});
    host.dispatch_pointer_up({5, 5});
    EXPECT_TRUE(touched_after);
    EXPECT_TRUE(row->children.empty());
    EXPECT_TRUE(token.alive());
    host.run_posted();
    EXPECT_FALSE(token.alive());
    EXPECT_EQ(host.focused_widget(), nullptr);
}

TEST(Widget, RemoveOutsideARootDestroysAtOnce)
{
    Probe parent;
    auto* child = parent.add(std::make_unique<Probe>());
    const auto token = child->alive_token();
    Probe stranger;
    parent.remove_child(&stranger); // not a child: nothing happens
    EXPECT_EQ(parent.children.size(), 1u);
    parent.remove_child(child);
    EXPECT_FALSE(token.alive());
}

// Without a root there is no host to defer to: a widget that removes itself
// from inside its own callback stays alive until that callback returns.
TEST(Widget, SelfRemovalOutsideARootWaitsForTheCallback)
{
    const auto before = tk::detail::destroyed_in_own_callback_count();
    Probe parent;
    auto* button = parent.add(std::make_unique<Probe>("x"));
    auto* sibling = parent.add(std::make_unique<Probe>("y"));
    const auto button_token = button->alive_token();
    const auto sibling_token = sibling->alive_token();
    bool alive_inside = false;
    button->set_on_click(button->guarded([&, button] {
        parent.remove_child(button);
        button->events.push_back("after-removal"); // touches itself: ASan checks
        alive_inside = button_token.alive();
    }));
    button->click();
    EXPECT_TRUE(alive_inside);
    EXPECT_FALSE(button_token.alive());
    EXPECT_EQ(parent.children.size(), 1u);

    sibling->set_on_click(sibling->guarded([&, sibling] {
        parent.clear_children();
        sibling->events.push_back("after-clear");
        alive_inside = sibling_token.alive();
    }));
    alive_inside = false;
    sibling->click();
    EXPECT_TRUE(alive_inside);
    EXPECT_FALSE(sibling_token.alive());
    EXPECT_TRUE(parent.children.empty());
    // Nothing was destroyed under its callback, so nothing is reported.
    EXPECT_EQ(tk::detail::destroyed_in_own_callback_count(), before);
}

TEST(Widget, AccessibilityDefaults)
{
    struct Case {
        bool clickable;
        bool with_click;
        bool pointer_only;
        bool enabled;
        tk::Role role;
        bool default_action;
    };
    const Case cases[] = {
        {false, false, false, true, tk::Role::None, false},
        {true, false, false, true, tk::Role::Button, false}, // no callback to run
        {false, true, false, true, tk::Role::Button, true},
        {false, true, true, true, tk::Role::None, false},
        {true, true, true, true, tk::Role::None, false},
        {false, true, false, false, tk::Role::Button, false},
    };
    for (const auto& c : cases) {
        Probe w;
        int clicks = 0;
        w.clickable = c.clickable;
        w.pointer_only = c.pointer_only;
        w.enabled = c.enabled;
        if (c.with_click)
            w.set_on_click([&] { ++clicks; });
        EXPECT_EQ(w.access_role(), c.role);
        EXPECT_EQ(w.access_default_action(), c.default_action);
        EXPECT_EQ(clicks, c.default_action ? 1 : 0);
    }
    Probe w;
    EXPECT_EQ(w.access_state(), tk::AccessState{});
    EXPECT_FALSE(w.access_value().has_value);
    EXPECT_FALSE(w.access_set_value(3));
    EXPECT_FALSE(w.access_modal());
    std::vector<tk::Widget*> detached;
    w.access_detached_children(detached);
    EXPECT_TRUE(detached.empty());
}

TEST(RootWidget, ThemeSetsBackgroundAndMeasureUsesFirstChild)
{
    FakeHost host;
    host.root->apply_theme(tk::Theme::dark());
    EXPECT_EQ(host.root->background, tk::Theme::dark().window_bg);
    tk::LayoutCtx ctx;
    EXPECT_EQ(host.root->measure(ctx, {100, 100}), (tk::Size{}));
    add_probe(*host.root, &host, {});
    EXPECT_EQ(host.root->measure(ctx, {100, 100}), (tk::Size{10, 10}));
}

class FontProbe : public Probe {
public:
    void on_fonts_changed() override { ++font_changes; }
    int font_changes = 0;
};

TEST(RootWidget, FontsReachEveryRootAndRelayout)
{
    FakeHost a;
    FakeHost b;
    auto* pa = add_probe<FontProbe>(*a.root, &a, {});
    auto* pb = add_probe<FontProbe>(*b.root, &b, {});
    pb->set_visible(false); // hidden widgets are told too
    a.run_posted();
    b.run_posted();
    a.relayouts = 0;
    tk::RootWidget::apply_fonts_to_all_roots();
    EXPECT_EQ(pa->font_changes, 1);
    EXPECT_EQ(pb->font_changes, 1);
    EXPECT_EQ(a.run_posted(), 1);
    EXPECT_EQ(a.relayouts, 1);
}

TEST(Widget, DragHighlightRespectsHighContrastAndTinyRects)
{
    FakeCanvas canvas;
    tk::PaintCtx ctx{&canvas, nullptr, &tk::Theme::light(), nullptr, nullptr};
    tk::paint_native_drag_hover_highlight(ctx, {0, 0, 8, 40});
    EXPECT_TRUE(canvas.ops.empty());
    tk::paint_native_drag_hover_highlight(ctx, {0, 0, 40, 40});
    EXPECT_EQ(canvas.ops, (std::vector<std::string>{"fill", "stroke"}));
    EXPECT_EQ(canvas.filled[0], (Rect{4, 4, 32, 32}));
    EXPECT_EQ(canvas.fill_colors[0].a, 0x1c);
    EXPECT_EQ(canvas.stroke_colors[0].a, 0xc0);

    const tk::Theme hc = tk::make_high_contrast_theme({});
    FakeCanvas hc_canvas;
    tk::PaintCtx hc_ctx{&hc_canvas, nullptr, &hc, nullptr, nullptr};
    tk::paint_native_drag_hover_highlight(hc_ctx, {0, 0, 40, 40});
    EXPECT_EQ(hc_canvas.ops, std::vector<std::string>{"stroke"});
}

} // namespace
