// Test helpers for the glyph producers: a canvas that records path calls, and
// font files read from disk.
#pragma once

#include "canvas/VarnelPDFLibraryGenericCanvas.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace corvane::test {

// Records every path-building and painting call in order as a ShapeCommand with its kind and
// coordinates, so a test can compare the exact sequence a glyph producer emits; image drawing is
// accepted and dropped.
class PathRecorder : public TPDFGenericCanvas {
public:
    // One entry per call, in call order, with arguments in the order of the override's parameters.
    std::vector<ShapeCommand> Calls;

    void NewPath() override { Calls.push_back({ShapeCommand::NewPath, {}}); }
    void MoveTo(double x, double y) override { Calls.push_back({ShapeCommand::Move, {x, y}}); }
    void LineTo(double x, double y) override { Calls.push_back({ShapeCommand::Line, {x, y}}); }
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
        Calls.push_back({ShapeCommand::Curve, {x1, y1, x2, y2, x3, y3}});
    }
    void QuadCurveTo(double xc, double yc, double x, double y) override {
        Calls.push_back({ShapeCommand::QuadCurve, {xc, yc, x, y}});
    }
    void ClosePath() override { Calls.push_back({ShapeCommand::Close, {}}); }
    void StrokePath() override { Calls.push_back({ShapeCommand::Stroke, {}}); }
    void FillPath() override { Calls.push_back({ShapeCommand::Fill, {}}); }
    void FillStrokePath() override { Calls.push_back({ShapeCommand::FillStroke, {}}); }
    void DrawImagePoints(const TPDFBitmap&, double, double, double, double, double, double) override {}
};

// Reads the file as raw bytes; a path that cannot be opened gives an empty string rather than an
// error, so a test can check for empty before use.
inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace corvane::test
