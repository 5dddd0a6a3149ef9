#include "tk/widget.hpp"

#include <algorithm>

#include "tk/canvas.hpp"
#include "tk/host.hpp"
#include "tk/root_widget.hpp"
#include "tk/theme.hpp"

namespace tk {

namespace detail {

std::vector<Host*>& pending_host_stack()
{
    thread_local std::vector<Host*> stack;
    return stack;
}

} // namespace detail

namespace {

constexpr float kFadeMs = 110.0f;
constexpr float kMaxFadeStepMs = 48.0f;

} // namespace

Widget::Widget()
{
    auto& stack = detail::pending_host_stack();
    host = stack.empty() ? nullptr : stack.back();
}

Widget::~Widget()
{
    end_weak_self_();
    hover.reset();
    for (auto& child : children)
        child.reset();
    children.clear();
}

void Widget::arrange(LayoutCtx& ctx, Rect r)
{
    rect = r;
    for (auto& child : children)
        if (child->effectively_visible())
            child->arrange(ctx, r);
}

void Widget::paint(PaintCtx& ctx)
{
    paint_hover_fill(ctx);
    paint_before_children(ctx);
    paint_children(ctx);
    paint_after_children(ctx);
}

void Widget::paint_children(PaintCtx& ctx)
{
    for (auto& child : children)
        if (child->effectively_visible())
            child->paint(ctx);
}

void Widget::paint_overlay(PaintCtx& ctx)
{
    for (auto& child : children)
        if (child->effectively_visible())
            child->paint_overlay(ctx);
}

Widget* Widget::hit_test(Point p)
{
    if (!visible || !contains_world(p))
        return nullptr;
    if (!enabled)
        return this;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (!(*it)->effectively_visible())
            continue;
        if (Widget* hit = (*it)->hit_test(p))
            return hit;
    }
    return this;
}

bool Widget::on_pointer_down(Point)
{
    if (!enabled || !acts_as_button_())
        return false;
    pressed = true;
    return true;
}

void Widget::on_pointer_up(Point, bool inside)
{
    const bool was_pressed = pressed;
    pressed = false;
    if (was_pressed && inside)
        click();
}

bool Widget::on_key_down(const KeyEvent& ev)
{
    if (acts_as_button_() && !pointer_only && enabled && focused &&
        (ev.key == KeyCode::Enter || ev.key == KeyCode::Space)) {
        click();
        return true;
    }
    return false;
}

bool Widget::dispatch_key_down(const KeyEvent& ev)
{
    if (!visible || !enabled)
        return false;
    for (Widget* child : reversed_children_snapshot_())
        if (child->effectively_visible() && child->dispatch_key_down(ev))
            return true;
    return on_key_down(ev);
}

Role Widget::access_role() const { return acts_as_button_() && !pointer_only ? Role::Button : Role::None; }

bool Widget::access_default_action()
{
    if (!has_on_click() || !enabled || pointer_only)
        return false;
    click();
    return true;
}

bool Widget::focusable() const { return acts_as_button_() && enabled && !pointer_only; }

void Widget::paint_own_focus_ring(PaintCtx& ctx) { paint_focus_ring(ctx, rect, 4); }

std::vector<Widget*> Widget::reversed_children_snapshot_() const
{
    std::vector<Widget*> snapshot;
    snapshot.reserve(children.size());
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        snapshot.push_back(it->get());
    return snapshot;
}

// Children are walked from a snapshot, so handlers may add or remove children
// (removed ones are destroyed later, never during the walk).
template <typename ChildCall, typename OwnCall>
Widget* Widget::dispatch_(Point p, ChildCall&& child_call, OwnCall&& own_call)
{
    if (!visible || !contains_world(p))
        return nullptr;
    if (!enabled)
        return this;
    for (Widget* child : reversed_children_snapshot_()) {
        if (!child->effectively_visible())
            continue;
        if (Widget* taken = child_call(*child))
            return taken;
    }
    return own_call(world_to_local(p)) ? this : nullptr;
}

Widget* Widget::dispatch_pointer_down(Point p)
{
    return dispatch_(
        p, [p](Widget& c) { return c.dispatch_pointer_down(p); },
        [this](Point local) { return on_pointer_down(local); });
}

Widget* Widget::dispatch_right_click(Point p)
{
    return dispatch_(
        p, [p](Widget& c) { return c.dispatch_right_click(p); },
        [this](Point local) { return on_right_click(local); });
}

Widget* Widget::dispatch_file_drop(Point p, FileDropPayload& payload)
{
    return dispatch_(
        p, [p, &payload](Widget& c) { return c.dispatch_file_drop(p, payload); },
        [this, &payload](Point local) { return on_file_drop(local, payload); });
}

