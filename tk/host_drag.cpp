#include <utility>

#include "tk/canvas.hpp"
#include "tk/host.hpp"
#include "tk/widget.hpp"

namespace tk {

void Host::begin_drag(DragPayload payload, DragVisual visual, Point p)
{
    if (Widget* pressed = pressed_widget.get())
        p = {p.x + pressed->rect.x, p.y + pressed->rect.y};
    // A drag already running is replaced without telling its target.
    active_drag = std::make_unique<ActiveDrag>(ActiveDrag{std::move(payload), std::move(visual), p, {}});
    request_repaint();
}

void Host::cancel_drag()
{
    if (!active_drag)
        return;
    if (Widget* target = active_drag->target.get())
        target->on_drag_leave_target();
    active_drag.reset();
    pressed_widget.reset(); // the source gets no release
    request_repaint();
}

void Host::move_drag_(Widget& root, Point p)
{
    ActiveDrag& drag = *active_drag;
    drag.last_point = p;
    Widget* target = drag.target.get();
    if (target && target->contains_world(p)) {
        target->on_drag_over(target->world_to_local(p), drag.payload);
    } else {
        Widget* next = root.dispatch_drag_enter(p, drag.payload);
        // Handlers above may have ended the drag.
        if (!active_drag) {
            request_repaint();
            return;
        }
        if (next != target) {
            if (target)
                target->on_drag_leave_target();
            active_drag->target = next;
        }
        if (next && active_drag)
            next->on_drag_over(next->world_to_local(p), active_drag->payload);
    }
    request_repaint();
}

void Host::drop_(Point p)
{
    Widget* target = active_drag->target.get();
    DragPayload payload = std::move(active_drag->payload);
    const Point local = target ? target->world_to_local(p) : Point{};
    active_drag.reset();
    pressed_widget.reset();
    const auto self = alive_token();
    if (target)
        target->on_drop(local, std::move(payload));
    if (self.alive())
        request_repaint();
}

void Host::paint_drag_overlay(PaintCtx& ctx, Rect)
{
    if (!active_drag || !active_drag->visual.image || !ctx.canvas)
        return;
    const DragVisual& v = active_drag->visual;
    float scale = ctx.canvas->scale_factor();
    if (!(scale > 0))
        scale = 1;
    const Rect dst{active_drag->last_point.x - v.offset.x, active_drag->last_point.y - v.offset.y,
                   static_cast<float>(v.image->width()) / scale, static_cast<float>(v.image->height()) / scale};
    ctx.canvas->push_opacity(v.opacity);
    ctx.canvas->draw_image(*v.image, dst);
    ctx.canvas->pop_opacity();
}

Widget* Host::dispatch_native_drag_hover(Point p)
{
    Widget* root = input_root_();
    if (!root)
        return nullptr;
    Widget* w = root->dispatch_native_drag_hover(p);
    Widget* old = native_drag_target.get();
    if (old && old == w) {
        request_repaint();
        return w;
    }
    if (!w && !old)
        return nullptr;
    if (old)
        old->on_native_drag_leave();
    native_drag_target = w;
    request_repaint();
    return w;
}

void Host::dispatch_native_drag_leave()
{
    Widget* old = native_drag_target.get();
    if (!old)
        return;
    old->on_native_drag_leave();
    native_drag_target.reset();
    request_repaint();
}

bool Host::dispatch_file_drop(Point p, FileDropPayload& payload)
{
    Widget* root = input_root_();
    if (!root)
        return false;
    const bool taken = root->dispatch_file_drop(p, payload) != nullptr;
    if (taken)
        request_repaint();
    return taken;
}

} // namespace tk
