/*
 * Opens font faces from bytes in memory with FreeType and provides their metrics, glyph lookups,
 * advances and outlines. One FT_Library, created on first use, is shared by the process. Face
 * creation and release take its mutex, while per-face calls run without it. Outline loads a glyph
 * unscaled in font units and may embolden it horizontally. It then decomposes the glyph through
 * callbacks that multiply each coordinate by the caller's scale and forward it to a
 * TPDFOutlineSink.
 */
#include "platform/VarnelPDFLibraryFreeType.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_FONT_FORMATS_H
#include FT_OUTLINE_H

#include <mutex>

namespace corvane {

namespace {

// One library for the process. FreeType wants face creation and release on one library
// serialised; glyph loading on distinct faces needs no lock.
std::mutex& LibraryLock() {
    static std::mutex lock;
    return lock;
}

// Call with the lock held.
FT_Library Library() {
    // Created once; if FT_Init_FreeType fails, the null library is kept and every Open fails.
    static FT_Library library = [] {
        FT_Library created = nullptr;
        if (FT_Init_FreeType(&created) != 0) created = nullptr;
        return created;
    }();
    return library;
}

// Open records whether a contour has been started, so it can be closed before the next one and
// after the last.
struct TDecompose {
    TPDFOutlineSink* Sink;
    double Scale;
    bool Open = false;
};

int MoveCallback(const FT_Vector* to, void* user) {
    auto* d = static_cast<TDecompose*>(user);
    // FreeType reports no contour ends, so the previous contour is closed when the next move
    // arrives.
    if (d->Open) d->Sink->Close();
    d->Sink->MoveTo(to->x * d->Scale, to->y * d->Scale);
    d->Open = true;
    return 0;
}

int LineCallback(const FT_Vector* to, void* user) {
    auto* d = static_cast<TDecompose*>(user);
    d->Sink->LineTo(to->x * d->Scale, to->y * d->Scale);
    return 0;
}

int ConicCallback(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* d = static_cast<TDecompose*>(user);
    d->Sink->QuadTo(control->x * d->Scale, control->y * d->Scale, to->x * d->Scale, to->y * d->Scale);
    return 0;
}

int CubicCallback(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* d = static_cast<TDecompose*>(user);
    double s = d->Scale;
    d->Sink->CubicTo(c1->x * s, c1->y * s, c2->x * s, c2->y * s, to->x * s, to->y * s);
    return 0;
}

} // namespace

struct TPDFOutlineFace::TFace {
    FT_Face Face = nullptr;
};

std::unique_ptr<TPDFOutlineFace> TPDFOutlineFace::Open(std::shared_ptr<const std::string> data, int index) {
    if (!data || data->empty()) return nullptr;
    std::unique_ptr<TPDFOutlineFace> face(new TPDFOutlineFace());
    face->FFace = std::make_unique<TFace>();
    {
        std::lock_guard<std::mutex> guard(LibraryLock());
        FT_Library library = Library();
        if (!library) return nullptr;
        // The face reads directly from data's bytes, which is why data is kept in FData for as
        // long as the face lives.
        if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(data->data()),
                               static_cast<FT_Long>(data->size()), index, &face->FFace->Face) != 0) {
            face->FFace->Face = nullptr;
            return nullptr;
        }
    }
    face->FData = std::move(data);
    // Bitmap-only faces are refused. The FreeType face opened above is released by the destructor
    // when face goes out of scope.
    if (!FT_IS_SCALABLE(face->FFace->Face)) return nullptr;
    return face;
}

TPDFOutlineFace::~TPDFOutlineFace() {
    if (FFace && FFace->Face) {
        // Releasing a face goes through the library, so it takes the same lock as creation.
        std::lock_guard<std::mutex> guard(LibraryLock());
        FT_Done_Face(FFace->Face);
    }
}

int TPDFOutlineFace::GlyphCount() const { return static_cast<int>(FFace->Face->num_glyphs); }

int TPDFOutlineFace::UnitsPerEm() const {
    int units = FFace->Face->units_per_EM;
    // A units-per-em outside 16..16384, such as 0, is replaced by 1000.
    return units < 16 || units > 16384 ? 1000 : units;
}

std::string TPDFOutlineFace::Format() const {
    const char* format = FT_Get_Font_Format(FFace->Face);
    return format ? format : "";
}

std::string TPDFOutlineFace::PostScriptName() const {
    const char* name = FT_Get_Postscript_Name(FFace->Face);
    return name ? name : "";
}

