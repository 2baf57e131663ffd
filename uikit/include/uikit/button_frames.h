#pragma once

// Which frame of a skinned button's state strip shows: the strip holds 1 to 4 frames side by side (normal,
// hover, pressed or activated, disabled); the state frames map the button's states onto them.
//
//     ButtonStateFrames frames;
//     AssignStateFrames(frames, record.btnCount, record.disable != 0, record.activation != 0);
//     int32_t frame = ChooseButtonFrame(frames, state);
//     ButtonFrameRect rect = FrameRect(strip_width, strip_height, record.btnCount, frame);

#include <cstdint>

struct ButtonStateFrames {
    int32_t normal = 0;
    int32_t hover = 1;
    int32_t pressed = 2;
    int32_t disabled = 3;
};

// Maps the states to frames for a strip of `frame_count` frames; the disable-look flag gives the disabled
// state its own frame, the activation-look flag (two frames only) the pressed state. A count outside 1..4
// leaves the frames as they were.
void AssignStateFrames(ButtonStateFrames& frames, int32_t frame_count, bool disable_look,
                       bool activation_look);

struct ButtonFaceState {
    bool disabled = false;
    bool checkMode = false;
    bool checked = false;
    bool activated = false;
    bool selected = false; // the button is held down
    bool hover = false;
};

// The frame to draw, first match wins: disabled; check mode (frame 1 checked, 0 not, whatever the mapping);
// activated or held down; hover; normal.
int32_t ChooseButtonFrame(const ButtonStateFrames& frames, const ButtonFaceState& state);

struct ButtonFrameRect {
    int32_t x, y, width, height;
    bool operator==(const ButtonFrameRect&) const = default;
};

// The part of the strip that `frame` occupies. A frame outside the strip (a state frame past the skin's
// frame count, or a count of 0 that draws the strip as one frame) shows frame 0 instead of a stretch beside
// the image.
ButtonFrameRect FrameRect(int32_t strip_width, int32_t strip_height, int32_t frame_count, int32_t frame);
