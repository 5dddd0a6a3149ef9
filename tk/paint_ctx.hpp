#pragma once

namespace tk {

class AnimDamageSink;
class Canvas;
class CanvasFactory;
class Host;
struct Theme;

// Built by the host once per frame.
struct PaintCtx {
    Canvas* canvas = nullptr;
    CanvasFactory* factory = nullptr;
    const Theme* theme = nullptr;
    AnimDamageSink* damage = nullptr;
    Host* host = nullptr;
};

struct LayoutCtx {
    CanvasFactory* factory = nullptr;
    const Theme* theme = nullptr;
};

} // namespace tk
