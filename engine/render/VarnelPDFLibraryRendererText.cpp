// Text showing: Tf's font selection, Tj, TJ, ' and " drawn as glyph outlines (one path per
// operator, painted by the text rendering mode), Type 3 glyph procedures run through the
// interpreter, and text runs handed to a text-run target instead of drawing.
//
// Units. Pen positions are kept in glyph units: 1/1000 em for ordinary fonts, glyph space
// for Type 3 fonts. The glyph matrix maps them to device space:
//   glyph = scale(1/1000) (or the Type 3 FontMatrix) * [Tfs*Th, 0, 0, Tfs, 0, Rise] * Tm * CTM
// and the text matrix advances by the pen mapped through the linear part of the first two.
#include "render/VarnelPDFLibraryRenderer.h"

#include "fonts/VarnelPDFLibraryCMap.h"
#include "fonts/VarnelPDFLibraryFont.h"
#include "fonts/VarnelPDFLibraryFontType3.h"
#include "fonts/VarnelPDFLibraryStandardFont.h"
#include "objects/VarnelPDFLibraryExtra.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace corvane {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::string ShownStringBytes(std::string_view token) {
    std::string out;
    if (token.empty()) return out;
    out.reserve(token.size());
    if (token.front() == '<') {
        int high = -1;
        for (std::size_t i = 1; i < token.size() && token[i] != '>'; ++i) {
            const int v = HexValue(token[i]);
            if (v < 0) continue; // white space and stray characters
            if (high < 0) {
                high = v;
            } else {
                out.push_back(static_cast<char>(high * 16 + v));
                high = -1;
            }
        }
        if (high >= 0) out.push_back(static_cast<char>(high * 16)); // an odd digit counts as followed by 0
        if (out.size() >= 3 && static_cast<unsigned char>(out[0]) == 0xFE &&
            static_cast<unsigned char>(out[1]) == 0xFF) {
            std::string ansi;
            for (std::size_t i = 2; i + 1 < out.size(); i += 2) {
                const auto u = static_cast<char16_t>((static_cast<unsigned char>(out[i]) << 8) |
                                                     static_cast<unsigned char>(out[i + 1]));
                char b = '?';
                WinAnsiByteOf(u, b);
                ansi.push_back(b);
            }
            return ansi;
        }
        return out;
    }
    if (token.front() != '(') return out;
    // Literal: the tokenizer kept the balanced parentheses; drop the outer pair.
    std::size_t end = token.size();
    if (end >= 2 && token.back() == ')') --end;
    for (std::size_t i = 1; i < end; ++i) {
        char c = token[i];
        if (c == '\r') { // a line end in a literal reads as one LF
            if (i + 1 < end && token[i + 1] == '\n') ++i;
            out.push_back('\n');
            continue;
        }
        if (c != '\\') { // a run of plain bytes at once
            std::size_t j = i + 1;
            while (j < end && token[j] != '\\' && token[j] != '\r') ++j;
            out.append(token.data() + i, j - i);
            i = j - 1;
            continue;
        }
        if (++i >= end) break;
        c = token[i];
        switch (c) {
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case '\r':
            if (i + 1 < end && token[i + 1] == '\n') ++i;
            break; // a continued line
        case '\n':
            break;
        default:
            if (c >= '0' && c <= '7') {
                int v = c - '0';
                for (int k = 0; k < 2 && i + 1 < end && token[i + 1] >= '0' && token[i + 1] <= '7'; ++k)
                    v = v * 8 + (token[++i] - '0');
                out.push_back(static_cast<char>(v & 0xFF));
            } else {
                out.push_back(c); // \( \) \\ and unknown escapes give the character
            }
        }
    }
    return out;
}

