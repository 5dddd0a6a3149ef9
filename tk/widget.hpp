#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tk/access_values.hpp"
#include "tk/color.hpp"
#include "tk/cursor_shape.hpp"
#include "tk/geometry.hpp"
#include "tk/key_event.hpp"
#include "tk/paint_ctx.hpp"
#include "tk/payloads.hpp"
#include "tk/weak_self.hpp"
#include "tk/widget_create.hpp"

namespace tk {

class Host;
class RootWidget;

enum class HoverStyle : std::int32_t {
    None = 0,
    Fill = 1,
    Outline = 2,
};

namespace detail {

// Extras most widgets never need, created on first use.
struct HoverData {
    HoverStyle hover_style = HoverStyle::Fill;
    float hover_radius = 4;
    CursorShape cursor = CursorShape::Arrow; // Arrow (0) means: derive it
    std::function<void()> on_click;
    std::function<void()> on_hover_enter;
    std::function<void()> on_hover_leave;
    float fade = 0;
    float fade_target = 0;
    std::chrono::steady_clock::time_point fade_stamp{};
    bool fade_started = false;
};

} // namespace detail

// The base of everything on screen. `rect` is in world (surface) coordinates;
// handlers named on_... receive points local to the widget's origin.
class Widget : public EnableWeakSelf<Widget> {
public:
    Widget();
    virtual ~Widget();

    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    // Layout and painting.
    virtual Size measure(LayoutCtx& ctx, Size available) = 0;
    virtual void arrange(LayoutCtx& ctx, Rect r);
    virtual void paint(PaintCtx& ctx);
    virtual void paint_before_children(PaintCtx&) {}
    virtual void paint_after_children(PaintCtx&) {}
    virtual void paint_overlay(PaintCtx& ctx);
    virtual void on_theme_changed(const Theme&) {}
    virtual void on_scale_changed(float) {}
    virtual void on_fonts_changed() {}
    virtual void on_popup_dismiss() {}
    virtual Widget* hit_test(Point p);

    // Input handlers.
    virtual bool on_wheel(Point /*local*/, float /*dx*/, float /*dy*/, bool /*precise*/) { return false; }
    virtual bool wheel_motion_active() const { return false; }
    virtual void stop_wheel_motion() {}
    virtual bool on_pointer_down(Point local);
    virtual void on_pointer_up(Point local, bool inside);
    virtual void on_pointer_drag(Point /*local*/) {}
    virtual bool on_pointer_move(Point /*local*/) { return false; }
    virtual void on_pointer_leave() {}
    virtual bool on_right_click(Point /*local*/) { return false; }
    virtual bool on_context_menu_key() { return false; }
    virtual void reveal_context_anchor() {}
    virtual Rect context_anchor_rect() const { return rect; }
    virtual bool on_file_drop(Point /*local*/, FileDropPayload&) { return false; }
    virtual bool on_native_drag_hover(Point /*local*/) { return false; }
    virtual void on_native_drag_leave() {}
    virtual bool on_drag_enter(Point /*local*/, const DragPayload&) { return false; }
    virtual void on_drag_over(Point /*local*/, const DragPayload&) {}
    virtual void on_drag_leave_target() {}
    virtual bool on_drop(Point /*local*/, DragPayload) { return false; }
    virtual Widget* dispatch_drag_enter(Point p, const DragPayload& payload);
    virtual bool on_key_down(const KeyEvent& ev);
    virtual bool dispatch_key_down(const KeyEvent& ev);

    // Focus.
    virtual bool focusable() const;
    virtual bool focus_on_click() const { return focus_on_click_flag; }
    virtual bool popup_scopes_focus() const { return false; }
    virtual std::string focus_tooltip_text() const { return {}; }
    virtual void on_focus_gained() {}
    virtual void on_focus_lost() {}

    // What assistive technology learns about the widget.
    virtual Role access_role() const;
    virtual std::string access_name() const { return {}; }
    virtual AccessState access_state() const { return {}; }
    virtual std::string access_description() const { return {}; }
    virtual std::string access_language() const { return {}; }
    virtual AccessValue access_value() const { return {}; }
    virtual bool access_set_value(double) { return false; }
    virtual bool access_modal() const { return false; }
    virtual bool access_default_action();
    // Widgets that belong to this one but live outside `children` (an open popup's content).
    virtual void access_detached_children(std::vector<Widget*>&) const {}

