/*
 * Cuts a horizontal strip bitmap into square icons and returns them as an image list the caller
 * owns. It returns null when the strip cannot be loaded, its height differs from size or it is
 * narrower than one icon.
 */
#include "uikit/strip_images.h"

#include "uikit/program_resource.h"
#include "uikit/skin_draw.h"
#include "uikit/skin_image.h"

wxImageList* MakeStripImageList(int bitmap_id, int size, SkinColor key) {
    const std::unique_ptr<SkinBitmap> strip = LoadSkinBitmap(ProgramResourcePath(bitmap_id));
    if (!strip || size <= 0 || strip->height != size || strip->width < size)
        return nullptr;
    wxImage image = SkinToImage(*strip);
    image.SetMaskColour(static_cast<unsigned char>(SkinRed(key)), static_cast<unsigned char>(SkinGreen(key)),
                        static_cast<unsigned char>(SkinBlue(key)));
    // A width of 70 with size 16 gives 4 icons; the last 6 columns are dropped.
    auto* images = new wxImageList(size, size, true, strip->width / size);
    for (int x = 0; x + size <= strip->width; x += size)
        images->Add(wxBitmap(image.GetSubImage(wxRect(x, 0, size, size))));
    return images;
}
