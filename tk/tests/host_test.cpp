#include "fakes.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace tk_test;
using namespace std::chrono_literals;
using tk::Point;
using tk::Rect;

class Focusable : public Probe {
public:
    Focusable(std::string n) : Probe(std::move(n)) { clickable = true; }
};

TEST(HostRelayout, RequestsCoalesceIntoOnePostedTask)
{
    FakeHost host;
    host.run_posted();
    host.relayouts = 0;
    host.mark_needs_relayout();
    host.mark_needs_relayout();
    auto* w = add_probe(*host.root, &host, {0, 0, 5, 5}); // asks too
    w->set_visible(false);                                // and again
    EXPECT_EQ(host.queue->size(), 1u);
    EXPECT_EQ(host.run_posted(), 1);
    EXPECT_EQ(host.relayouts, 1);
    EXPECT_FALSE(host.relayout_posted);
    host.mark_needs_relayout();
    EXPECT_EQ(host.queue->size(), 1u);
}

class RelayoutDuringLayout : public Probe {
public:
    tk::Size measure(tk::LayoutCtx&, tk::Size) override
    {
        host->mark_needs_relayout();
        return {1, 1};
    }
};

TEST(HostRelayout, RequestsDuringLayoutAreDropped)
{
    FakeHost host;
    host.do_layout = true;
    add_probe<RelayoutDuringLayout>(*host.root, &host, {});
    EXPECT_EQ(host.run_posted(), 1);
    EXPECT_EQ(host.relayouts, 1);
    EXPECT_TRUE(host.queue->empty());
}

TEST(HostRelayout, TaskAfterHostIsGoneDoesNothing)
{
    auto host = std::make_unique<FakeHost>();
    auto queue = host->queue;
    host->mark_needs_relayout();
    host.reset();
    ASSERT_FALSE(queue->empty());
    for (auto& task : *queue)
        task(); // would touch freed memory without the guard
    SUCCEED();
}

// A window closed by its own deferred relayout: the guard reports it and the
// queued task touches nothing of the host afterwards.
class ClosingHost : public FakeHost {
public:
    explicit ClosingHost(std::unique_ptr<FakeHost>* owner) : owner_(owner) {}
    void request_relayout() override { owner_->reset(); }

private:
    std::unique_ptr<FakeHost>* owner_;
};

