// Quarter-turn rotation of 24-bit bitmaps, used to turn the page picture on screen.
#pragma once

#include <QImage>

namespace corvane {

// Turns a 24-bit bitmap (QImage::Format_RGB888 or Format_BGR888) by a multiple of 90
// degrees counter-clockwise: 90 a quarter turn to the left, 180 half way, 270 a quarter
// turn to the right. Throws std::runtime_error for any other bitmap format or for a
// positive angle that is not a multiple of 90.
void Rotate90(int angle, QImage& bitmap);

} // namespace corvane
