// Type 3 fonts: glyphs are small content streams (/CharProcs) that text showing runs
// through the interpreter. The producer keeps the font dictionary, its FontMatrix and the
// decoded glyph procedures; it draws nothing itself.
#pragma once

#include "fonts/VarnelPDFLibraryFontRasterizer.h"

#include <map>
#include <string>
#include <vector>

namespace corvane {

class TPDFType3Rasterizer : public TPDFFontRasterizer {
public:
    explicit TPDFType3Rasterizer(TPDFDictionary* fontDict);

    // Type 3 glyphs are run by text showing, never drawn here.
    bool DrawGlyph(double, double, const std::string&, const TPDFMatrix&, TPDFGenericCanvas&) override {
        return false;
    }
    double WidthScale() const override { return 1.0; }

    // The decoded procedure of glyphName; empty when the font has none of that name.
    // Decoded on first use (through the stream hooks) and kept.
    const std::string& CharProcOfName(const std::string& glyphName);
    // Names of the procedures, sorted.
    std::vector<std::string> ProcedureNames();

    TPDFDictionary* FontDictionary = nullptr; // its /Resources serve the procedures
    TPDFMatrix FontMatrix{1, 0, 0, 1, 0, 0};
    std::int32_t FillRGB = 0; // the caller's fill colour, set before each string

private:
    struct TProc {
        TPDFObject* Value = nullptr; // as written in /CharProcs
        bool Decoded = false;
        std::string Text;
    };
    void LoadProcedures();
    TPDFObject* Resolve(TPDFObject* obj) const;

    bool FLoaded = false;
    std::map<std::string, TProc> FProcs;
    std::size_t FDecodedBytes = 0;
};

} // namespace corvane
