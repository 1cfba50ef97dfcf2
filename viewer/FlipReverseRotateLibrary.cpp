/*
 * Turns a 24-bit QImage by whole quarter turns: each 3-byte pixel is copied from the source to its
 * turned position in a newly allocated image, which then replaces the caller's image.
 */
#include "FlipReverseRotateLibrary.h"

#include <cstring>
#include <stdexcept>

namespace corvane {

void Rotate90(int angle, QImage& bitmap) {
    // Each pixel is copied as exactly 3 bytes, so only the two packed 24-bit formats can be
    // handled.
    if (bitmap.format() != QImage::Format_RGB888 && bitmap.format() != QImage::Format_BGR888)
        throw std::runtime_error("Can Rotate90 only 24-bit bitmap");
    if (angle > 0 && angle % 90 != 0)
        throw std::runtime_error("Rotate90:  Angle not positive multiple of 90 degrees");
    // Negative angles turn the other way round.
    const int turns = ((angle / 90) % 4 + 4) % 4;
    // For example, -90 gives ((-1 % 4) + 4) % 4 = 3, a clockwise turn, and 450 gives 1. Zero turns
    // or a null image leave the bitmap untouched.
    if (turns == 0 || bitmap.isNull()) return;

    const int width = bitmap.width();
    const int height = bitmap.height();
    // A quarter turn swaps width and height, while a half turn keeps them.
    QImage turned =
        turns == 2 ? QImage(width, height, bitmap.format()) : QImage(height, width, bitmap.format());
    // QImage gives a null image instead of throwing when it cannot allocate, so the failure is
    // turned into bad_alloc here, before any pixel is written.
    if (turned.isNull()) throw std::bad_alloc();

    for (int r = 0; r < height; ++r) {
        const uchar* src = bitmap.constScanLine(r);
        for (int c = 0; c < width; ++c) {
            int toColumn = 0;
            int toRow = 0;
            switch (turns) {
            case 1: // counter-clockwise
                toColumn = r;
                toRow = width - 1 - c;
                break;
            case 2:
                toColumn = width - 1 - c;
                toRow = height - 1 - r;
                break;
            default: // clockwise
                toColumn = height - 1 - r;
                toRow = c;
                break;
            }
            // The destination row comes from scanLine rather than from arithmetic on the start
            // pointer, because QImage pads each row to its own stride.
            std::memcpy(turned.scanLine(toRow) + std::size_t(toColumn) * 3, src + std::size_t(c) * 3, 3);
        }
    }
    // The caller's image changes only after every pixel has been copied, so an exception above
    // leaves it as it was.
    bitmap = std::move(turned);
}

} // namespace corvane
