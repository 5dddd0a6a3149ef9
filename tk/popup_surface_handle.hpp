#pragma once

namespace tk {

// A popup shown in a window of its own, made by the host. Its window mechanics
// belong to the platform back end and are added with the popups.
class PopupSurfaceHandle {
public:
    virtual ~PopupSurfaceHandle() = default;
};

} // namespace tk
