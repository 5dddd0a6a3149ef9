#include "tk/host.hpp"

#include <utility>

#include "tk/widget.hpp"

namespace tk {

namespace {

constexpr auto kWheelLatchWindow = std::chrono::milliseconds(400);
constexpr float kWheelLatchSlopSquared = 16.0f; // 4 logical pixels

bool is_same_or_inside(Widget* w, Widget* ancestor)
{
    for (Widget* x = w; x; x = x->parent)
        if (x == ancestor)
            return true;
    return false;
}

} // namespace

Host::Host() = default;

Host::~Host()
{
    end_weak_self_();
    // Widgets first, while the callables they may reach are still intact.
    auto pending = std::move(deferred_deletions);
    for (auto& w : pending)
        w.reset();
}

void Host::request_repaint_rect(Rect r)
{
    repaint_region_ = repaint_region_.united(r);
    request_repaint();
}

Rect Host::take_repaint_region() { return std::exchange(repaint_region_, Rect{}); }

void Host::mark_needs_relayout()
{
    if (relayout_posted || in_relayout)
        return;
    relayout_posted = true;
    post_to_ui(guarded([this] {
        relayout_posted = false;
        request_relayout();
    }));
}

void Host::layout_root_(LayoutCtx& ctx, Rect surface)
{
    Widget* root = input_root_();
    if (!root)
        return;
    in_relayout = true;
    root->measure(ctx, surface.size());
    root->arrange(ctx, surface);
    in_relayout = false;
}

namespace {

// Calls a copy, so the callable may replace or clear itself (or its list) while it runs.
void call_copy(const std::function<void()>& fn)
{
    if (!fn)
        return;
    auto copy = fn;
    copy();
}

} // namespace

void Host::paint_frame_(PaintCtx& ctx, Rect surface)
{
    pending_popup.reset();
    pending_popup_anchor.reset();
    call_copy(before_paint);
    const auto callbacks = paint_callbacks;
    for (const auto& cb : callbacks)
        call_copy(cb);
    Widget* root = input_root_();
    if (root)
        root->paint(ctx);
    active_popup = pending_popup;
    active_popup_anchor = pending_popup_anchor;
    if (root)
        root->paint_overlay(ctx);
    paint_drag_overlay(ctx, surface);
}

void Host::note_user_activity_() { call_copy(on_user_activity); }

void Host::cancel_tooltip_()
{
    if (!tooltip_owner && !tooltip_shown && tooltip_text.empty())
        return;
    ++tooltip_generation;
    tooltip_owner = nullptr;
    tooltip_shown = false;
    tooltip_restart_fade = false;
    tooltip_text.clear();
    request_repaint();
}

void Host::queue_deletion_(std::unique_ptr<Widget> w)
{
    if (!w)
        return;
    deferred_deletions.push_back(std::move(w));
    if (drain_posted)
        return;
    drain_posted = true;
    post_to_ui(guarded([this] { drain_deferred_deletions_(); }));
}

void Host::drain_deferred_deletions_()
{
    drain_posted = false;
    // Destructors may queue more; those wait for the next drain.
    auto batch = std::move(deferred_deletions);
    deferred_deletions.clear();
    for (auto& w : batch)
        w.reset();
}

void Host::request_focus(Widget* w)
{
    if (!w) {
        clear_focus();
        return;
    }
    Widget* old = focus_owner.get();
    if (old == w)
        return;
    if (old) {
        old->focused = false;
        old->on_focus_lost();
    }
    focus_owner = w;
    w->focused = true;
    w->on_focus_gained();
    on_focus_changed_(old, w);
    request_repaint();
}

void Host::clear_focus()
{
    Widget* old = focus_owner.get();
    focus_owner.reset();
    if (!old)
        return;
    old->focused = false;
    old->on_focus_lost();
    on_focus_changed_(old, nullptr);
    request_repaint();
}

void Host::set_cursor_shape_(CursorShape shape)
{
    cursor_shape = shape;
    apply_cursor_(shape);
}

void Host::dispatch_pointer_down(Point p)
{
    note_user_activity_();
    if (Widget* latched = live_wheel_latch_target_(p)) {
        const bool moving = latched->wheel_motion_active();
        wheel_latch.reset();
        if (moving) {
            latched->stop_wheel_motion();
            swallow_release = true;
            request_repaint();
            return;
        }
    }
    wheel_latch.reset();
    cancel_tooltip_();
    focus_visible = false;

    Widget* root = input_root_();
    if (!root)
        return;

    // Handlers may close the surface (a popup window's item closing its
    // window): nothing of the host is touched after that.
    const auto self = alive_token();
    if (Widget* popup = active_popup.get()) {
        if (popup->contains_world(p)) {
            // Presses inside a popup never move the focus.
            Widget* taken = popup->dispatch_pointer_down(p);
            if (taken && self.alive()) {
                pressed_widget = taken;
                request_repaint();
            }
            return;
        }
        Widget* anchor = active_popup_anchor.get();
        const bool on_anchor = anchor && anchor->enabled && root->hit_test(p) == anchor;
        if (!on_anchor) {
            active_popup.reset();
            popup->on_popup_dismiss();
            if (!self.alive())
                return;
        }
    }

    Widget* taken = root->dispatch_pointer_down(p);
    if (!self.alive())
        return;
    pressed_widget = taken;
    if (!taken) {
        clear_focus();
        return;
    }
    request_repaint();
    if (taken->focusable() && taken->focus_on_click())
        request_focus(taken);
}

void Host::dispatch_pointer_up(Point p)
{
    if (swallow_release) {
        swallow_release = false;
        return;
    }
    if (active_drag) {
        drop_(p);
        return;
    }
    Widget* pressed = pressed_widget.get();
    if (!pressed)
        return;
    pressed_widget.reset();
    const Point local = pressed->world_to_local(p);
    const bool inside =
        local.x >= 0 && local.x < pressed->rect.width && local.y >= 0 && local.y < pressed->rect.height;
    const auto self = alive_token();
    pressed->on_pointer_up(local, inside);
    // The handler may have closed the surface.
    if (self.alive())
        request_repaint();
}

void Host::dispatch_pointer_move(Point p)
{
    if (wheel_latch) {
        const float dx = p.x - wheel_latch->last_point.x;
        const float dy = p.y - wheel_latch->last_point.y;
        if (dx * dx + dy * dy > kWheelLatchSlopSquared)
            wheel_latch.reset();
    }
    Widget* root = input_root_();
    if (!root)
        return;

    if (active_drag) {
        move_drag_(*root, p);
        return;
    }
    const auto self = alive_token();
    if (Widget* pressed = pressed_widget.get()) {
        pressed->on_pointer_drag(pressed->world_to_local(p));
        if (self.alive())
            request_repaint();
        return;
    }

    Widget* popup = active_popup.get();
    Widget* base = popup && popup->contains_world(p) ? popup : root;
    Widget* target = hover_target_for_(base->hit_test(p));
    bool changed = false;
    const CursorShape shape = begin_hover_feedback_(target, &changed);
    bool asked_repaint = false;
    Widget* moved = base->dispatch_pointer_move(p, &asked_repaint);
    if (!self.alive())
        return;
    Widget* old_move = move_target.get();
    if (moved != old_move) {
        if (old_move)
            old_move->on_pointer_leave();
        if (!self.alive())
            return;
        move_target = moved;
        changed = true;
    }
    if (shape != CursorShape::Arrow && shape != cursor_shape)
        set_cursor_shape_(shape);
    if (changed || asked_repaint)
        request_repaint();
}

void Host::dispatch_pointer_leave()
{
    wheel_latch.reset();
    swallow_release = false;
    cancel_drag();
    if (Widget* h = hovered_widget.get())
        h->set_hovered(false);
    hovered_widget.reset();
    if (cursor_shape != CursorShape::Arrow)
        set_cursor_shape_(CursorShape::Arrow);
    const auto self = alive_token();
    if (Widget* m = move_target.get()) {
        move_target.reset();
        m->on_pointer_leave();
        if (!self.alive())
            return;
    }
    move_target.reset();
    if (Widget* pressed = pressed_widget.get()) {
        pressed_widget.reset();
        pressed->on_pointer_up({-1, -1}, false);
        if (!self.alive())
            return;
    }
    pressed_widget.reset();
    request_repaint();
}

Widget* Host::dispatch_right_click(Point p)
{
    note_user_activity_();
    cancel_tooltip_();
    if (Widget* popup = active_popup.get(); popup && popup->contains_world(p)) {
        const auto self = alive_token();
        Widget* taken = popup->dispatch_right_click(p);
        if (!self.alive())
            return nullptr;
        request_repaint();
        return taken ? taken : popup;
    }
    Widget* root = input_root_();
    return root ? root->dispatch_right_click(p) : nullptr;
}

bool Host::dispatch_wheel(Point p, float dx, float dy, bool precise)
{
    Widget* root = input_root_();
    if (!root)
        return false;
    const auto now = wheel_clock_now_();
    if (Widget* latched = live_wheel_latch_target_(p)) {
        if (now - wheel_latch->last_time < kWheelLatchWindow || latched->wheel_motion_active()) {
            wheel_latch->last_point = p;
            wheel_latch->last_time = now;
            latched->on_wheel(latched->world_to_local(p), dx, dy, precise);
            return true;
        }
        wheel_latch.reset();
    }
    wheel_consumer = nullptr;
    Widget* popup = active_popup.get();
    const auto self = alive_token();
    const bool handled = popup && popup->contains_world(p) ? popup->dispatch_wheel(p, dx, dy, precise)
                                                           : root->dispatch_wheel(p, dx, dy, precise);
    if (!self.alive())
        return handled;
    if (wheel_consumer && handled)
        wheel_latch = WheelLatch{WeakRef<Widget>(wheel_consumer), p, now};
    else
        wheel_latch.reset();
    wheel_consumer = nullptr;
    return handled;
}

Widget* Host::live_wheel_latch_target_(Point p)
{
    if (!wheel_latch)
        return nullptr;
    Widget* w = wheel_latch->target.get();
    if (w && w->visible && w->parent_visible && w->enabled) {
        Widget* popup = active_popup.get();
        if (!popup || !popup->contains_world(p) || is_same_or_inside(w, popup))
            return w;
    }
    wheel_latch.reset();
    return nullptr;
}

Widget* Host::hover_target_for_(Widget* w)
{
    if (!w || !w->enabled)
        return nullptr;
    for (Widget* x = w; x; x = x->parent)
        if (x->hover_feedback)
            return x->enabled ? x : nullptr;
    return nullptr;
}

CursorShape Host::begin_hover_feedback_(Widget* target, bool* changed)
{
    Widget* current = hovered_widget.get();
    if (current && current == target) {
        if (target->cursor() != CursorShape::Arrow)
            return target->cursor();
    } else if (current || target) {
        if (changed)
            *changed = true;
        if (current)
            current->set_hovered(false);
        hovered_widget = target;
        if (target) {
            target->set_hovered(true);
            if (target->cursor() != CursorShape::Arrow)
                return target->cursor();
        }
    }
    if (cursor_shape != CursorShape::Arrow)
        set_cursor_shape_(CursorShape::Arrow);
    return CursorShape::Arrow;
}

void Host::end_hover_feedback_(CursorShape shape)
{
    if (shape != CursorShape::Arrow && shape != cursor_shape)
        set_cursor_shape_(shape);
}

void Host::revalidate_hover_feedback_()
{
    Widget* h = hovered_widget.get();
    if (!h)
        return;
    bool still = h->visible && h->parent_visible;
    for (Widget* x = h; still && x; x = x->parent)
        still = x->enabled;
    if (still)
        return;
    hovered_widget.reset();
    h->set_hovered(false);
    if (cursor_shape != CursorShape::Arrow)
        set_cursor_shape_(CursorShape::Arrow);
    request_repaint();
}

} // namespace tk