namespace {

bool IsStringToken(std::string_view t) {
    return !t.empty() && (t.front() == '(' || (t.front() == '<' && (t.size() < 2 || t[1] != '<')));
}

// "/F#201" -> "F 1".
std::string ResourceName(std::string_view token) {
    std::string name;
    for (std::size_t i = 1; i < token.size(); ++i) {
        if (token[i] == '#' && i + 2 < token.size() + 0 && HexValue(token[i + 1]) >= 0 && HexValue(token[i + 2]) >= 0) {
            name.push_back(static_cast<char>(HexValue(token[i + 1]) * 16 + HexValue(token[i + 2])));
            i += 2;
        } else {
            name.push_back(token[i]);
        }
    }
    return name;
}

bool Finite(double v) { return std::isfinite(v); }

TPDFMatrix Then(const TPDFMatrix& first, const TPDFMatrix& second) {
    TPDFMatrix r;
    ConcatMatrix(r, first, second);
    return r;
}

// The linear part of m applied to (x, y).
TPDFPoint Linear(const TPDFMatrix& m, double x, double y) { return {m.A * x + m.C * y, m.B * x + m.D * y}; }

bool IsSpaceLike(char16_t u) {
    return u == 0x00A0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A) || u == 0x202F || u == 0x205F || u == 0x3000;
}

// What one text operator works with, whatever its target.
struct TTextSetup {
    TPDFFontCollectionData* Font = nullptr;
    TPDFType3Rasterizer* Type3 = nullptr;
    double Units = 1000;    // glyph units per em (1 for Type 3: glyph space)
    double WidthFactor = 1; // the producer's divisor of widths
    bool Vertical = false;
    TPDFMatrix GlyphToText; // glyph units -> text space (font size and scaling, no rise)
    // Text space units per glyph unit along x, for spacing given in text space.
    double TextPerGlyph = 0;
};

TTextSetup SetUpText(TPDFFontCollection& fonts, const TPDFGraphicsState& gs) {
    TTextSetup t;
    t.Font = fonts.CurrentFont();
    if (!t.Font) return t;
    TPDFFontRasterizer* producer = t.Font->Rasterizer.get();
    t.Type3 = dynamic_cast<TPDFType3Rasterizer*>(producer);
    if (t.Type3) t.Units = 1;
    if (producer) t.WidthFactor = producer->WidthScale();
    const std::string& cmap = t.Font->EncodingCMapName;
    t.Vertical = cmap.size() >= 2 && cmap.compare(cmap.size() - 2, 2, "-V") == 0;
    const TPDFMatrix size{gs.FontSize * gs.HorizontalScaling / 100, 0, 0, gs.FontSize, 0, 0};
    const TPDFMatrix unit = t.Type3 ? t.Type3->FontMatrix : TPDFMatrix{0.001, 0, 0, 0.001, 0, 0};
    t.GlyphToText = Then(unit, size);
    const double perGlyph = unit.A * gs.FontSize; // unscaled text space per glyph unit
    t.TextPerGlyph = Finite(perGlyph) ? perGlyph : 0;
    return t;
}

// Text space spacing (Tc, Tw) in glyph units; 0 when the font maps glyphs to nothing.
double SpacingInGlyphUnits(const TTextSetup& t, double spacing) {
    if (t.TextPerGlyph == 0) return 0;
    const double v = spacing / t.TextPerGlyph;
    return Finite(v) ? v : 0;
}

void AdvanceTextMatrix(TPDFGraphicsState& gs, const TTextSetup& t, double penX, double penY) {
    const TPDFPoint d = Linear(t.GlyphToText, penX, penY);
    if (!Finite(d.X) || !Finite(d.Y)) return;
    TPDFMatrix moved;
    ConcatMatrix(moved, {1, 0, 0, 1, d.X, d.Y}, gs.TextMatrix);
    if (MatrixIsFinite(moved)) gs.TextMatrix = moved;
}