TEST(HostRelayout, HostClosedByItsOwnRelayoutTask)
{
    std::unique_ptr<FakeHost> host;
    host = std::make_unique<ClosingHost>(&host);
    auto queue = host->queue;
    const auto before = tk::detail::destroyed_in_own_callback_count();
    host->mark_needs_relayout();
    testing::internal::CaptureStderr();
    while (!queue->empty()) {
        auto task = std::move(queue->front());
        queue->pop_front();
        task();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(host, nullptr);
    EXPECT_EQ(tk::detail::destroyed_in_own_callback_count(), before + 1);
    EXPECT_NE(err.find("ClosingHost was destroyed from inside"), std::string::npos) << err;
}

// A popup window's own surface goes away when its item is pressed, when it
// is dismissed, or when the pointer leaves it; the host must not touch itself
// afterwards (AddressSanitizer checks).
class Closer : public Probe {
public:
    Closer(std::string n, std::unique_ptr<FakeHost>* owner) : Probe(std::move(n), true), owner_(owner) {}
    bool on_pointer_down(tk::Point local) override
    {
        Probe::on_pointer_down(local);
        if (close_on == "down")
            owner_->reset();
        return true;
    }
    void on_pointer_drag(tk::Point) override { close_if("drag"); }
    void on_pointer_leave() override { close_if("leave"); }
    bool on_right_click(tk::Point) override
    {
        close_if("right");
        return true;
    }
    void on_popup_dismiss() override { close_if("dismiss"); }

    std::string close_on;

private:
    void close_if(const char* what)
    {
        if (close_on == what)
            owner_->reset();
    }
    std::unique_ptr<FakeHost>* owner_;
};

TEST(HostClose, HandlersMayCloseTheSurface)
{
    struct Case {
        const char* close_on;
        bool popup;
        std::function<void(FakeHost&)> input;
    };
    const Case cases[] = {
        {"down", false, [](FakeHost& h) { h.dispatch_pointer_down({5, 5}); }},
        {"down", true, [](FakeHost& h) { h.dispatch_pointer_down({5, 5}); }},
        {"dismiss", true, [](FakeHost& h) { h.dispatch_pointer_down({300, 200}); }},
        {"right", true, [](FakeHost& h) { h.dispatch_right_click({5, 5}); }},
        {"leave", false,
         [](FakeHost& h) {
             h.dispatch_pointer_move({5, 5});
             h.dispatch_pointer_move({300, 200});
         }},
        {"leave", false,
         [](FakeHost& h) {
             h.dispatch_pointer_move({5, 5});
             h.dispatch_pointer_leave();
         }},
        {"drag", false,
         [](FakeHost& h) {
             h.dispatch_pointer_down({5, 5});
             h.dispatch_pointer_move({6, 6});
         }},
    };
    for (const auto& c : cases) {
        auto host = std::make_unique<FakeHost>();
        auto queue = host->queue;
        auto* item = add_probe<Closer>(*host->root, host.get(), {0, 0, 20, 20}, "item", &host);
        if (c.popup) {
            host->active_popup = item;
        }
        item->close_on = c.close_on;
        FakeHost& ref = *host;
        c.input(ref);
        EXPECT_EQ(host, nullptr) << c.close_on;
        queue->clear(); // tasks left behind are the guard's business
    }
}

TEST(HostRepaint, RegionsMerge)
{
    FakeHost host;
    host.request_repaint_rect({10, 10, 10, 10});
    host.request_repaint_rect({30, 5, 5, 5});
    host.request_repaint_rect({});
    EXPECT_EQ(host.repaints, 3);
    EXPECT_EQ(host.take_repaint_region(), (Rect{10, 5, 25, 15}));
    EXPECT_EQ(host.take_repaint_region(), (Rect{}));
}

// A popup with one accepting item, opened from an anchor, over a page.
struct PopupFixture : ::testing::Test {
    void SetUp() override
    {
        page = add_probe<Focusable>(*host.root, &host, {0, 0, 400, 300}, "page");
        anchor = add_probe<Focusable>(*page, &host, {10, 10, 30, 20}, "anchor");
        field = add_probe<Focusable>(*page, &host, {200, 200, 50, 20}, "field");
        popup = add_probe(*host.root, &host, {50, 50, 100, 100}, "popup");
        popup->z_order = 10;
        item = add_probe(*popup, &host, {50, 50, 100, 20}, "item", true);
        host.request_focus(field);
        host.active_popup = popup;
        host.active_popup_anchor = anchor;
        host.run_posted();
        for (Probe* p : {static_cast<Probe*>(page), static_cast<Probe*>(anchor), static_cast<Probe*>(field), popup, item})
            p->events.clear();
    }

    FakeHost host;
    Focusable* page = nullptr;
    Focusable* anchor = nullptr;
    Focusable* field = nullptr;
    Probe* popup = nullptr;
    Probe* item = nullptr;
};

TEST_F(PopupFixture, PressInsideCapturesWithoutMovingFocus)
{
    host.dispatch_pointer_down({60, 55});
    EXPECT_EQ(host.pressed_widget.get(), item);
    EXPECT_EQ(host.focused_widget(), field);
    EXPECT_EQ(host.active_popup.get(), popup);
    host.dispatch_pointer_move({61, 56});
    EXPECT_EQ(item->events, (std::vector<std::string>{"down", "drag"}));
}

TEST_F(PopupFixture, PressInsideThatNobodyTakesDoesNothing)
{
    const int repaints = host.repaints;
    host.dispatch_pointer_down({60, 120});
    EXPECT_EQ(host.pressed_widget.get(), nullptr);
    EXPECT_EQ(host.focused_widget(), field);
    EXPECT_EQ(host.active_popup.get(), popup);
    EXPECT_EQ(host.repaints, repaints);
    EXPECT_TRUE(page->events.empty());
}

TEST_F(PopupFixture, PressOnAnchorKeepsPopupAndReachesAnchor)
{
    host.dispatch_pointer_down({15, 15});
    EXPECT_EQ(host.active_popup.get(), popup);
    EXPECT_TRUE(popup->events.empty());
    EXPECT_EQ(host.pressed_widget.get(), anchor);
    EXPECT_EQ(host.focused_widget(), anchor);
}

TEST_F(PopupFixture, PressElsewhereDismissesAndStillReachesWidgetUnderIt)
{
    host.dispatch_pointer_down({210, 205});
    EXPECT_EQ(host.active_popup.get(), nullptr);
    EXPECT_EQ(popup->events, std::vector<std::string>{"dismiss"});
    EXPECT_EQ(host.pressed_widget.get(), field);
    EXPECT_EQ(field->events.front(), "down");
}

TEST_F(PopupFixture, DisabledAnchorDoesNotKeepPopup)
{
    anchor->enabled = false;
    host.dispatch_pointer_down({15, 15});
    EXPECT_EQ(host.active_popup.get(), nullptr);
    EXPECT_EQ(popup->events, std::vector<std::string>{"dismiss"});
}

TEST_F(PopupFixture, RightClickOutsideKeepsPopupOpen)
{
    EXPECT_EQ(host.dispatch_right_click({210, 205}), nullptr);
    EXPECT_EQ(host.active_popup.get(), popup);
    EXPECT_EQ(host.dispatch_right_click({60, 120}), popup); // inside, nobody took it
    item->takes_right_click = true;
    EXPECT_EQ(host.dispatch_right_click({60, 55}), item);
    EXPECT_TRUE(popup->events.empty());
}

TEST(HostPress, FocusFollowsAcceptingFocusableWidgetsOnly)
{
    FakeHost host;
    auto* field = add_probe<Focusable>(*host.root, &host, {0, 0, 50, 20}, "field");
    auto* label = add_probe(*host.root, &host, {0, 30, 50, 20}, "label", true); // takes presses, not focus
    int activity = 0;
    host.on_user_activity = [&] { ++activity; };

    host.dispatch_pointer_down({5, 5});
    host.dispatch_pointer_up({5, 5});
    EXPECT_EQ(host.focused_widget(), field);
    EXPECT_TRUE(field->focused);

    host.dispatch_pointer_down({5, 35});
    EXPECT_EQ(host.pressed_widget.get(), label);
    EXPECT_EQ(host.focused_widget(), field);
    host.dispatch_pointer_up({5, 35});

    host.dispatch_pointer_down({300, 200}); // empty space
    EXPECT_EQ(host.focused_widget(), nullptr);
    EXPECT_FALSE(field->focused);
    EXPECT_EQ(activity, 3);
    ASSERT_EQ(host.focus_changes.size(), 2u);
    EXPECT_EQ(host.focus_changes[1], (std::pair<tk::Widget*, tk::Widget*>{field, nullptr}));
}

TEST(HostRelease, InsideIsHalfOpenAndLeaveReleasesOutside)
{
    struct Case {
        Point release;
        const char* expected;
    };
    const Case cases[] = {
        {{15, 15}, "up-in"},
        {{19.99f, 29.99f}, "up-in"},
        {{20, 15}, "up-out"}, // right edge
        {{15, 30}, "up-out"}, // bottom edge
        {{9, 15}, "up-out"},
    };
    for (const auto& c : cases) {
        FakeHost host;
        auto* w = add_probe(*host.root, &host, {10, 10, 10, 20}, "w", true);
        host.dispatch_pointer_down({15, 15});
        host.dispatch_pointer_up(c.release);
        EXPECT_EQ(w->events.back(), c.expected) << c.release.x << "," << c.release.y;
        EXPECT_EQ(host.pressed_widget.get(), nullptr);
    }

    FakeHost host;
    auto* w = add_probe(*host.root, &host, {10, 10, 10, 20}, "w", true);
    host.dispatch_pointer_down({15, 15});
    host.dispatch_pointer_leave();
    EXPECT_EQ(w->events.back(), "up-out");
    EXPECT_EQ(w->last_local, (Point{-1, -1}));
    w->events.clear();
    host.dispatch_pointer_up({15, 15}); // nothing pressed any more
    EXPECT_TRUE(w->events.empty());
}

TEST(HostRelease, DestroyedPressedWidgetGetsNothing)
{
    FakeHost host;
    auto* w = add_probe(*host.root, &host, {0, 0, 10, 10}, "w", true);
    host.dispatch_pointer_down({5, 5});
    host.root->remove_child(w);
    host.run_posted(); // destroyed now
    host.dispatch_pointer_move({6, 6});
    host.dispatch_pointer_up({5, 5});
    EXPECT_EQ(host.pressed_widget.get(), nullptr);
}

TEST(HostRelease, HandlerMayDestroyTheHost)
{
    auto host = std::make_unique<FakeHost>();
    auto queue = host->queue;
    auto* w = add_probe(*host->root, host.get(), {0, 0, 10, 10}, "close");
    w->set_on_click([&host] { host.reset(); });
    host->dispatch_pointer_down({5, 5});
    host->dispatch_pointer_up({5, 5}); // must not touch the host afterwards
    EXPECT_EQ(host, nullptr);
    for (auto& task : *queue)
        task();
}

TEST(HostHover, HoverTargetCursorAndLeave)
{
    FakeHost host;
    auto* card = add_probe(*host.root, &host, {0, 0, 100, 100}, "card");
    card->hover_feedback = true;
    card->set_cursor(tk::CursorShape::PointingHand);
    auto* text = add_probe(*card, &host, {10, 10, 20, 20}, "text");
    auto* other = add_probe(*host.root, &host, {200, 0, 50, 50}, "other");

    host.dispatch_pointer_move({15, 15});
    EXPECT_EQ(host.hovered_widget.get(), card);
    EXPECT_TRUE(card->hovered);
    EXPECT_EQ(host.move_target.get(), text);
    EXPECT_EQ(host.cursors, std::vector<tk::CursorShape>{tk::CursorShape::PointingHand});
    host.dispatch_pointer_move({16, 16});
    EXPECT_EQ(host.cursors.size(), 1u); // applied only when it changes

    host.dispatch_pointer_move({210, 10});
    EXPECT_FALSE(card->hovered);
    EXPECT_EQ(text->events.back(), "leave");
    EXPECT_EQ(host.move_target.get(), other);
    EXPECT_EQ(host.cursors.back(), tk::CursorShape::Arrow);

    host.dispatch_pointer_move({15, 15});
    card->set_enabled(false); // revalidation drops the hover
    EXPECT_FALSE(card->hovered);
    EXPECT_EQ(host.hovered_widget.get(), nullptr);
    EXPECT_EQ(tk::Host::hover_target_for_(text), nullptr);
}

struct WheelFixture : ::testing::Test {
    void SetUp() override
    {
        host.now = tk::Host::Clock::time_point{} + 1h;
        list = add_probe(*host.root, &host, {0, 0, 100, 100}, "list");
        list->takes_wheel = true;
        inner = add_probe(*list, &host, {0, 0, 100, 50}, "inner");
        inner->takes_wheel = true;
        inner->set_visible(false); // scrolled out of the way at first
    }

    FakeHost host;
    Probe* list = nullptr;
    Probe* inner = nullptr;
};

TEST_F(WheelFixture, LatchHoldsUnder400msAndEndsAt400)
{
    EXPECT_TRUE(host.dispatch_wheel({10, 10}, 0, 1, false));
    EXPECT_EQ(list->wheel_total, 1);
    inner->set_visible(true); // now another scrollable lies under the pointer
    host.now += 399ms;
    host.dispatch_wheel({10, 10}, 0, 1, false);
    EXPECT_EQ(list->wheel_total, 2);
    host.now += 399ms;
    host.dispatch_wheel({10, 10}, 0, 1, false);
    EXPECT_EQ(list->wheel_total, 3);
    EXPECT_EQ(inner->wheel_total, 0);
    host.now += 400ms;
    host.dispatch_wheel({10, 10}, 0, 1, false);
    EXPECT_EQ(list->wheel_total, 3);
    EXPECT_EQ(inner->wheel_total, 1);
}

TEST_F(WheelFixture, MovingMoreThanFourPixelsDropsLatch)
{
    host.dispatch_wheel({10, 10}, 0, 1, false);
    host.dispatch_pointer_move({14, 10});
    EXPECT_TRUE(host.wheel_latch.has_value());
    // Measured from the last wheel point, not from the previous move.
    host.dispatch_pointer_move({14.01f, 10});
    EXPECT_FALSE(host.wheel_latch.has_value());
    host.dispatch_wheel({10, 10}, 0, 1, false);
    host.dispatch_pointer_move({10, 14.01f});
    EXPECT_FALSE(host.wheel_latch.has_value());
}

TEST_F(WheelFixture, PressStopsRunningMotionAndIsSwallowedWithRelease)
{
    list->clickable = true;
    host.dispatch_wheel({10, 60}, 0, 1, false);
    list->motion_active = true;
    host.now += 2s; // motion keeps the latch beyond 400 ms
    host.dispatch_wheel({10, 60}, 0, 1, false);
    EXPECT_EQ(list->wheel_total, 2);
    host.dispatch_pointer_down({10, 60});
    EXPECT_EQ(list->events, std::vector<std::string>{"stop-motion"});
    EXPECT_EQ(host.pressed_widget.get(), nullptr);
    host.dispatch_pointer_up({10, 60});
    EXPECT_EQ(list->events, std::vector<std::string>{"stop-motion"});
    EXPECT_FALSE(host.wheel_latch.has_value());
    host.dispatch_pointer_down({10, 60}); // the next press is ordinary again
    EXPECT_EQ(host.pressed_widget.get(), list);
}

TEST_F(WheelFixture, DisabledWidgetsStillScrollAndHiddenLatchEnds)
{
    list->set_enabled(false);
    EXPECT_TRUE(host.dispatch_wheel({10, 60}, 0, 1, false));
    EXPECT_EQ(list->wheel_total, 1);
    EXPECT_EQ(host.live_wheel_latch_target_({10, 60}), nullptr); // disabled: latch dropped
    list->set_enabled(true);
    host.dispatch_wheel({10, 60}, 0, 1, false);
    list->set_visible(false);
    EXPECT_EQ(host.live_wheel_latch_target_({10, 60}), nullptr);
    EXPECT_FALSE(host.wheel_latch.has_value());
}

TEST(HostTooltip, PressAndRightClickHideAnyTooltip)
{
    FakeHost host;
    add_probe(*host.root, &host, {0, 0, 50, 50}, "w", true);
    const int owner = 0;
    const auto show = [&] {
        host.tooltip_owner = &owner;
        host.tooltip_text = "Copy link";
        host.tooltip_shown = true;
        host.tooltip_restart_fade = true;
    };
    const auto expect_hidden = [&](std::uint64_t generation) {
        EXPECT_EQ(host.tooltip_owner, nullptr);
        EXPECT_TRUE(host.tooltip_text.empty());
        EXPECT_FALSE(host.tooltip_shown);
        EXPECT_FALSE(host.tooltip_restart_fade);
        EXPECT_EQ(host.tooltip_generation, generation); // a pending delay no longer matches
    };
    show();
    host.dispatch_pointer_down({5, 5});
    expect_hidden(1);
    host.dispatch_pointer_up({5, 5});
    show();
    host.dispatch_right_click({300, 200});
    expect_hidden(2);

    // With nothing to hide there is nothing to repaint or invalidate.
    const int repaints = host.repaints;
    host.cancel_tooltip_();
    EXPECT_EQ(host.tooltip_generation, 2u);
    EXPECT_EQ(host.repaints, repaints);
}

class OverlayProbe : public Probe {
public:
    using Probe::Probe;
    void paint_overlay(tk::PaintCtx& ctx) override
    {
        if (auto* fc = dynamic_cast<FakeCanvas*>(ctx.canvas))
            fc->mark(name + "-overlay");
    }
};

class FakeImage : public tk::Image {
public:
    int width() const override { return 4; }
    int height() const override { return 4; }
    std::size_t memory_bytes() const override { return 64; }
    void trim_derived() const override {}
};

TEST(HostPaint, DragImageIsPaintedAboveEverything)
{
    FakeHost host;
    add_probe<OverlayProbe>(*host.root, &host, {0, 0, 50, 50}, "card");
    host.begin_drag({"room", std::string("!a")}, {std::make_shared<FakeImage>(), {2, 2}, 0.5f}, {10, 10});
    FakeCanvas canvas;
    tk::PaintCtx ctx{&canvas, nullptr, &host.theme(), nullptr, &host};
    host.paint_frame_(ctx, host.surface);
    EXPECT_EQ(canvas.ops, (std::vector<std::string>{"card", "card-overlay", "image"}));
    EXPECT_TRUE(canvas.stack.empty());
}

TEST(HostPaint, CallbacksMayChangeTheirOwnList)
{
    FakeHost host;
    int runs = 0;
    host.paint_callbacks.push_back([&] {
        ++runs;
        // Growing the list while it is walked must not disturb this frame.
        for (int i = 0; i < 16; ++i)
            host.paint_callbacks.push_back([&] { ++runs; });
    });
    host.before_paint = [&] { host.before_paint = nullptr; };
    host.on_user_activity = [&] { host.on_user_activity = nullptr; };
    FakeCanvas canvas;
    tk::PaintCtx ctx{&canvas, nullptr, &host.theme(), nullptr, &host};
    host.paint_frame_(ctx, host.surface);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(host.paint_callbacks.size(), 17u);
    EXPECT_FALSE(host.before_paint);
    host.dispatch_pointer_down({1, 1});
    EXPECT_FALSE(host.on_user_activity);
}

TEST(HostPaint, FrameOrderAndPopupPromotion)
{
    FakeHost host;
    std::vector<std::string> order;
    host.before_paint = [&] { order.push_back("before"); };
    host.paint_callbacks.push_back([&] { order.push_back("cb1"); });
    host.paint_callbacks.push_back([&] { order.push_back("cb2"); });
    auto* menu = add_probe(*host.root, &host, {0, 0, 10, 10}, "menu");
    host.active_popup = menu;
    FakeCanvas canvas;
    tk::PaintCtx ctx{&canvas, nullptr, &host.theme(), nullptr, &host};
    host.paint_frame_(ctx, host.surface);
    EXPECT_EQ(order, (std::vector<std::string>{"before", "cb1", "cb2"}));
    EXPECT_EQ(canvas.ops, std::vector<std::string>{"menu"});
    // Nothing registered a popup during this paint: none is active any more.
    EXPECT_EQ(host.active_popup.get(), nullptr);
}

} // namespace