bool TPDFOutlineFace::HasGlyphNames() const { return FT_HAS_GLYPH_NAMES(FFace->Face); }
bool TPDFOutlineFace::Bold() const { return (FFace->Face->style_flags & FT_STYLE_FLAG_BOLD) != 0; }
bool TPDFOutlineFace::Italic() const { return (FFace->Face->style_flags & FT_STYLE_FLAG_ITALIC) != 0; }

unsigned TPDFOutlineFace::GlyphOfName(const std::string& name) const {
    // 0 is FreeType's missing-glyph index; a face without glyph names always gives it.
    if (name.empty() || !HasGlyphNames()) return 0;
    return FT_Get_Name_Index(FFace->Face, name.c_str());
}

bool TPDFOutlineFace::SelectCharmap(int encoding) {
    return FT_Select_Charmap(FFace->Face, static_cast<FT_Encoding>(encoding)) == 0;
}

unsigned TPDFOutlineFace::GlyphOfUnicode(std::uint32_t unicode) {
    // Selecting a charmap changes the face's current one, which is why these lookups are not
    // const.
    if (!SelectCharmap(FT_ENCODING_UNICODE)) return 0;
    return FT_Get_Char_Index(FFace->Face, unicode);
}

unsigned TPDFOutlineFace::GlyphOfSymbolCode(std::uint8_t code) {
    FT_Face face = FFace->Face;
    if (SelectCharmap(FT_ENCODING_MS_SYMBOL)) {
        // With the symbol charmap, the code is tried at 0xF000 + code, then as is, then as any
        // mapped character whose low byte equals code. Failing that, Apple Roman is tried, then
        // Unicode.
        if (FT_UInt g = FT_Get_Char_Index(face, 0xF000u + code)) return g;
        if (FT_UInt g = FT_Get_Char_Index(face, code)) return g;
        FT_UInt g = 0;
        for (FT_ULong c = FT_Get_First_Char(face, &g); g != 0; c = FT_Get_Next_Char(face, c, &g))
            if ((c & 0xFF) == code) return g;
    }
    if (SelectCharmap(FT_ENCODING_APPLE_ROMAN))
        if (FT_UInt g = FT_Get_Char_Index(face, code)) return g;
    return GlyphOfUnicode(code);
}

unsigned TPDFOutlineFace::GlyphOfBuiltInCode(std::uint8_t code) {
    // The first of the three Adobe encodings that the face has and that maps code wins; 0 when
    // none does.
    for (FT_Encoding encoding : {FT_ENCODING_ADOBE_CUSTOM, FT_ENCODING_ADOBE_STANDARD, FT_ENCODING_ADOBE_EXPERT})
        if (SelectCharmap(encoding))
            if (FT_UInt g = FT_Get_Char_Index(FFace->Face, code)) return g;
    return 0;
}

bool TPDFOutlineFace::Outline(unsigned glyph, double scale, double emboldenUnits, TPDFOutlineSink& sink) {
    FT_Face face = FFace->Face;
    if (glyph >= static_cast<unsigned>(face->num_glyphs)) return false;
    // No scaling and no hinting: coordinates stay in font units and scale does the conversion, so
    // emboldenUnits is in font units too.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP |
                                        FT_LOAD_IGNORE_TRANSFORM) != 0)
        return false;
    // A glyph without points, such as a space, or one that is not an outline gives false.
    if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE || face->glyph->outline.n_points <= 0) return false;
    FT_Outline* outline = &face->glyph->outline;
    // Only horizontal strength is applied; the vertical strength is 0.
    if (emboldenUnits > 0) FT_Outline_EmboldenXY(outline, static_cast<FT_Pos>(emboldenUnits), 0);
    FT_Outline_Funcs funcs{};
    funcs.move_to = MoveCallback;
    funcs.line_to = LineCallback;
    funcs.conic_to = ConicCallback;
    funcs.cubic_to = CubicCallback;
    TDecompose d{&sink, scale};
    if (FT_Outline_Decompose(outline, &funcs, &d) != 0) return false;
    // The last contour has no following move, so it is closed here.
    if (d.Open) sink.Close();
    return true;
}

bool TPDFOutlineFace::Advance(unsigned glyph, double& advance) {
    FT_Face face = FFace->Face;
    if (glyph >= static_cast<unsigned>(face->num_glyphs)) return false;
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return false;
    // horiAdvance is in font units because of FT_LOAD_NO_SCALE; the caller does any scaling.
    advance = static_cast<double>(face->glyph->metrics.horiAdvance);
    return true;
}

} // namespace corvane
