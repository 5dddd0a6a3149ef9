#include "fakes.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tk_test;
using tk::Point;

class DropTarget : public Probe {
public:
    using Probe::Probe;

    bool on_drag_enter(Point, const tk::DragPayload& p) override { return p.kind == accepts; }
    void on_drag_over(Point local, const tk::DragPayload&) override
    {
        events.push_back("over");
        last_local = local;
    }
    void on_drag_leave_target() override { events.push_back("leave-target"); }
    bool on_drop(Point local, tk::DragPayload p) override
    {
        events.push_back("drop");
        last_local = local;
        dropped = std::any_cast<std::string>(p.value);
        return true;
    }
    bool on_native_drag_hover(Point) override { return true; }
    void on_native_drag_leave() override { events.push_back("native-leave"); }
    bool on_file_drop(Point, tk::FileDropPayload& f) override
    {
        dropped = std::move(f.file_name);
        return true;
    }

    std::string accepts = "room";
    std::string dropped;
};

struct DragFixture : ::testing::Test {
    void SetUp() override
    {
        source = add_probe(*host.root, &host, {0, 0, 50, 50}, "source", true);
        a = add_probe<DropTarget>(*host.root, &host, {100, 0, 50, 50}, "a");
        b = add_probe<DropTarget>(*host.root, &host, {200, 0, 50, 50}, "b");
        host.dispatch_pointer_down({10, 10});
        host.begin_drag({"room", std::string("!r:x")}, {}, {5, 5});
        source->events.clear();
    }

    FakeHost host;
    Probe* source = nullptr;
    DropTarget* a = nullptr;
    DropTarget* b = nullptr;
};

TEST_F(DragFixture, MovesFindTargetsAndReleaseDrops)
{
    EXPECT_EQ(host.active_drag->last_point, (Point{5, 5})); // source origin is 0,0
    host.dispatch_pointer_move({110, 10});
    host.dispatch_pointer_move({112, 12});
    EXPECT_EQ(a->events, (std::vector<std::string>{"over", "over"}));
    host.dispatch_pointer_move({210, 10});
    EXPECT_EQ(a->events.back(), "leave-target");
    host.dispatch_pointer_up({215, 20});
    EXPECT_EQ(b->events, (std::vector<std::string>{"over", "drop"}));
    EXPECT_EQ(b->dropped, "!r:x");
    EXPECT_EQ(b->last_local, (Point{15, 20}));
    EXPECT_EQ(host.active_drag, nullptr);
    EXPECT_EQ(host.pressed_widget.get(), nullptr);
    EXPECT_TRUE(source->events.empty()); // the source never sees the release
}

TEST_F(DragFixture, ReleaseOverNothingEndsWithoutDrop)
{
    host.dispatch_pointer_move({300, 200});
    host.dispatch_pointer_up({300, 200});
    EXPECT_EQ(host.active_drag, nullptr);
    EXPECT_TRUE(a->events.empty());
    EXPECT_TRUE(b->events.empty());
}

TEST_F(DragFixture, CancelTellsTargetNotSource)
{
    host.dispatch_pointer_move({110, 10});
    host.cancel_drag();
    EXPECT_EQ(a->events.back(), "leave-target");
    EXPECT_TRUE(source->events.empty());
    host.dispatch_pointer_up({110, 10});
    EXPECT_TRUE(source->events.empty());
    EXPECT_EQ(a->events.back(), "leave-target");
}

TEST_F(DragFixture, SecondDragReplacesFirstSilently)
{
    host.dispatch_pointer_move({110, 10});
    host.begin_drag({"room", std::string("!other:x")}, {}, {1, 1});
    EXPECT_EQ(a->events, std::vector<std::string>{"over"});
    host.dispatch_pointer_leave(); // leaving cancels; the new drag has no target yet
    EXPECT_EQ(host.active_drag, nullptr);
    EXPECT_EQ(a->events, std::vector<std::string>{"over"});
}

TEST_F(DragFixture, RefusedKindFindsNoTarget)
{
    a->accepts = "file";
    host.dispatch_pointer_move({110, 10});
    EXPECT_TRUE(a->events.empty());
    EXPECT_EQ(host.active_drag->target.get(), nullptr);
}

class FakeImage : public tk::Image {
public:
    int width() const override { return 200; }
    int height() const override { return 100; }
    std::size_t memory_bytes() const override { return 200 * 100 * 4; }
    void trim_derived() const override {}
};

class ScaledCanvas : public FakeCanvas {
public:
    float scale_factor() const override { return 2; }
    void draw_image(const tk::Image&, tk::Rect r) override { drawn = r; }
    tk::Rect drawn;
};

TEST_F(DragFixture, DragImageIsDrawnInLogicalPixelsUnderPointer)
{
    host.begin_drag({"room", std::string("x")}, {std::make_shared<FakeImage>(), {10, 20}, 0.5f}, {30, 40});
    ScaledCanvas canvas;
    tk::PaintCtx ctx{&canvas, nullptr, &host.theme(), nullptr, &host};
    host.paint_drag_overlay(ctx, host.surface);
    EXPECT_EQ(canvas.drawn, (tk::Rect{20, 20, 100, 50}));
    EXPECT_TRUE(canvas.stack.empty());
}

TEST(NativeDrag, HoverMovesBetweenTargetsAndDropDelivers)
{
    FakeHost host;
    auto* a = add_probe<DropTarget>(*host.root, &host, {0, 0, 50, 50}, "a");
    auto* b = add_probe<DropTarget>(*host.root, &host, {100, 0, 50, 50}, "b");
    EXPECT_EQ(host.dispatch_native_drag_hover({10, 10}), a);
    EXPECT_EQ(host.dispatch_native_drag_hover({110, 10}), b);
    EXPECT_EQ(a->events, std::vector<std::string>{"native-leave"});
    EXPECT_EQ(host.dispatch_native_drag_hover({300, 200}), nullptr);
    EXPECT_EQ(b->events, std::vector<std::string>{"native-leave"});
    host.dispatch_native_drag_leave(); // nothing left to end
    EXPECT_EQ(b->events.size(), 1u);

    tk::FileDropPayload file{{1, 2, 3}, "image/png", "cat.png"};
    EXPECT_TRUE(host.dispatch_file_drop({110, 10}, file));
    EXPECT_EQ(b->dropped, "cat.png");
    EXPECT_FALSE(host.dispatch_file_drop({300, 200}, file));
}

} // namespace
