#pragma once

// An image button of a program's own pictures: the strip is the program's resource (program_resource.h), the
// key colour magenta, the cursor the hand, and a caption (code page 949) centred on the frame in the
// toolkit's font, bold on the pressed frame of a two-frame strip (the shown tab).
//
//     CSkinButton* add = MakeImageButton(page, wxID_ANY, {10, 10}, {56, 20}, {141, "", 2, 0, 0},
//     text::cp949("추가"));
//
// When the picture does not load the button keeps `size` (and draws nothing), so the layout holds.

#include "uikit/skin_button.h"

#include <string>
#include <string_view>

struct ImageButtonStrip {
    int id = 0;
    std::string_view type; // "" for a bitmap resource, "BMP" for the programs' own type
    int frames = 1;
    int disableLook = 0;
    int activationLook = 0;
};

CSkinButton* MakeImageButton(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                             const ImageButtonStrip& strip, const std::string& caption);