// Unicode text of one code for the run target.
std::u16string UnicodeForRun(TPDFFontCollection& fonts, const TPDFFontCollectionData& f, std::uint32_t& code) {
    std::u16string t;
    if (f.ToUnicodeCMap) {
        std::array<std::uint16_t, 4> units{};
        const int n = f.ToUnicodeCMap->Lookup(code, units);
        // All four units: a flag or a character pair beyond the BMP takes four.
        for (int k = 0; k < n && k < 4; ++k) t.push_back(static_cast<char16_t>(units[static_cast<std::size_t>(k)]));
        if (!t.empty() || !f.IsComposite) return t.empty() ? fonts.UnicodeOfCode(code) : t;
    }
    if (!f.IsComposite) return fonts.UnicodeOfCode(code);
    if (!f.ToUnicodeRanges.empty()) {
        t = fonts.UnicodeOfCode(code);
        if (!t.empty()) return t;
    }
    if (f.CMapIndex != -1) {
        const std::int32_t cid = fonts.CIDOfCode(f.CMapIndex, code);
        if (cid != -1) code = static_cast<std::uint32_t>(cid);
    }
    // What the font itself says of the CID comes before reading a glyph index as a
    // character: an embedded Identity font without ToUnicode would give glyph numbers. A
    // font left out of the file but with its own /CIDToGIDMap keeps glyph numbers there,
    // not characters: its collection's table says what the CID is.
    if (f.IsEmbedded || f.OwnsCIDToGIDMap) t = fonts.FontUnicodeOfCID(code);
    if (t.empty() && !f.OwnsCIDToGIDMap && f.CIDToGIDMap && code < f.CIDToGIDMap->size() &&
        (*f.CIDToGIDMap)[code] != 0)
        t = fonts.UnicodeOfCode((*f.CIDToGIDMap)[code]);
    if (t.empty() && f.IdentityCourierSubstitute) {
        const std::int64_t cid = static_cast<std::int64_t>(code) - (f.Subtype == "CIDFontType0" ? 0 : 2);
        if (cid >= 1 && cid <= 95) t.push_back(static_cast<char16_t>(cid + 31));
    }
    if (!t.empty()) return t;
    // A CID of an Adobe collection that its table gives no character may stand for one
    // beyond the BMP; otherwise it is none: the CID itself read as a character would be an
    // unrelated one.
    if (const TPDFCharacterCollection cc = CharacterCollection("Identity-H", f.CIDSystemInfo); cc.Table) {
        if (const std::uint32_t u = AstralUnicodeOfCID(cc.CodePage, code)) {
            t.push_back(static_cast<char16_t>(0xD800 + ((u - 0x10000) >> 10)));
            t.push_back(static_cast<char16_t>(0xDC00 + ((u - 0x10000) & 0x3FF)));
        }
        return t;
    }
    return fonts.UnicodeOfCode(code);
}

} // namespace

// ---------------------------------------------------------------- Tf and Q

void TPDFRenderer::SelectFontFromState(TRun& run) {
    if (!FFonts) return;
    const std::string& name = run.State.FontName;
    if (name.size() > 2 && name.compare(name.size() - 2, 2, " R") == 0) {
        const long number = std::strtol(name.c_str(), nullptr, 10);
        if (number > 0 && number <= 0x7FFFFFFF) FFonts->ReselectFont(static_cast<std::int32_t>(number));
        return;
    }
    if (name.empty() || name.front() != '/' || !run.Resources) return;
    auto* fontDict = PDFCast<TPDFDictionary>(ResolveObject(run.Resources->GetValue("Font", false)));
    if (!fontDict) return;
    TPDFObject* entry = fontDict->GetValue(ResourceName(name), false);
    if (!entry) return; // an unknown font leaves the previous one current
    FFonts->SelectFontObject(entry);
}

// ---------------------------------------------------------------- Tj, TJ, ', "

