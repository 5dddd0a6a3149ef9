#pragma once

#include <memory>

#include "tk/widget.hpp"

namespace tk {

// The top of one surface's tree. Every live root is listed process-wide.
class RootWidget : public Widget {
public:
    RootWidget();
    ~RootWidget() override;

    Size measure(LayoutCtx& ctx, Size available) override;
    void on_theme_changed(const Theme& theme) override;

    // Destroyed later by the host, so it survives the event being handled.
    void queue_for_deletion(std::unique_ptr<Widget> w);

    static void apply_fonts_to_all_roots();
};

} // namespace tk
