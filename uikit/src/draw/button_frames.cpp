/*
 * Chooses which frame of a button's image strip to draw. AssignStateFrames maps states to frames
 * by frame count, ChooseButtonFrame picks one for the current state, and FrameRect turns it into a
 * rectangle.
 */
#include "uikit/button_frames.h"

#include "uikit/skin_records.h"

void AssignStateFrames(ButtonStateFrames& f, int32_t frame_count, bool disable_look, bool activation_look) {
    switch (frame_count) {
    case 1:
        f = {0, 0, 0, 0};
        break;
    case 2:
        if (activation_look)
            f = {0, 0, 1, disable_look ? 1 : 0};
        else if (disable_look)
            f = {0, 0, 0, 1};
        else
            f = {0, 1, 0, 0};
        break;
    case 3:
        f = disable_look ? ButtonStateFrames{0, 1, 0, 2} : ButtonStateFrames{0, 1, 2, 0};
        break;
    case 4:
        f = {0, 1, 2, 3};
        break;
    // Other counts leave the caller's frames as they were.
    default:
        break;
    }
}

int32_t ChooseButtonFrame(const ButtonStateFrames& frames, const ButtonFaceState& state) {
    if (state.disabled)
        return frames.disabled;
    // Check mode bypasses the mapping and uses frames 0 and 1 directly; only disabled outranks it.
    if (state.checkMode)
        return state.checked ? 1 : 0;
    if (state.activated || state.selected)
        return frames.pressed;
    if (state.hover)
        return frames.hover;
    return frames.normal;
}

ButtonFrameRect FrameRect(int32_t strip_width, int32_t strip_height, int32_t frame_count, int32_t frame) {
    const int32_t frames_in_strip = frame_count > 0 ? frame_count : 1;
    // A frame the strip lacks, such as a checked frame 1 on a single-frame strip, becomes frame 0.
    if (frame < 0 || frame >= frames_in_strip)
        frame = 0;
    const int32_t width = SkinFrameWidth(strip_width, frame_count);
    return {frame * width, 0, width, strip_height};
}