void TPDFRenderer::ShowText(TRun& run, const std::vector<std::string_view>& elements) {
    if (!FFonts) return;
    TPDFGraphicsState& gs = run.State;
    if (!FFonts->CurrentFont() || gs.FontSize == 0 || !Finite(gs.FontSize)) return;
    if (CanvasMode == TPDFCanvasMode::TextFunnel) {
        if (auto* target = dynamic_cast<TPDFTextRunTarget*>(&run.Canvas)) ShowTextRuns(run, *target, elements);
        return;
    }
    TPDFFontCollection& fonts = *FFonts;
    const TTextSetup t = SetUpText(fonts, gs);
    TPDFFontCollectionData* font = t.Font;
    TPDFFontRasterizer* producer = font->Rasterizer.get();
    if (producer) producer->RenderingMode = gs.TextRenderMode;
    if (producer && Settings.DirectFonts != 0) producer->AttachCanvas(&run.Canvas);

    run.Canvas.NewPath();
    const TPDFMatrix rise{1, 0, 0, 1, 0, gs.Rise};
    const TPDFMatrix glyphMatrix = Then(Then(Then(t.GlyphToText, rise), gs.TextMatrix), CTM);
    const bool draw = run.ContentVisible && producer && MatrixIsFinite(glyphMatrix) && gs.TextRenderMode < 8;
    const double charSpace = SpacingInGlyphUnits(t, gs.CharSpacing);
    const double wordSpace = SpacingInGlyphUnits(t, gs.WordSpacing);
    double penX = 0, penY = 0;
    // Glyphs whose origin lies more than a few ems off the raster cannot reach it: they are
    // not drawn (long lines that run off the page otherwise cost the rasterizer dearly).
    const bool cull = run.Raster && OutputWidth > 0 && OutputHeight > 0 && CanvasMode != TPDFCanvasMode::Printer;
    const double em = 1000 * std::max(std::hypot(glyphMatrix.A, glyphMatrix.B), std::hypot(glyphMatrix.C, glyphMatrix.D));
    const double reach = 4 * em + 2;
    auto offRaster = [&](double x, double y) {
        if (!cull) return false;
        const TPDFPoint p = TransformPoint(glyphMatrix, {x, y});
        return p.X < -reach || p.Y < -reach || p.X > OutputWidth + reach || p.Y > OutputHeight + reach;
    };

    for (std::string_view element : elements) {
        if (!IsStringToken(element)) {
            if (t.WidthFactor == 0) continue;
            const double n = PDFContentNumber(element);
            // Thousandths of text space; TextPerGlyph turns them into glyph units.
            const double move = SpacingInGlyphUnits(t, n / 1000 * gs.FontSize) / t.WidthFactor;
            (t.Vertical ? penY : penX) -= move;
            continue;
        }
        const std::string bytes = ShownStringBytes(element);
        if (!font->IsComposite) {
            for (unsigned char c : bytes) {
                double w = font->Widths[c];
                if (producer && t.WidthFactor != 0 && t.WidthFactor != 1) w /= t.WidthFactor;
                w += charSpace;
                if (c == 32) w += wordSpace;
                if (draw && !offRaster(penX, 0)) {
                    if (t.Type3)
                        RunType3Glyph(run, *t.Type3, font->GlyphNames[c], penX, 0, glyphMatrix);
                    else
                        fonts.DrawGlyphOfCode(c, penX, 0, glyphMatrix, run.Canvas);
                }
                if (Finite(w)) penX += w;
            }
        } else {
            for (std::uint32_t code : fonts.SplitCodes(bytes)) {
                double w = fonts.WidthOfCode(code);
                double d = charSpace;
                if (code == 32 && font->SingleByteCodes) d += wordSpace;
                if (draw && !offRaster(penX, penY)) {
                    if (t.Vertical)
                        fonts.DrawGlyphOfCode(code, penX - w / 2, penY - font->VerticalDefault[0], glyphMatrix,
                                              run.Canvas);
                    else if (t.Type3)
                        RunType3Glyph(run, *t.Type3, fonts.GlyphKeyOfCode(code), penX, 0, glyphMatrix);
                    else
                        fonts.DrawGlyphOfCode(code, penX, 0, glyphMatrix, run.Canvas);
                }
                if (t.Vertical)
                    penY += font->VerticalDefault[1] + d;
                else if (Finite(w + d))
                    penX += w + d;
            }
        }
        if (fonts.CurrentFont() != font) fonts.ReselectRecord(font); // a glyph procedure changed it
    }
    AdvanceTextMatrix(gs, t, penX, penY);
    run.ArrayCount = 0;
    PaintTextPath(run, t.Type3 != nullptr);
}

void TPDFRenderer::PaintTextPath(TRun& run, bool type3) {
    const int mode = run.State.TextRenderMode;
    TPDFPicasso* raster = run.Raster;
    auto endPath = [&] {
        if (raster)
            raster->EndPathNoPaint();
        else
            run.Canvas.NewPath();
    };
    run.PathOpen = false;
    // Type 3 glyphs painted themselves; their clip modes have no outlines to clip with.
    if (type3 || !run.ContentVisible || mode < 0 || mode > 7) {
        endPath();
        return;
    }
    const bool fill = mode == 0 || mode == 2 || mode == 4 || mode == 6;
    const bool stroke = mode == 1 || mode == 2 || mode == 5 || mode == 6;
    if (stroke) ApplyStrokeAttributes(run);
    if (fill) ApplyFillAttributes(run, 1);
    if (mode >= 4 && raster) raster->SetClipPending(1);
    if (fill && stroke)
        run.Canvas.FillStrokePath();
    else if (fill)
        run.Canvas.FillPath();
    else if (stroke)
        run.Canvas.StrokePath();
    else
        endPath();
}

