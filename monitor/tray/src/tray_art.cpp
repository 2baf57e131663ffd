#include "program.h"

#include <cmath>

namespace qvmon {

// A round badge with a check-like mark: green while protection runs, turning shades for the animation,
// grey with a bar while paused. Drawn here, so the program carries no image files.
IconArt DrawTrayIcon(int id, int size) {
    IconArt art{id, std::vector<std::uint32_t>(static_cast<size_t>(size * size), 0)};
    std::uint32_t fill = 0xFF1E9E3A; // running
    if (id == kIconFrame1)
        fill = 0xFF2C6FD6;
    else if (id == kIconFrame2)
        fill = 0xFF19B5A8;
    else if (id == kIconPaused)
        fill = 0xFF8A8A8A;
    const double c = (size - 1) / 2.0;
    const double r = size / 2.0 - 0.5;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double d = std::hypot(x - c, y - c);
            std::uint32_t pixel = 0;
            if (d <= r - 1.5)
                pixel = fill;
            else if (d <= r)
                pixel = 0xFF202020; // rim
            // The mark: a bar while paused, a white diagonal otherwise.
            const double u = (x - c) / size, v = (y - c) / size;
            if (pixel == fill) {
                if (id == kIconPaused ? std::abs(v) < 0.09 && std::abs(u) < 0.28
                                      : (std::abs(v - u - 0.2) < 0.07 && u > -0.28 && u <= -0.04) ||
                                            (std::abs(v + u * 0.9 - 0.12) < 0.07 && u > -0.05 && u < 0.3))
                    pixel = 0xFFFFFFFF;
            }
            art.argb[static_cast<size_t>(y * size + x)] = pixel;
        }
    return art;
}

} // namespace qvmon
