#pragma once

#include <string>

namespace tk {

// One audio or camera device: the id stored in the settings and the name shown.
struct DeviceListing {
    std::string id;
    std::string name;
};

// Media objects the host makes; the toolkit core never looks inside them.
class AudioPlayer {
public:
    virtual ~AudioPlayer() = default;
};

class AudioCapture {
public:
    virtual ~AudioCapture() = default;
};

class AudioPlayback {
public:
    virtual ~AudioPlayback() = default;
};

class VideoPlayer {
public:
    virtual ~VideoPlayer() = default;
};

} // namespace tk
