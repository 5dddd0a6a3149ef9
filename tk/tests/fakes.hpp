#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tk/anim_damage_sink.hpp"
#include "tk/canvas.hpp"
#include "tk/canvas_factory.hpp"
#include "tk/host.hpp"
#include "tk/root_widget.hpp"
#include "tk/text_layout.hpp"
#include "tk/theme.hpp"
#include "tk/widget.hpp"

namespace tk_test {

// Records every drawing call as one line of text.
class FakeCanvas : public tk::Canvas {
public:
    std::vector<std::string> ops;
    std::vector<int> stack; // 1 clip, 2 opacity
    std::vector<tk::Rect> filled;
    std::vector<tk::Color> fill_colors;
    std::vector<tk::Color> stroke_colors;

    void clear(tk::Color) override { ops.push_back("clear"); }
    void fill_rect(tk::Rect r, tk::Color c) override { fill(r, c); }
    void fill_rounded_rect(tk::Rect r, float, tk::Color c) override { fill(r, c); }
    void stroke_rect(tk::Rect, tk::Color c, float) override { stroke(c); }
    void stroke_rounded_rect(tk::Rect, float, tk::Color c, float) override { stroke(c); }
    void draw_line(tk::Point, tk::Point, tk::Color, float) override { ops.push_back("line"); }
    void draw_image(const tk::Image&, tk::Rect) override { ops.push_back("image"); }
    void draw_image_subregion(const tk::Image&, tk::Rect, tk::Rect) override { ops.push_back("subimage"); }
    void draw_rgba_pixels(const std::uint8_t*, std::uint32_t, std::uint32_t, tk::Rect) override {}
    void draw_bgra_premult_pixels(const std::uint8_t*, std::uint32_t, std::uint32_t, tk::Rect, bool, bool) override {}
    void draw_circle_image(const tk::Image&, tk::Point, float) override {}
    void draw_text(const tk::TextLayout&, tk::Point, tk::Color) override { ops.push_back("text"); }
    void push_clip_rect(tk::Rect) override { stack.push_back(1); }
    void push_clip_rounded_rect(tk::Rect, float) override { stack.push_back(1); }
    void pop_clip() override { pop(1); }
    void push_opacity(float) override { stack.push_back(2); }
    void pop_opacity() override { pop(2); }
    tk::Rect clip_rect() const override { return {}; }
    float scale_factor() const override { return 1; }
    void draw_initials_circle_(std::string_view, tk::Point, float, tk::Color, tk::Color, tk::AvatarText) override {}

    // Paint order as seen through a marker each test widget fills.
    void mark(const std::string& name) { ops.push_back(name); }

private:
    void fill(tk::Rect r, tk::Color c)
    {
        ops.push_back("fill");
        filled.push_back(r);
        fill_colors.push_back(c);
    }
    void stroke(tk::Color c)
    {
        ops.push_back("stroke");
        stroke_colors.push_back(c);
    }
    void pop(int kind)
    {
        if (stack.empty() || stack.back() != kind)
            ops.push_back("unbalanced-pop");
        else
            stack.pop_back();
    }
};

// A host whose UI thread is a queue the test drains.
class FakeHost : public tk::Host {
public:
    FakeHost()
    {
        root = tk::detail::create_impl<tk::RootWidget>(this);
        root->rect = surface;
    }
    ~FakeHost() override
    {
        end_weak_self_();
        root.reset();
    }

