#pragma once

#include <any>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tk {

// A file dropped or pasted from outside the application.
struct FileDropPayload {
    std::vector<std::uint8_t> bytes;
    std::string mime_type = "application/octet-stream";
    std::string file_name;
};

// What an in-application drag carries; targets accept or refuse by `kind`.
struct DragPayload {
    std::string kind;
    std::any value;

    DragPayload() = default;

    template <typename T>
    DragPayload(std::string k, T v) : kind(std::move(k)), value(std::move(v))
    {
    }
};

} // namespace tk
