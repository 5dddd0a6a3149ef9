#pragma once

#include <cstdint>

namespace tk {

// What kind of element a widget is for assistive technology.
enum class Role : std::int32_t {
    None = 0, // not an element of its own: its accessible descendants take its place
    Button = 1,
    CheckBox = 2,
    Switch = 3,
    RadioButton = 4,
    ComboBox = 5,
    TextField = 6,
    Label = 7,
    Image = 8,
    Link = 9,
    List = 10,
    ListItem = 11,
    Grid = 12,
    GridCell = 13,
    Tab = 14,
    TabList = 15,
    TabPanel = 16,
    Dialog = 17,
    MenuItem = 18,
    Group = 19,
    ProgressBar = 20,
    Slider = 21,
};

struct AccessState {
    bool checked = false;
    bool expanded = false;
    bool selected = false;
    bool busy = false;
    bool disabled = false;

    friend bool operator==(const AccessState&, const AccessState&) = default;
};

// A numeric value with its range; `has_value` false means the element has none.
struct AccessValue {
    bool has_value = false;
    double min = 0;
    double max = 0;
    double current = 0;

    friend bool operator==(const AccessValue&, const AccessValue&) = default;
};

} // namespace tk
