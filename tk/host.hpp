#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tk/cursor_shape.hpp"
#include "tk/drag_visual.hpp"
#include "tk/encoded_image.hpp"
#include "tk/geometry.hpp"
#include "tk/key_event.hpp"
#include "tk/media_devices.hpp"
#include "tk/native_editors.hpp"
#include "tk/paint_ctx.hpp"
#include "tk/payloads.hpp"
#include "tk/popup_surface_handle.hpp"
#include "tk/weak_self.hpp"

namespace tk {

struct Theme;
class Widget;

// The owner of one drawing surface's widget tree. A back end derives from it,
// feeds it raw input and paints the tree when asked. Every reference to a
// widget is weak: a destroyed widget simply stops receiving input.
class Host : public EnableWeakSelf<Host> {
public:
    using Clock = std::chrono::steady_clock;

    struct WheelLatch {
        WeakRef<Widget> target;
        Point last_point;
        Clock::time_point last_time;
    };

    struct ActiveDrag {
        DragPayload payload;
        DragVisual visual;
        Point last_point;
        WeakRef<Widget> target;
    };

    enum class Politeness : std::int32_t { Polite = 0 };

    Host();
    virtual ~Host();

    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    virtual const Theme& theme() const = 0;
    // Whole surface; repeated requests before the paint coalesce.
    virtual void request_repaint() = 0;
    virtual void apply_cursor_(CursorShape) {}
    // Merges the rect into the pending repaint region, then asks for a repaint;
    // a back end may repaint only that region.
    virtual void request_repaint_rect(Rect r);
    // Measure and arrange the root now, then repaint.
    virtual void request_relayout() = 0;
    virtual std::vector<std::string> list_font_families() { return {}; }
    virtual bool pointer_ctrl_held() const { return false; }
    // Later on the UI thread, in posting order; dropped once the surface is gone.
    virtual void post_to_ui(std::function<void()> fn) = 0;
    virtual void on_announce_(const std::string& /*text*/, Politeness) {}
    virtual void post_delayed(int milliseconds, std::function<void()> fn) = 0;
    virtual bool is_network_available() const { return true; }
    virtual std::unique_ptr<NativeTextField> make_text_field() = 0;
    virtual std::unique_ptr<NativeTextArea> make_text_area() = 0;
    virtual std::unique_ptr<PopupSurfaceHandle> make_popup_surface() = 0;
    virtual std::unique_ptr<AudioPlayer> make_audio_player() = 0;
    virtual std::unique_ptr<AudioCapture> make_audio_capture() = 0;
    virtual std::unique_ptr<AudioPlayback> make_audio_playback() = 0;
    virtual std::vector<DeviceListing> enumerate_audio_inputs() const { return {}; }
    virtual std::vector<DeviceListing> enumerate_audio_outputs() const { return {}; }
    virtual std::vector<DeviceListing> enumerate_cameras() const { return {}; }
    virtual std::unique_ptr<VideoPlayer> make_video_player() = 0;
    // `downscale` asks for a smaller re-encode.
    virtual EncodedImage encode_for_send(const std::uint8_t* data, std::size_t size, bool downscale) = 0;
    virtual void set_clipboard_text(std::string_view text) = 0;
    // False for empty input.
    virtual bool set_clipboard_image(std::span<const std::uint8_t> encoded) = 0;
    virtual std::uint16_t supported_emoji_version() { return 65535; }
    virtual Widget* input_root_() const = 0;
    virtual void claim_native_focus_container_() {}
    virtual void on_focus_changed_(Widget* /*old*/, Widget* /*now*/) {}
    virtual Clock::time_point wheel_clock_now_() const { return Clock::now(); }

    void mark_needs_relayout();
    // For the back end's request_relayout: measures and arranges the input
    // root into the surface with relayout requests suppressed meanwhile.
    void layout_root_(LayoutCtx& ctx, Rect surface);
    // The paint sequence after the back end cleared the canvas; `surface` is
    // the whole surface at origin 0,0.
    void paint_frame_(PaintCtx& ctx, Rect surface);
    // The merged region asked for since the last call; empty when none.
    Rect take_repaint_region();

    void dispatch_pointer_down(Point p);
    void dispatch_pointer_up(Point p);
    void dispatch_pointer_move(Point p);
    void dispatch_pointer_leave();
    Widget* dispatch_right_click(Point p);
    bool dispatch_wheel(Point p, float dx, float dy, bool precise);

    // In-application drags; `p` is local to the pressed widget when there is one.
    void begin_drag(DragPayload payload, DragVisual visual, Point p);
    void cancel_drag();
    void paint_drag_overlay(PaintCtx& ctx, Rect surface);

    // Files dragged in from other applications; world points.
    Widget* dispatch_native_drag_hover(Point p);
    void dispatch_native_drag_leave();
    bool dispatch_file_drop(Point p, FileDropPayload& payload);

    void request_focus(Widget* w);
    void clear_focus();
    Widget* focused_widget() const { return focus_owner.get(); }

    // Hides the tooltip whoever showed it.
    void cancel_tooltip_();

    Widget* live_wheel_latch_target_(Point p);
    CursorShape begin_hover_feedback_(Widget* target, bool* changed);
    static Widget* hover_target_for_(Widget* w);
    void end_hover_feedback_(CursorShape shape);
    void revalidate_hover_feedback_();

    // Widgets removed while the tree handles an event are destroyed here later.
    void queue_deletion_(std::unique_ptr<Widget> w);

    std::uint32_t keep_popup_depth = 0;
    WeakRef<Widget> active_popup;
    WeakRef<Widget> pending_popup;
    WeakRef<Widget> active_popup_anchor;
    WeakRef<Widget> pending_popup_anchor;
    WeakRef<Widget> focus_scope;
    WeakRef<Widget> pressed_widget;
    std::optional<WheelLatch> wheel_latch;
    Widget* wheel_consumer = nullptr;
    bool swallow_release = false;
    WeakRef<Widget> hovered_widget;
    CursorShape cursor_shape = CursorShape::Arrow;
    WeakRef<Widget> move_target;
    WeakRef<Widget> native_drag_target;
    WeakRef<Widget> focus_owner;
    std::unique_ptr<ActiveDrag> active_drag;
    bool focus_visible = false;
    // Sees every key press first; true consumes it.
    std::function<bool(const KeyEvent&)> key_observer;
    const void* tooltip_owner = nullptr;
    std::string tooltip_text;
    Rect tooltip_anchor{};
    bool tooltip_shown = false;
    bool tooltip_restart_fade = false;
    bool tooltip_follows_focus = false;
    std::uint64_t tooltip_generation = 0;
    std::function<void()> on_user_activity;
    std::function<void()> on_ctrl_released;
    std::function<void()> before_paint;
    std::vector<std::function<void()>> paint_callbacks;
    bool relayout_posted = false;
    bool in_relayout = false;
    std::vector<std::unique_ptr<Widget>> deferred_deletions;
    bool drain_posted = false;

private:
    void note_user_activity_();
    void drain_deferred_deletions_();
    void drop_(Point p);
    void move_drag_(Widget& root, Point p);
    void set_cursor_shape_(CursorShape shape);

    Rect repaint_region_{};
};

} // namespace tk