Widget* Widget::dispatch_native_drag_hover(Point p)
{
    return dispatch_(
        p, [p](Widget& c) { return c.dispatch_native_drag_hover(p); },
        [this](Point local) { return on_native_drag_hover(local); });
}

Widget* Widget::dispatch_drag_enter(Point p, const DragPayload& payload)
{
    return dispatch_(
        p, [p, &payload](Widget& c) { return c.dispatch_drag_enter(p, payload); },
        [this, &payload](Point local) { return on_drag_enter(local, payload); });
}

Widget* Widget::dispatch_pointer_move(Point p, bool* handled)
{
    if (!visible || !contains_world(p))
        return nullptr;
    if (!enabled)
        return this;
    for (Widget* child : reversed_children_snapshot_()) {
        if (!child->effectively_visible())
            continue;
        if (Widget* taken = child->dispatch_pointer_move(p, handled))
            return taken;
    }
    if (on_pointer_move(world_to_local(p)) && handled)
        *handled = true;
    return this;
}

bool Widget::dispatch_wheel(Point p, float dx, float dy, bool precise)
{
    if (!visible || !contains_world(p))
        return false;
    // Disabled widgets still scroll.
    for (Widget* child : reversed_children_snapshot_()) {
        if (!child->effectively_visible())
            continue;
        if (child->dispatch_wheel(p, dx, dy, precise))
            return true;
    }
    if (!on_wheel(world_to_local(p), dx, dy, precise))
        return false;
    if (host && !host->wheel_consumer)
        host->wheel_consumer = this;
    return true;
}

void Widget::set_enabled(bool e)
{
    if (enabled == e)
        return;
    enabled = e;
    if (host) {
        host->request_repaint_rect(rect);
        host->revalidate_hover_feedback_();
    }
}

CursorShape Widget::cursor() const
{
    if (!enabled)
        return CursorShape::Arrow;
    if (hover && hover->cursor != CursorShape::Arrow)
        return hover->cursor;
    return acts_as_button_() ? CursorShape::PointingHand : CursorShape::Arrow;
}

void Widget::click()
{
    if (!enabled || !has_on_click())
        return;
    // A copy, so the callback may replace or clear itself while it runs.
    auto fn = hover->on_click;
    fn();
}

void Widget::set_visible(bool v)
{
    if (visible == v)
        return;
    visible = v;
    for (auto& child : children)
        child->apply_parent_visible_(v && parent_visible);
    mark_relayout_needed_();
    notify_host_input_state_changed_();
}

void Widget::apply_parent_visible_(bool p)
{
    const bool was = visible && parent_visible;
    const bool now = visible && p;
    parent_visible = p;
    if (was == now)
        return;
    on_effective_visibility_changed_(now);
    for (auto& child : children)
        child->apply_parent_visible_(now);
}

void Widget::set_hovered(bool h)
{
    if (hovered == h)
        return;
    hovered = h;
    if (!hover)
        return;
    auto fn = h ? hover->on_hover_enter : hover->on_hover_leave;
    if (fn)
        fn();
}

detail::HoverData& Widget::hover_data()
{
    if (!hover)
        hover = std::make_unique<detail::HoverData>();
    return *hover;
}

float Widget::hover_fade() { return hover_fade_at(std::chrono::steady_clock::now()); }

float Widget::hover_fade_at(std::chrono::steady_clock::time_point now)
{
    auto& h = hover_data();
    h.fade_target = hovered ? 1.0f : 0.0f;
    if (!h.fade_started) {
        h.fade_started = true;
        h.fade_stamp = now;
        if (h.fade != h.fade_target && host)
            host->request_repaint();
        return h.fade;
    }
    const float elapsed =
        std::clamp(std::chrono::duration<float, std::milli>(now - h.fade_stamp).count(), 0.0f, kMaxFadeStepMs);
    h.fade_stamp = now;
    const float step = elapsed / kFadeMs;
    if (h.fade < h.fade_target)
        h.fade = std::min(h.fade + step, h.fade_target);
    else if (h.fade > h.fade_target)
        h.fade = std::max(h.fade - step, h.fade_target);
    if (h.fade != h.fade_target && host)
        host->request_repaint();
    return h.fade;
}

