/*
 * Records every drawing call it receives as one text line in Calls, made of the call's name
 * followed by its arguments. Path and state calls are written first and then passed on to
 * TPDFPicasso, so the base keeps its path, matrix and current point. Image draws and clip saving,
 * restoring and pattern filling are only written down. Number() renders every floating argument
 * with the same fixed count of decimals, and Text() joins the lines for comparison.
 */
#include "canvas/VarnelPDFLibraryRecordingCanvas.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace corvane {

namespace {

// Writes the low 24 bits as six upper-case hex digits, filling from the right, so 0xFF8000 gives
// "FF8000". Bits above 24 are shifted past after six rounds and never appear.
std::string Hex6(std::uint32_t v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s(6, '0');
    for (int i = 5; i >= 0; --i, v >>= 4) s[static_cast<std::size_t>(i)] = digits[v & 0xF];
    return s;
}

// Describes a bitmap only by its size and depth, for example "640x480x32".
std::string BitmapText(const TPDFBitmap& b) {
    return std::to_string(b.Width()) + "x" + std::to_string(b.Height()) + "x" +
           std::to_string(b.BitsPerPixel());
}

} // namespace

// Decimals is kept within 0..12, so -1 becomes 0 and 20 becomes 12.
TPDFRecordingCanvas::TPDFRecordingCanvas(int decimals) : Decimals(std::clamp(decimals, 0, 12)) {}

std::string TPDFRecordingCanvas::Number(double v) const {
    // Non-finite values get fixed words instead of going through to_chars.
    if (!std::isfinite(v)) return std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
    char buf[64];
    // A value whose fixed notation does not fit in 64 characters, such as 1e100 with its 101
    // integer digits, makes to_chars fail and is written as "overflow".
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, Decimals);
    std::string s = r.ec == std::errc() ? std::string(buf, r.ptr) : std::string("overflow");
    // "-0.000" is written as "0.000": the sign of a rounded zero carries nothing.
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

// Each line is followed by a line feed, so an empty Calls gives an empty string.
std::string TPDFRecordingCanvas::Text() const {
    std::string t;
    for (const auto& c : Calls) t += c + "\n";
    return t;
}

// Appends each number after a single space. With 3 decimals, Record("MoveTo", {10, 20.5}) stores
// "MoveTo 10.000 20.500".
void TPDFRecordingCanvas::Record(std::string name, std::initializer_list<double> numbers) {
    for (double v : numbers) name += " " + Number(v);
    Calls.push_back(std::move(name));
}

// The target is ignored and the base is not called, so no raster back-end is attached; only the
// settings are kept.
void TPDFRecordingCanvas::AttachGdiPlus(TPDFBitmap& target, const TGDIPlusSettings& settings) {
    (void)target;
    Settings = settings; // nothing is drawn: the back-end stays 0
    Calls.push_back("AttachGdiPlus");
}

void TPDFRecordingCanvas::NewPath() {
    Calls.push_back("NewPath");
    // Each path call records its line and then forwards to the base, which keeps the current point
    // that QuadCurveTo reads.
    TPDFPicasso::NewPath();
}
void TPDFRecordingCanvas::MoveTo(double x, double y) {
    Record("MoveTo", {x, y});
    TPDFPicasso::MoveTo(x, y);
}
void TPDFRecordingCanvas::LineTo(double x, double y) {
    Record("LineTo", {x, y});
    TPDFPicasso::LineTo(x, y);
}
void TPDFRecordingCanvas::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    Record("CurveTo", {x1, y1, x2, y2, x3, y3});
    TPDFPicasso::CurveTo(x1, y1, x2, y2, x3, y3);
}
void TPDFRecordingCanvas::QuadCurveTo(double xc, double yc, double x, double y) {
    // The conversion must run before the base QuadCurveTo, because CurrentPointX/Y is still the
    // quadratic's start point here and becomes (x, y) afterwards.
    if (RecordQuadAsCubic) {
        TPDFPoint c1, c2;
        QuadraticToCubic({CurrentPointX, CurrentPointY}, {xc, yc}, {x, y}, c1, c2);
        Record("CurveTo", {c1.X, c1.Y, c2.X, c2.Y, x, y});
    } else {
        Record("QuadCurveTo", {xc, yc, x, y});
    }
    TPDFPicasso::QuadCurveTo(xc, yc, x, y);
}
void TPDFRecordingCanvas::ClosePath() {
    Calls.push_back("ClosePath");
    TPDFPicasso::ClosePath();
}
void TPDFRecordingCanvas::StrokePath() {
    Calls.push_back("StrokePath");
    TPDFPicasso::StrokePath();
}
void TPDFRecordingCanvas::FillPath() {
    Calls.push_back("FillPath");
    TPDFPicasso::FillPath();
}
void TPDFRecordingCanvas::FillStrokePath() {
    Calls.push_back("FillStrokePath");
    TPDFPicasso::FillStrokePath();
}
void TPDFRecordingCanvas::DrawImagePoints(const TPDFBitmap& bitmap, double x0, double y0, double x1,
                                          double y1, double x2, double y2) {
    // Image draws are recorded without calling the base, so nothing is painted.
    Record("DrawImagePoints " + BitmapText(bitmap), {x0, y0, x1, y1, x2, y2});
}
void TPDFRecordingCanvas::SetMatrix(const TPDFMatrix& m) {
    Record("SetMatrix", {m.A, m.B, m.C, m.D, m.E, m.F});
    TPDFPicasso::SetMatrix(m);
}

