#include "tk/root_widget.hpp"

#include <algorithm>
#include <vector>

#include "tk/host.hpp"
#include "tk/theme.hpp"

namespace tk {

namespace {

std::vector<RootWidget*>& root_registry()
{
    static std::vector<RootWidget*> roots;
    return roots;
}

} // namespace

RootWidget::RootWidget() { root_registry().push_back(this); }

RootWidget::~RootWidget()
{
    auto& roots = root_registry();
    roots.erase(std::remove(roots.begin(), roots.end(), this), roots.end());
}

Size RootWidget::measure(LayoutCtx& ctx, Size available)
{
    return children.empty() ? Size{} : children.front()->measure(ctx, available);
}

void RootWidget::on_theme_changed(const Theme& theme) { background = theme.window_bg; }

void RootWidget::queue_for_deletion(std::unique_ptr<Widget> w)
{
    if (!w)
        return;
    if (host)
        host->queue_deletion_(std::move(w));
    else
        destroy_unless_in_callback_(std::move(w));
}

void RootWidget::apply_fonts_to_all_roots()
{
    const std::vector<RootWidget*> roots = root_registry();
    for (RootWidget* root : roots) {
        root->apply_fonts();
        if (root->host)
            root->host->mark_needs_relayout();
    }
}

} // namespace tk
