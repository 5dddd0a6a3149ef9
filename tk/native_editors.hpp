#pragma once

namespace tk {

// The platform editors behind the toolkit's text field and text area. The host
// makes them; their operations are added with the text input controls.
class NativeTextField {
public:
    virtual ~NativeTextField() = default;
};

class NativeTextArea {
public:
    virtual ~NativeTextArea() = default;
};

} // namespace tk