void TPDFRenderer::RunType3Glyph(TRun& run, TPDFType3Rasterizer& font, const std::string& glyphName, double originX,
                                 double originY, const TPDFMatrix& glyphMatrix) {
    const std::string& procedure = font.CharProcOfName(glyphName);
    if (procedure.empty()) return;
    TPDFFontCollectionData* record = FFonts->CurrentFont();
    font.FillRGB = run.State.FillRGB;
    const TPDFGraphicsState saved = run.State;
    const int clip = run.Raster ? run.Raster->SaveClip() : 0;
    const TPDFMatrix savedCTM = CTM;
    CTM = Then({1, 0, 0, 1, originX, originY}, glyphMatrix);
    PresetState = run.State;
    UsePresetState = true;
    TPDFDictionary* savedFallback = FallbackResources;
    FallbackResources = run.Resources;
    const std::string procedureText = procedure; // the producer may drop it when its cache is full
    RunContent(run.Canvas, font.FontDictionary, &procedureText);
    FallbackResources = savedFallback;
    UsePresetState = false;
    CTM = savedCTM;
    run.State = saved;
    if (run.Raster) run.Raster->RestoreClip(clip);
    if (record) FFonts->ReselectRecord(record);
    // The glyph painted its own path; the text path goes on empty.
    run.Canvas.NewPath();
}

// ---------------------------------------------------------------- text runs