void TPDFRecordingCanvas::SetFillColor(std::int32_t rgb) {
    // Only the low 24 bits are written, so 0x7F00FF00 is recorded as "00FF00". The full value
    // still goes to the base.
    Calls.push_back("SetFillColor " + Hex6(static_cast<std::uint32_t>(rgb) & 0xFFFFFF));
    TPDFPicasso::SetFillColor(rgb);
}
void TPDFRecordingCanvas::SetStrokeColor(std::int32_t rgb) {
    Calls.push_back("SetStrokeColor " + Hex6(static_cast<std::uint32_t>(rgb) & 0xFFFFFF));
    TPDFPicasso::SetStrokeColor(rgb);
}
void TPDFRecordingCanvas::SetFillPattern(const TPDFPatternBrush* pattern) {
    // A null pattern is written as "none"; otherwise the brush's BrushKind is written.
    Calls.push_back(std::string("SetFillPattern ") + (pattern ? std::to_string(pattern->BrushKind) : "none"));
    TPDFPicasso::SetFillPattern(pattern);
}
void TPDFRecordingCanvas::SetStrokePattern(const TPDFPatternBrush* pattern) {
    Calls.push_back(std::string("SetStrokePattern ") +
                    (pattern ? std::to_string(pattern->BrushKind) : "none"));
    TPDFPicasso::SetStrokePattern(pattern);
}
void TPDFRecordingCanvas::SetFillAlpha(double alpha) {
    Record("SetFillAlpha", {alpha});
    TPDFPicasso::SetFillAlpha(alpha);
}
void TPDFRecordingCanvas::SetStrokeAlpha(double alpha) {
    Record("SetStrokeAlpha", {alpha});
    TPDFPicasso::SetStrokeAlpha(alpha);
}
void TPDFRecordingCanvas::SetPenWidth(double width) {
    Record("SetPenWidth", {width});
    TPDFPicasso::SetPenWidth(width);
}
void TPDFRecordingCanvas::SetPenCap(int cap) {
    Calls.push_back("SetPenCap " + std::to_string(cap));
    TPDFPicasso::SetPenCap(cap);
}
void TPDFRecordingCanvas::SetPenJoin(int join) {
    Calls.push_back("SetPenJoin " + std::to_string(join));
    TPDFPicasso::SetPenJoin(join);
}
void TPDFRecordingCanvas::SetPenMiterLimit(double limit) {
    Record("SetPenMiterLimit", {limit});
    TPDFPicasso::SetPenMiterLimit(limit);
}
void TPDFRecordingCanvas::SetPenDashes(const std::vector<float>& dashes, double offset) {
    std::string s = "SetPenDashes [";
    // Dash lengths are joined by single spaces inside brackets, so {3, 2} with offset 0 at 3
    // decimals gives "SetPenDashes [3.000 2.000] 0.000".
    for (std::size_t i = 0; i < dashes.size(); ++i) s += (i ? " " : "") + Number(dashes[i]);
    Calls.push_back(s + "] " + Number(offset));
    TPDFPicasso::SetPenDashes(dashes, offset);
}
void TPDFRecordingCanvas::SetBlendMode(std::uint8_t mode) {
    Calls.push_back("SetBlendMode " + std::to_string(mode));
    TPDFPicasso::SetBlendMode(mode);
}
void TPDFRecordingCanvas::SetFillRule(std::uint8_t rule) {
    Calls.push_back("SetFillRule " + std::to_string(rule));
    TPDFPicasso::SetFillRule(rule);
}
void TPDFRecordingCanvas::SetAreaHeight(double height) {
    Record("SetAreaHeight", {height});
    TPDFPicasso::SetAreaHeight(height);
}
void TPDFRecordingCanvas::SetCollectPathPoints(bool on) {
    Calls.push_back(std::string("SetCollectPathPoints ") + (on ? "1" : "0"));
    TPDFPicasso::SetCollectPathPoints(on);
}
void TPDFRecordingCanvas::SetClipPending(std::uint8_t rule) {
    Calls.push_back("SetClipPending " + std::to_string(rule));
    TPDFPicasso::SetClipPending(rule);
}
void TPDFRecordingCanvas::EndPathNoPaint() {
    Calls.push_back("EndPathNoPaint");
    TPDFPicasso::EndPathNoPaint();
}
int TPDFRecordingCanvas::SaveClip() {
    // Ids start at 1 for each canvas and keep counting across Clear(). No clip is saved on the
    // base.
    const int id = ++NextClipId;
    Calls.push_back("SaveClip " + std::to_string(id));
    return id;
}
void TPDFRecordingCanvas::RestoreClip(int id) {
    // The id is only recorded; it is not checked against ids handed out by SaveClip.
    Calls.push_back("RestoreClip " + std::to_string(id));
}
void TPDFRecordingCanvas::FillClipWithPattern() {
    Calls.push_back("FillClipWithPattern");
}
void TPDFRecordingCanvas::DrawImageStream(std::string_view stream, double x0, double y0, double x1, double y1,
                                          double x2, double y2) {
    // The stream is recorded by its byte count only.
    Record("DrawImageStream " + std::to_string(stream.size()), {x0, y0, x1, y1, x2, y2});
}
void TPDFRecordingCanvas::DrawImageStreamKeyed(std::string_view stream, std::int32_t width,
                                               std::int32_t height, std::uint32_t keyLow,
                                               std::uint32_t keyHigh, double x0, double y0, double x1,
                                               double y1, double x2, double y2) {
    // The colour keys are written masked to 24 bits in hex, like the fill and stroke colours.
    Record("DrawImageStreamKeyed " + std::to_string(stream.size()) + " " + std::to_string(width) + " " +
               std::to_string(height) + " " + Hex6(keyLow & 0xFFFFFF) + " " + Hex6(keyHigh & 0xFFFFFF),
           {x0, y0, x1, y1, x2, y2});
}
void TPDFRecordingCanvas::DrawBitmapKeyed(const TPDFBitmap& bitmap, std::uint32_t keyLow,
                                          std::uint32_t keyHigh, double x0, double y0, double x1, double y1,
                                          double x2, double y2) {
    Record("DrawBitmapKeyed " + BitmapText(bitmap) + " " + Hex6(keyLow & 0xFFFFFF) + " " +
               Hex6(keyHigh & 0xFFFFFF),
           {x0, y0, x1, y1, x2, y2});
}
void TPDFRecordingCanvas::DrawBitmapRect(const TPDFBitmap& bitmap, double x, double y, double width,
                                         double height) {
    Record("DrawBitmapRect " + BitmapText(bitmap), {x, y, width, height});
}
void TPDFRecordingCanvas::DrawImageStreamRect(std::string_view stream, bool useColorManagement, int frame,
                                              double x, double y, double width, double height) {
    // The colour-management flag is written as 1 or 0, followed by the frame number.
    Record("DrawImageStreamRect " + std::to_string(stream.size()) + " " + (useColorManagement ? "1" : "0") +
               " " + std::to_string(frame),
           {x, y, width, height});
}

} // namespace corvane