    virtual bool holds_native_focus() const { return false; }
    virtual void paint_own_focus_ring(PaintCtx& ctx);

    // Routing a world point into the tree; each answers the widget that took it.
    virtual Widget* dispatch_pointer_down(Point p);
    virtual Widget* dispatch_right_click(Point p);
    virtual Widget* dispatch_pointer_move(Point p, bool* handled);
    virtual bool dispatch_wheel(Point p, float dx, float dy, bool precise);
    virtual Widget* dispatch_file_drop(Point p, FileDropPayload& payload);
    virtual Widget* dispatch_native_drag_hover(Point p);
    virtual bool contains_world(Point p) const { return rect.contains(p); }
    virtual void set_enabled(bool e);
    virtual CursorShape cursor() const;

    void click();
    void set_visible(bool v);
    void set_hovered(bool h);
    float hover_fade();
    float hover_fade_at(std::chrono::steady_clock::time_point now);
    void paint_hover_fill(PaintCtx& ctx);
    void paint_children(PaintCtx& ctx);
    Point world_to_local(Point p) const { return {p.x - rect.x, p.y - rect.y}; }
    bool effectively_visible() const { return visible && parent_visible; }

    Widget* add_child(std::unique_ptr<Widget> child);
    template <typename T>
    T* add(std::unique_ptr<T> child)
    {
        T* raw = child.get();
        add_child(std::move(child));
        return raw;
    }
    void remove_child(Widget* w);
    void clear_children();
    RootWidget* get_root_widget();

    void apply_theme(const Theme& theme);
    void apply_scale_change(float scale);
    void apply_fonts();

    void set_on_click(std::function<void()> fn) { hover_data().on_click = std::move(fn); }
    void set_on_hover_enter(std::function<void()> fn) { hover_data().on_hover_enter = std::move(fn); }
    void set_on_hover_leave(std::function<void()> fn) { hover_data().on_hover_leave = std::move(fn); }
    void set_hover_style(HoverStyle s) { hover_data().hover_style = s; }
    void set_hover_radius(float r) { hover_data().hover_radius = r; }
    void set_cursor(CursorShape c) { hover_data().cursor = c; }
    void set_z_order(std::int32_t z);
    bool has_on_click() const { return hover && hover->on_click; }
    detail::HoverData& hover_data();

    Rect rect{};
    bool grow = false;
    bool stretch = false;
    bool visible = true;
    bool parent_visible = true;
    bool enabled = true;
    Host* host = nullptr;
    Widget* parent = nullptr;
    std::vector<std::unique_ptr<Widget>> children;
    bool focused = false;
    bool hover_feedback = false;
    bool clickable = false;
    bool pointer_only = false;
    bool focus_on_click_flag = true;
    bool hovered = false;
    bool pressed = false;
    std::unique_ptr<detail::HoverData> hover;
    std::int32_t z_order = 0;
    std::optional<Color> background;

protected:
    virtual void on_effective_visibility_changed_(bool) {}

    void mark_relayout_needed_();
    void notify_host_input_state_changed_();
    void apply_parent_visible_(bool p);
    void resort_children_();
    // Destroys `w` now, or when the guarded callbacks running on this thread return.
    static void destroy_unless_in_callback_(std::unique_ptr<Widget> w);

private:
    bool acts_as_button_() const { return clickable || has_on_click(); }
    std::vector<Widget*> reversed_children_snapshot_() const;
    void detach_child_(Widget& child);

    template <typename ChildCall, typename OwnCall>
    Widget* dispatch_(Point p, ChildCall&& child_call, OwnCall&& own_call);
};

// Free painting helpers shared by widgets.
void paint_focus_ring(PaintCtx& ctx, Rect r, float radius);
void paint_native_drag_hover_highlight(PaintCtx& ctx, Rect r);

} // namespace tk
