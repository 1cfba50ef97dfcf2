// A canvas that draws nothing and writes down every call it receives, one line per
// call: the operation's name and its arguments, numbers with a fixed count of
// decimals ("MoveTo 10.000 20.500"). Tests of the interpreter and the glyph producers
// compare these lines. It is a raster canvas so that the drawing-state calls the
// interpreter makes on one are recorded too; SaveClip hands out 1, 2, 3 ...
#pragma once

#include "canvas/VarnelPDFLibraryPicasso.h"

#include <string>
#include <vector>

namespace corvane {

class TPDFRecordingCanvas : public TPDFPicasso {
public:
    explicit TPDFRecordingCanvas(int decimals = 3);

    std::vector<std::string> Calls;
    // With this set QuadCurveTo is written as the CurveTo it draws.
    bool RecordQuadAsCubic = false;

    // All calls, each followed by a line feed.
    std::string Text() const;
    void Clear() { Calls.clear(); }
    std::string Number(double v) const;

    void AttachGdiPlus(TPDFBitmap& target, const TGDIPlusSettings& settings) override;

    void NewPath() override;
    void MoveTo(double x, double y) override;
    void LineTo(double x, double y) override;
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override;
    void QuadCurveTo(double xc, double yc, double x, double y) override;
    void ClosePath() override;
    void StrokePath() override;
    void FillPath() override;
    void FillStrokePath() override;
    void DrawImagePoints(const TPDFBitmap& bitmap, double x0, double y0, double x1, double y1, double x2,
                         double y2) override;
    void SetMatrix(const TPDFMatrix& m) override;

    void SetFillColor(std::int32_t rgb) override;
    void SetStrokeColor(std::int32_t rgb) override;
    void SetFillPattern(const TPDFPatternBrush* pattern) override;
    void SetStrokePattern(const TPDFPatternBrush* pattern) override;
    void SetFillAlpha(double alpha) override;
    void SetStrokeAlpha(double alpha) override;
    void SetPenWidth(double width) override;
    void SetPenCap(int cap) override;
    void SetPenJoin(int join) override;
    void SetPenMiterLimit(double limit) override;
    void SetPenDashes(const std::vector<float>& dashes, double offset) override;
    void SetBlendMode(std::uint8_t mode) override;
    void SetFillRule(std::uint8_t rule) override;
    void SetAreaHeight(double height) override;
    void SetCollectPathPoints(bool on) override;
    void SetClipPending(std::uint8_t rule) override;
    void EndPathNoPaint() override;
    int SaveClip() override;
    void RestoreClip(int id) override;
    void FillClipWithPattern() override;
    void DrawImageStream(std::string_view stream, double x0, double y0, double x1, double y1, double x2,
                         double y2) override;
    void DrawImageStreamKeyed(std::string_view stream, std::int32_t width, std::int32_t height,
                              std::uint32_t keyLow, std::uint32_t keyHigh, double x0, double y0, double x1,
                              double y1, double x2, double y2) override;
    void DrawBitmapKeyed(const TPDFBitmap& bitmap, std::uint32_t keyLow, std::uint32_t keyHigh, double x0,
                         double y0, double x1, double y1, double x2, double y2) override;
    void DrawBitmapRect(const TPDFBitmap& bitmap, double x, double y, double width, double height) override;
    void DrawImageStreamRect(std::string_view stream, bool useColorManagement, int frame, double x, double y,
                             double width, double height) override;

private:
    void Record(std::string name, std::initializer_list<double> numbers);
    int Decimals;
    int NextClipId = 0;
};

} // namespace corvane