void Widget::paint_hover_fill(PaintCtx& ctx)
{
    if (!hover_feedback || !hover || !ctx.canvas || !ctx.theme)
        return;
    const auto style = hover->hover_style;
    if (style != HoverStyle::Fill && style != HoverStyle::Outline)
        return;
    float fade = hover_fade();
    const float radius = hover->hover_radius;
    if (style == HoverStyle::Fill) {
        if (enabled && pressed) {
            ctx.canvas->fill_rounded_rect(rect, radius, ctx.theme->pressed_overlay);
        } else if (enabled && fade > 0) {
            const Color base = ctx.theme->hover_overlay;
            const auto alpha = static_cast<std::uint8_t>(static_cast<float>(base.a) * std::min(fade, 1.0f));
            ctx.canvas->fill_rounded_rect(rect, radius, base.with_alpha(alpha));
        }
        return;
    }
    if (pressed)
        fade = 1.0f;
    if (enabled && fade > 0) {
        const auto alpha = static_cast<std::uint8_t>(static_cast<int>(std::min(fade, 1.0f) * 255.0f));
        ctx.canvas->stroke_rounded_rect(rect, radius, ctx.theme->accent.with_alpha(alpha), 2);
    }
}

void Widget::resort_children_()
{
    std::stable_sort(children.begin(), children.end(),
                     [](const auto& a, const auto& b) { return a->z_order < b->z_order; });
}

void Widget::set_z_order(std::int32_t z)
{
    if (z_order == z)
        return;
    z_order = z;
    if (parent)
        parent->resort_children_();
    if (host)
        host->request_repaint();
}

Widget* Widget::add_child(std::unique_ptr<Widget> child)
{
    if (!child)
        return nullptr;
    Widget* raw = child.get();
    raw->parent = this;
    raw->apply_parent_visible_(visible && parent_visible);
    children.push_back(std::move(child));
    resort_children_();
    mark_relayout_needed_();
    return raw;
}

void Widget::detach_child_(Widget& child)
{
    child.parent = nullptr;
    child.apply_parent_visible_(true);
}

void Widget::remove_child(Widget* w)
{
    auto it = std::find_if(children.begin(), children.end(), [w](const auto& c) { return c.get() == w; });
    if (it == children.end())
        return;
    std::unique_ptr<Widget> owned = std::move(*it);
    children.erase(it);
    detach_child_(*owned);
    RootWidget* root = get_root_widget();
    if (root && root->host)
        root->queue_for_deletion(std::move(owned));
    if (host)
        host->mark_needs_relayout();
    // Without a root, `owned` is destroyed here, after the relayout request,
    // unless a callback (perhaps its own) is still running.
    destroy_unless_in_callback_(std::move(owned));
}

void Widget::clear_children()
{
    if (children.empty())
        return;
    RootWidget* root = get_root_widget();
    const bool defer = root && root->host;
    std::vector<std::unique_ptr<Widget>> orphans = std::move(children);
    children.clear();
    for (auto& child : orphans) {
        detach_child_(*child);
        if (defer)
            root->queue_for_deletion(std::move(child));
    }
    for (auto& child : orphans)
        destroy_unless_in_callback_(std::move(child));
    orphans.clear();
    if (host)
        host->mark_needs_relayout();
}

void Widget::destroy_unless_in_callback_(std::unique_ptr<Widget> w)
{
    if (!w)
        return;
    std::shared_ptr<void> doomed(std::move(w));
    // Destroying it now could pull it from under a running callback of its own.
    detail::keep_until_callbacks_return(doomed);
}

RootWidget* Widget::get_root_widget()
{
    Widget* top = this;
    while (top->parent)
        top = top->parent;
    return dynamic_cast<RootWidget*>(top);
}

void Widget::apply_theme(const Theme& theme)
{
    on_theme_changed(theme);
    for (auto& child : children)
        child->apply_theme(theme);
}

void Widget::apply_scale_change(float scale)
{
    on_scale_changed(scale);
    for (auto& child : children)
        child->apply_scale_change(scale);
}

void Widget::apply_fonts()
{
    on_fonts_changed();
    for (auto& child : children)
        child->apply_fonts();
}

void Widget::mark_relayout_needed_()
{
    if (host)
        host->mark_needs_relayout();
}

void Widget::notify_host_input_state_changed_()
{
    if (host)
        host->revalidate_hover_feedback_();
}

void paint_focus_ring(PaintCtx& ctx, Rect r, float radius)
{
    if (ctx.canvas && ctx.theme)
        ctx.canvas->stroke_rounded_rect(r, radius, ctx.theme->accent, 2);
}

void paint_native_drag_hover_highlight(PaintCtx& ctx, Rect r)
{
    if (!ctx.canvas || !ctx.theme)
        return;
    const Rect inner = r.inset(4);
    if (inner.width == 0 || inner.height == 0)
        return;
    const Color accent = ctx.theme->accent;
    if (ctx.theme->high_contrast) {
        ctx.canvas->stroke_rounded_rect(inner, 8, accent, 2);
        return;
    }
    ctx.canvas->fill_rounded_rect(inner, 8, accent.with_alpha(0x1c));
    ctx.canvas->stroke_rounded_rect(inner, 8, accent.with_alpha(0xc0), 2);
}

} // namespace tk
