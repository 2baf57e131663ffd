#pragma once

// The viewer's 16-pixel category images (37, indexed as the category tree and the pages' rows use them)
// and the toolbar's six button images. Drawn here: the program carries no artwork files.

#include <wx/bitmap.h>
#include <wx/imaglist.h>

inline constexpr int kCategoryImageCount = 37;

// A new list of the category images (the caller owns it).
wxImageList* MakeCategoryImages();
// A strip of six 16 x 16 toolbar images.
wxBitmap MakeToolbarStrip();