void TPDFRenderer::ShowTextRuns(TRun& run, TPDFTextRunTarget& target, const std::vector<std::string_view>& elements) {
    TPDFFontCollection& fonts = *FFonts;
    TPDFGraphicsState& gs = run.State;
    const TTextSetup t = SetUpText(fonts, gs);
    const TPDFFontCollectionData& font = *t.Font;
    const TPDFMatrix runMatrix = Then(Then(t.GlyphToText, gs.TextMatrix), CTM);
    if (!MatrixIsFinite(runMatrix)) return;
    const double size = std::fabs(gs.FontSize);

    // Run height from the descriptor, else the bounding box, else the font size.
    const double fm = t.Type3 ? t.Type3->FontMatrix.A : 1;
    auto fromBox = [&](double& a, double& d) {
        a = font.FontBBox[1] * gs.FontSize * runMatrix.A / 1.5 * fm;
        d = -std::fabs(font.FontBBox[3] * gs.FontSize * runMatrix.A * fm) / 2;
    };
    double ascent = font.Ascent, descent = -std::fabs(font.Descent);
    if (ascent == 0 && descent == 0) fromBox(ascent, descent);
    if (ascent == 0 && descent == 0) {
        ascent = 2.5 * gs.FontSize;
        descent = -size / 2;
    }
    if (ascent - descent > 1500) {
        const double a = ascent * 1000 / (ascent - descent);
        descent = descent * 1000 / (a - descent);
        ascent = a;
    }
    if (!(ascent > 20)) fromBox(ascent, descent);
    if (!Finite(ascent) || !Finite(descent)) ascent = descent = 0;
    const double height = ascent - descent;
    const double startY = descent + gs.Rise * t.Units / size;
    const double h = t.Type3 ? height : t.Units;
    const double fontHeight = std::hypot(runMatrix.C * h, runMatrix.D * h);

    const std::int32_t rgb = gs.FillRGB; // 0x00BBGGRR
    const std::vector<double> colour{(rgb & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, ((rgb >> 16) & 0xFF) / 255.0};
    const double charSpace = SpacingInGlyphUnits(t, gs.CharSpacing);
    const double wordSpace = SpacingInGlyphUnits(t, gs.WordSpacing);
    const double wordSpaceAbs = SpacingInGlyphUnits(t, gs.WordSpacing * (gs.FontSize < 0 ? -1 : 1));

    double x = 0, y = 0, u = 0, e = 0;
    std::u16string text;
    std::vector<double> offsets;
    auto handOver = [&](const std::u16string& s, const std::vector<double>& o, double width, double startX) {
        if (s.empty()) return;
        if (run.ActualText.Active) {
            // Text the span's replacement stands for: only where it lies counts (its EMC
            // hands the replacement over).
            TRun::TActualText& a = run.ActualText;
            if (!a.Seen) {
                a.Seen = true;
                a.Matrix = runMatrix;
                a.Height = height;
                a.StartY = startY;
                a.StartX = startX;
                a.FontHeight = fontHeight;
                a.FontName = font.FontName;
                a.Colour = colour;
            }
            const double ex = startX + width;
            a.EndX = runMatrix.A * ex + runMatrix.C * startY + runMatrix.E;
            a.EndY = runMatrix.B * ex + runMatrix.D * startY + runMatrix.F;
            return;
        }
        target.AddTextRun(runMatrix, s, o, height, width, startY, startX, fontHeight, font.FontName, colour);
        target.SetMergeAllowed(true);
    };
    auto flush = [&](double width) {
        handOver(text, offsets, width, u);
        text.clear();
        offsets.clear();
    };

    for (std::string_view element : elements) {
        if (!IsStringToken(element)) {
            if (!text.empty()) flush(x - u - e);
            const double n = PDFContentNumber(element);
            const double move = SpacingInGlyphUnits(t, n / 1000 * gs.FontSize);
            (t.Vertical ? y : x) -= move;
            u = x - e;
            continue;
        }
        const std::string bytes = ShownStringBytes(element);
        std::vector<std::uint32_t> codes;
        if (font.IsComposite) {
            for (std::uint16_t c : fonts.SplitCodes(bytes)) codes.push_back(c);
        } else {
            for (unsigned char c : bytes) codes.push_back(c);
        }
        for (std::uint32_t read : codes) {
            std::uint32_t code = read;
            std::u16string ch = UnicodeForRun(fonts, font, code);
            if (font.IsComposite) {
                for (char16_t& c : ch)
                    if (IsSpaceLike(c)) c = u' ';
                if (ch.empty() || ch[0] < u' ') ch.assign(1, u' ');
            } else {
                // A simple font's code keeps its character, control characters too, but a
                // control code the encoding gives no glyph is no text, nor is U+0000 (a NUL
                // would cut the text short).
                const std::string& name = font.GlyphNames[read & 0xFF];
                if (ch.size() == 1 && ch[0] < u' ' && ch[0] == read && (name.empty() || name == ".notdef"))
                    ch.clear();
                ch.erase(std::remove(ch.begin(), ch.end(), u'\0'), ch.end());
            }
            const bool space = ch.size() == 1 && ch[0] == u' ';
            double w;
            if (!font.IsComposite) {
                w = font.Widths[read];
                e = charSpace + (read == 32 ? wordSpace : 0) + (space && read != 32 ? wordSpaceAbs : 0);
            } else {
                e = charSpace + (read == 32 && font.SingleByteCodes ? wordSpace : 0);
                w = fonts.WidthOfCode(read) + e;
            }
            if (!Finite(w)) w = 0;
            if (!Finite(e)) e = 0;
            const double step = font.IsComposite ? w : w + e;
            bool added = false;
            if (!font.IsComposite && space && !text.empty() && (gs.WordSpacing > 1 || gs.CharSpacing > 1)) {
                flush(x - u);
                u = x + w + e;
            }
            if (std::fabs(gs.CharSpacing) > 1) {
                handOver(ch, std::vector<double>(ch.size(), 0.0), w, x);
                u = x + step;
                added = true;
            } else if (!font.IsComposite && gs.WordSpacing > 1 && space) {
                u = x + w + e;
                added = true;
            }
            if (!added) {
                const std::size_t n = ch.size();
                for (std::size_t k = 0; k < n; ++k) offsets.push_back(x + w * static_cast<double>(k) / n);
                text += ch;
            }
            if (t.Vertical)
                y += font.VerticalDefault[1] + e;
            else
                x += step;
        }
    }
    if (!text.empty()) flush(x - u - e);
    AdvanceTextMatrix(gs, t, x, y);
    run.ArrayCount = 0;
}

} // namespace corvane