    const tk::Theme& theme() const override { return *theme_; }
    void request_repaint() override { ++repaints; }
    void apply_cursor_(tk::CursorShape s) override { cursors.push_back(s); }
    void request_relayout() override
    {
        ++relayouts;
        if (!do_layout)
            return; // tests place widgets by hand
        tk::LayoutCtx ctx{nullptr, theme_};
        layout_root_(ctx, surface);
    }
    void post_to_ui(std::function<void()> fn) override { (*queue).push_back(std::move(fn)); }
    void post_delayed(int, std::function<void()> fn) override { (*queue).push_back(std::move(fn)); }
    std::unique_ptr<tk::NativeTextField> make_text_field() override { return nullptr; }
    std::unique_ptr<tk::NativeTextArea> make_text_area() override { return nullptr; }
    std::unique_ptr<tk::PopupSurfaceHandle> make_popup_surface() override { return nullptr; }
    std::unique_ptr<tk::AudioPlayer> make_audio_player() override { return nullptr; }
    std::unique_ptr<tk::AudioCapture> make_audio_capture() override { return nullptr; }
    std::unique_ptr<tk::AudioPlayback> make_audio_playback() override { return nullptr; }
    std::unique_ptr<tk::VideoPlayer> make_video_player() override { return nullptr; }
    tk::EncodedImage encode_for_send(const std::uint8_t*, std::size_t, bool) override { return {}; }
    void set_clipboard_text(std::string_view text) override { clipboard = std::string(text); }
    bool set_clipboard_image(std::span<const std::uint8_t> bytes) override { return !bytes.empty(); }
    tk::Widget* input_root_() const override { return root.get(); }
    void on_focus_changed_(tk::Widget* old, tk::Widget* now) override { focus_changes.push_back({old, now}); }
    Clock::time_point wheel_clock_now_() const override { return now; }

    // Runs queued tasks, including ones they queue, until none is left.
    int run_posted()
    {
        int ran = 0;
        while (!queue->empty()) {
            auto fn = std::move(queue->front());
            queue->pop_front();
            fn();
            ++ran;
        }
        return ran;
    }

    // Shared so tasks can outlive the host, as with a real event loop.
    std::shared_ptr<std::deque<std::function<void()>>> queue =
        std::make_shared<std::deque<std::function<void()>>>();
    std::unique_ptr<tk::RootWidget> root;
    const tk::Theme* theme_ = &tk::Theme::light();
    tk::Rect surface{0, 0, 400, 300};
    int repaints = 0;
    int relayouts = 0;
    bool do_layout = false;
    std::vector<tk::CursorShape> cursors;
    std::vector<std::pair<tk::Widget*, tk::Widget*>> focus_changes;
    std::string clipboard;
    Clock::time_point now{};
};

// A widget that fills a fixed rect and records what reaches it.
class Probe : public tk::Widget {
public:
    explicit Probe(std::string n = {}, bool takes_press = false) : name(std::move(n)), takes_press_(takes_press) {}

    tk::Size measure(tk::LayoutCtx&, tk::Size) override { return {10, 10}; }
    void paint_before_children(tk::PaintCtx& ctx) override
    {
        if (auto* fc = dynamic_cast<FakeCanvas*>(ctx.canvas))
            fc->mark(name);
    }
    bool on_pointer_down(tk::Point local) override
    {
        events.push_back("down");
        last_local = local;
        return takes_press_ || Widget::on_pointer_down(local);
    }
    void on_pointer_up(tk::Point local, bool inside) override
    {
        events.push_back(inside ? "up-in" : "up-out");
        last_local = local;
        Widget::on_pointer_up(local, inside);
    }
    void on_pointer_drag(tk::Point) override { events.push_back("drag"); }
    bool on_pointer_move(tk::Point) override
    {
        events.push_back("move");
        return false;
    }
    void on_pointer_leave() override { events.push_back("leave"); }
    bool on_right_click(tk::Point) override { return takes_right_click; }
    bool on_wheel(tk::Point, float, float dy, bool) override
    {
        if (!takes_wheel)
            return false;
        wheel_total += dy;
        return true;
    }
    bool wheel_motion_active() const override { return motion_active; }
    void stop_wheel_motion() override
    {
        motion_active = false;
        events.push_back("stop-motion");
    }
    void on_popup_dismiss() override { events.push_back("dismiss"); }
    void on_effective_visibility_changed_(bool v) override { visibility_calls.push_back(v); }
    void on_focus_gained() override { events.push_back("focus-in"); }
    void on_focus_lost() override { events.push_back("focus-out"); }

    std::string name;
    std::vector<std::string> events;
    std::vector<bool> visibility_calls;
    tk::Point last_local{};
    bool takes_right_click = false;
    bool takes_wheel = false;
    bool motion_active = false;
    float wheel_total = 0;

private:
    bool takes_press_;
};

template <typename T = Probe, typename... Args>
T* add_probe(tk::Widget& parent, tk::Host* host, tk::Rect r, Args&&... args)
{
    auto w = tk::detail::create_impl<T>(host, std::forward<Args>(args)...);
    w->rect = r;
    return parent.add(std::move(w));
}

} // namespace tk_test
