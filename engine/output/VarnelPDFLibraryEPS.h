// The EPS export canvas: one page as Encapsulated PostScript that keeps the PDF operator
// letters (a short prolog defines each as its PostScript operator). The interpreter draws
// in page space and calls the direct operations for state, colour and clipping.
//
// Call order: BeginEPSPage, any drawing, EndEPSPage, WriteEPS. Names and texts from the
// file (spot colour names, image keys) are escaped before they reach PostScript. An image
// key seen before reuses the data written the first time.
#pragma once

#include "platform/VarnelPDFLibraryBitmap.h"
#include "canvas/VarnelPDFLibraryGenericCanvas.h"
#include "canvas/VarnelPDFLibraryPostScriptCanvas.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Fixed point with at most 4 decimals, trailing zeros dropped; never "-0", never an exponent.
std::string EPSNumber(double value);
// Standard ASCII85 with "~>" at the end and CR LF after a group once a line passes 70 characters.
std::string EncodeASCII85(std::string_view data);
// A PostScript string literal body: parentheses, backslashes and control bytes escaped.
std::string EscapePostScriptString(std::string_view text);

class TPDFEPSExport : public TPDFPostScriptCanvas {
public:
    // Generic canvas slots.
    void NewPath() override;
    void MoveTo(double x, double y) override;
    void LineTo(double x, double y) override;
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override;
    void QuadCurveTo(double xc, double yc, double x, double y) override;
    void ClosePath() override;
    void StrokePath() override;
    void FillPath() override;
    void FillStrokePath() override;
    void DrawImagePoints(const TPDFBitmap&, double, double, double, double, double, double) override {}
    void SetMatrix(const TPDFMatrix& m) override { Matrix = m; }
    TPDFMatrix GetMatrix() const override { return Matrix; }

    // Direct operations.
    void BeginEPSPage(double x1, double y1, double x2, double y2) override;
    void EndEPSPage() override;
    // Every line followed by CR LF.
    void WriteEPS(std::string& stream) const;
    void AddLine(std::string_view text);
    void SetColorLine(std::string_view text) override;
    void Concat(double a, double b, double c, double d, double e, double f) override;
    void Fill(bool evenOdd) override;
    void Clip(bool evenOdd) override;
    void Stroke() override;
    void SaveState() override;
    void RestoreState() override;
    void SetLineCap(int cap) override;
    void SetLineJoin(int join) override;
    void SetLineWidth(double width) override;
    void SetMiterLimit(double limit) override;
    void MoveToDirect(double x, double y) override;
    void LineToDirect(double x, double y) override;
    void CurveToDirect(double x1, double y1, double x2, double y2, double x3, double y3);
    void CurveFromCurrent(double x2, double y2, double x3, double y3);
    void CurveToEnd(double x1, double y1, double x3, double y3);
    void NewPathDirect() override;
    void ClosePathDirect() override;
    // Draws into the unit square of the current transformation. mask may be null.
    void DrawEPSImage(const TPDFBitmap& bitmap, const TPDFBitmap* mask, bool decodeFlag,
                      std::string_view key) override;
    // [ d1 d2 ... ] phase setdash (PostScript's own operator: the prolog has no letter for it).
    void SetDash(const std::vector<double>& dashes, double phase) override;

    const std::vector<std::string>& Lines() const { return Output; }

    // A separation colour line in the form the colour layer writes:
    // c m y k (Name) findcmykcustomcolor t setcustomcolor, with the name escaped.
    static std::string CustomColorLine(double c, double m, double y, double k, std::string_view name,
                                       double tint);

private:
    void Point(std::string& line, double x, double y) const;
    void Put(std::string line) { Output.push_back(std::move(line)); }
    void WriteImageStream(const std::string& data, const std::string& name);

    std::vector<std::string> Output;
    std::vector<std::string> CustomColors;
    std::vector<std::string> ColorStack;
    std::string LastColorLine;
    std::set<std::string> WrittenImages;
    double CurrentX = 0;
    double CurrentY = 0;
    TPDFMatrix Matrix;
};

} // namespace corvane
