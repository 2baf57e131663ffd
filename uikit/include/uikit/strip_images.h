#pragma once

// An image list cut from one of the running program's bitmap resources (program_resource.h): a strip of
// square images side by side, the key colour transparent.
//
//     if (wxImageList* marks = MakeStripImageList(152, 16, SkinRgb(255, 0, 255)))
//         list->AssignImageList(marks, wxIMAGE_LIST_SMALL);

#include "uikit/skin_records.h"

#include <wx/imaglist.h>

// Null when the picture does not load or is not `size` pixels high; an image past the last whole one is
// left out. The caller owns the list.
wxImageList* MakeStripImageList(int bitmap_id, int size, SkinColor key);
