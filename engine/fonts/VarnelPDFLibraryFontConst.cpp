/*
 * Holds the fixed tables and lookups that simple fonts need: a Latin glyph table sorted by name, a
 * table of the fourteen standard fonts, AFM metrics parsed from embedded resources, two glyph
 * lists mapping names to Unicode, and per-encoding code-to-name tables. Each table that is built
 * at run time is a function-local static filled under std::call_once. The first call of any thread
 * builds it exactly once, and later calls read it without locking. Returned references and views
 * point into that static storage and stay valid for the life of the process. Glyph names reach
 * Unicode through the glyph lists first, then through the "uni", "u" and "C" name forms.
 */
#include "fonts/VarnelPDFLibraryFontConst.h"

#include "resources/VarnelPDFLibraryResources.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace corvane {

// clang-format off
const TPDFLatinGlyph kLatinGlyphs[kLatinGlyphCount] = {
// name, Unicode, StandardEncoding, MacRomanEncoding, WinAnsiEncoding, PDFDocEncoding (-1: not encoded)
    {"A", 0x0041, 65, 65, 65, 65},
    {"AE", 0x00C6, 225, 174, 198, 198},
    {"Aacute", 0x00C1, -1, 231, 193, 193},
    {"Acircumflex", 0x00C2, -1, 229, 194, 194},
    {"Adieresis", 0x00C4, -1, 128, 196, 196},
    {"Agrave", 0x00C0, -1, 203, 192, 192},
    {"Aring", 0x00C5, -1, 129, 197, 197},
    {"Atilde", 0x00C3, -1, 204, 195, 195},
    {"B", 0x0042, 66, 66, 66, 66},
    {"C", 0x0043, 67, 67, 67, 67},
    {"Ccedilla", 0x00C7, -1, 130, 199, 199},
    {"D", 0x0044, 68, 68, 68, 68},
    {"E", 0x0045, 69, 69, 69, 69},
    {"Eacute", 0x00C9, -1, 131, 201, 201},
    {"Ecircumflex", 0x00CA, -1, 230, 202, 202},
    {"Edieresis", 0x00CB, -1, 232, 203, 203},
    {"Egrave", 0x00C8, -1, 233, 200, 200},
    {"Eth", 0x00D0, -1, -1, 208, 208},
    {"Euro", 0x20AC, -1, -1, 128, 160},
    {"F", 0x0046, 70, 70, 70, 70},
    {"G", 0x0047, 71, 71, 71, 71},
    {"H", 0x0048, 72, 72, 72, 72},
    {"I", 0x0049, 73, 73, 73, 73},
    {"Iacute", 0x00CD, -1, 234, 205, 205},
    {"Icircumflex", 0x00CE, -1, 235, 206, 206},
    {"Idieresis", 0x00CF, -1, 236, 207, 207},
    {"Igrave", 0x00CC, -1, 237, 204, 204},
    {"J", 0x004A, 74, 74, 74, 74},
    {"K", 0x004B, 75, 75, 75, 75},
    {"L", 0x004C, 76, 76, 76, 76},
    {"Lslash", 0x0141, 232, -1, -1, 149},
    {"M", 0x004D, 77, 77, 77, 77},
    {"N", 0x004E, 78, 78, 78, 78},
    {"Ntilde", 0x00D1, -1, 132, 209, 209},
    {"O", 0x004F, 79, 79, 79, 79},
    {"OE", 0x0152, 234, 206, 140, 150},
    {"Oacute", 0x00D3, -1, 238, 211, 211},
    {"Ocircumflex", 0x00D4, -1, 239, 212, 212},
    {"Odieresis", 0x00D6, -1, 133, 214, 214},
    {"Ograve", 0x00D2, -1, 241, 210, 210},
    {"Oslash", 0x00D8, 233, 175, 216, 216},
    {"Otilde", 0x00D5, -1, 205, 213, 213},
    {"P", 0x0050, 80, 80, 80, 80},
    {"Q", 0x0051, 81, 81, 81, 81},
    {"R", 0x0052, 82, 82, 82, 82},
    {"S", 0x0053, 83, 83, 83, 83},
    {"Scaron", 0x0160, -1, -1, 138, 151},
    {"T", 0x0054, 84, 84, 84, 84},
    {"Thorn", 0x00DE, -1, -1, 222, 222},
    {"U", 0x0055, 85, 85, 85, 85},
    {"Uacute", 0x00DA, -1, 242, 218, 218},
    {"Ucircumflex", 0x00DB, -1, 243, 219, 219},
    {"Udieresis", 0x00DC, -1, 134, 220, 220},
    {"Ugrave", 0x00D9, -1, 244, 217, 217},
    {"V", 0x0056, 86, 86, 86, 86},
    {"W", 0x0057, 87, 87, 87, 87},
    {"X", 0x0058, 88, 88, 88, 88},
    {"Y", 0x0059, 89, 89, 89, 89},
    {"Yacute", 0x00DD, -1, -1, 221, 221},
    {"Ydieresis", 0x0178, -1, 217, 159, 152},
    {"Z", 0x005A, 90, 90, 90, 90},
    {"Zcaron", 0x017D, -1, -1, 142, 153},
    {"a", 0x0061, 97, 97, 97, 97},
    {"aacute", 0x00E1, -1, 135, 225, 225},
    {"acircumflex", 0x00E2, -1, 137, 226, 226},
    {"acute", 0x00B4, 194, 171, 180, 180},
    {"adieresis", 0x00E4, -1, 138, 228, 228},
    {"ae", 0x00E6, 241, 190, 230, 230},
    {"agrave", 0x00E0, -1, 136, 224, 224},
    {"ampersand", 0x0026, 38, 38, 38, 38},
    {"aring", 0x00E5, -1, 140, 229, 229},
    {"asciicircum", 0x005E, 94, 94, 94, 94},
    {"asciitilde", 0x007E, 126, 126, 126, 126},
    {"asterisk", 0x002A, 42, 42, 42, 42},
    {"at", 0x0040, 64, 64, 64, 64},
    {"atilde", 0x00E3, -1, 139, 227, 227},
    {"b", 0x0062, 98, 98, 98, 98},
    {"backslash", 0x005C, 92, 92, 92, 92},
    {"bar", 0x007C, 124, 124, 124, 124},
    {"braceleft", 0x007B, 123, 123, 123, 123},
    {"braceright", 0x007D, 125, 125, 125, 125},
    {"bracketleft", 0x005B, 91, 91, 91, 91},
    {"bracketright", 0x005D, 93, 93, 93, 93},
    {"breve", 0x02D8, 198, 249, -1, 24},
    {"brokenbar", 0x00A6, -1, -1, 166, 166},
    {"bullet", 0x2022, 183, 165, 149, 128},
    {"c", 0x0063, 99, 99, 99, 99},
    {"caron", 0x02C7, 207, 255, -1, 25},
    {"ccedilla", 0x00E7, -1, 141, 231, 231},
    {"cedilla", 0x00B8, 203, 252, 184, 184},
    {"cent", 0x00A2, 162, 162, 162, 162},
    {"circumflex", 0x02C6, 195, 246, 136, 26},
    {"colon", 0x003A, 58, 58, 58, 58},
    {"comma", 0x002C, 44, 44, 44, 44},
    {"copyright", 0x00A9, -1, 169, 169, 169},
    {"currency", 0x00A4, 168, 219, 164, 164},
    {"d", 0x0064, 100, 100, 100, 100},
    {"dagger", 0x2020, 178, 160, 134, 129},
    {"daggerdbl", 0x2021, 179, 224, 135, 130},
    {"degree", 0x00B0, -1, 161, 176, 176},
    {"dieresis", 0x00A8, 200, 172, 168, 168},
    {"divide", 0x00F7, -1, 214, 247, 247},
    {"dollar", 0x0024, 36, 36, 36, 36},
    {"dotaccent", 0x02D9, 199, 250, -1, 27},
    {"dotlessi", 0x0131, 245, 245, -1, 154},
    {"e", 0x0065, 101, 101, 101, 101},
    {"eacute", 0x00E9, -1, 142, 233, 233},
    {"ecircumflex", 0x00EA, -1, 144, 234, 234},
    {"edieresis", 0x00EB, -1, 145, 235, 235},
    {"egrave", 0x00E8, -1, 143, 232, 232},
    {"eight", 0x0038, 56, 56, 56, 56},
    {"ellipsis", 0x2026, 188, 201, 133, 131},
    {"emdash", 0x2014, 208, 209, 151, 132},
    {"endash", 0x2013, 177, 208, 150, 133},
    {"equal", 0x003D, 61, 61, 61, 61},
    {"eth", 0x00F0, -1, -1, 240, 240},
    {"exclam", 0x0021, 33, 33, 33, 33},
    {"exclamdown", 0x00A1, 161, 193, 161, 161},
    {"f", 0x0066, 102, 102, 102, 102},
    {"fi", 0xFB01, 174, 222, -1, 147},
    {"five", 0x0035, 53, 53, 53, 53},
    {"fl", 0xFB02, 175, 223, -1, 148},
    {"florin", 0x0192, 166, 196, 131, 134},
    {"four", 0x0034, 52, 52, 52, 52},
    {"fraction", 0x2044, 164, 218, -1, 135},
    {"g", 0x0067, 103, 103, 103, 103},
    {"germandbls", 0x00DF, 251, 167, 223, 223},
    {"grave", 0x0060, 193, 96, 96, 96},
    {"greater", 0x003E, 62, 62, 62, 62},
    {"guillemotleft", 0x00AB, 171, 199, 171, 171},
    {"guillemotright", 0x00BB, 187, 200, 187, 187},
    {"guilsinglleft", 0x2039, 172, 220, 139, 136},
    {"guilsinglright", 0x203A, 173, 221, 155, 137},
    {"h", 0x0068, 104, 104, 104, 104},
    {"hungarumlaut", 0x02DD, 205, 253, -1, 28},
    {"hyphen", 0x002D, 45, 45, 45, 45},
    {"i", 0x0069, 105, 105, 105, 105},
    {"iacute", 0x00ED, -1, 146, 237, 237},
    {"icircumflex", 0x00EE, -1, 148, 238, 238},
    {"idieresis", 0x00EF, -1, 149, 239, 239},
    {"igrave", 0x00EC, -1, 147, 236, 236},
    {"j", 0x006A, 106, 106, 106, 106},
    {"k", 0x006B, 107, 107, 107, 107},
    {"l", 0x006C, 108, 108, 108, 108},
    {"less", 0x003C, 60, 60, 60, 60},
    {"logicalnot", 0x00AC, -1, 194, 172, 172},
    {"lslash", 0x0142, 248, -1, -1, 155},
    {"m", 0x006D, 109, 109, 109, 109},
    {"macron", 0x00AF, 197, 248, 175, 175},
    {"minus", 0x2212, -1, -1, -1, 138},
    {"mu", 0x00B5, -1, 181, 181, 181},
    {"multiply", 0x00D7, -1, -1, 215, 215},
    {"n", 0x006E, 110, 110, 110, 110},
    {"nine", 0x0039, 57, 57, 57, 57},
    {"ntilde", 0x00F1, -1, 150, 241, 241},
    {"numbersign", 0x0023, 35, 35, 35, 35},
    {"o", 0x006F, 111, 111, 111, 111},
    {"oacute", 0x00F3, -1, 151, 243, 243},
    {"ocircumflex", 0x00F4, -1, 153, 244, 244},
    {"odieresis", 0x00F6, -1, 154, 246, 246},
    {"oe", 0x0153, 250, 207, 156, 156},
    {"ogonek", 0x02DB, 206, 254, -1, 29},
    {"ograve", 0x00F2, -1, 152, 242, 242},
    {"one", 0x0031, 49, 49, 49, 49},
    {"onehalf", 0x00BD, -1, -1, 189, 189},
    {"onequarter", 0x00BC, -1, -1, 188, 188},
    {"onesuperior", 0x00B9, -1, -1, 185, 185},
    {"ordfeminine", 0x00AA, 227, 187, 170, 170},
    {"ordmasculine", 0x00BA, 235, 188, 186, 186},
    {"oslash", 0x00F8, 249, 191, 248, 248},
    {"otilde", 0x00F5, -1, 155, 245, 245},
    {"p", 0x0070, 112, 112, 112, 112},
    {"paragraph", 0x00B6, 182, 166, 182, 182},
    {"parenleft", 0x0028, 40, 40, 40, 40},
    {"parenright", 0x0029, 41, 41, 41, 41},
    {"percent", 0x0025, 37, 37, 37, 37},
    {"period", 0x002E, 46, 46, 46, 46},
    {"periodcentered", 0x00B7, 180, 225, 183, 183},
    {"perthousand", 0x2030, 189, 228, 137, 139},
    {"plus", 0x002B, 43, 43, 43, 43},
    {"plusminus", 0x00B1, -1, 177, 177, 177},
    {"q", 0x0071, 113, 113, 113, 113},
    {"question", 0x003F, 63, 63, 63, 63},
    {"questiondown", 0x00BF, 191, 192, 191, 191},
    {"quotedbl", 0x0022, 34, 34, 34, 34},
    {"quotedblbase", 0x201E, 185, 227, 132, 140},
    {"quotedblleft", 0x201C, 170, 210, 147, 141},
    {"quotedblright", 0x201D, 186, 211, 148, 142},
    {"quoteleft", 0x2018, 96, 212, 145, 143},
    {"quoteright", 0x2019, 39, 213, 146, 144},
    {"quotesinglbase", 0x201A, 184, 226, 130, 145},
    {"quotesingle", 0x0027, 169, 39, 39, 39},
    {"r", 0x0072, 114, 114, 114, 114},
    {"registered", 0x00AE, -1, 168, 174, 174},
    {"ring", 0x02DA, 202, 251, -1, 30},
    {"s", 0x0073, 115, 115, 115, 115},
    {"scaron", 0x0161, -1, -1, 154, 157},
    {"section", 0x00A7, 167, 164, 167, 167},
    {"semicolon", 0x003B, 59, 59, 59, 59},
    {"seven", 0x0037, 55, 55, 55, 55},
    {"six", 0x0036, 54, 54, 54, 54},
    {"slash", 0x002F, 47, 47, 47, 47},
    {"space", 0x0020, 32, 32, 32, 32},
    {"sterling", 0x00A3, 163, 163, 163, 163},
    {"t", 0x0074, 116, 116, 116, 116},
    {"thorn", 0x00FE, -1, -1, 254, 254},
    {"three", 0x0033, 51, 51, 51, 51},
    {"threequarters", 0x00BE, -1, -1, 190, 190},
    {"threesuperior", 0x00B3, -1, -1, 179, 179},
    {"tilde", 0x02DC, 196, 247, 152, 31},
    {"trademark", 0x2122, -1, 170, 153, 146},
    {"two", 0x0032, 50, 50, 50, 50},
    {"twosuperior", 0x00B2, -1, -1, 178, 178},
    {"u", 0x0075, 117, 117, 117, 117},
    {"uacute", 0x00FA, -1, 156, 250, 250},
    {"ucircumflex", 0x00FB, -1, 158, 251, 251},
    {"udieresis", 0x00FC, -1, 159, 252, 252},
    {"ugrave", 0x00F9, -1, 157, 249, 249},
    {"underscore", 0x005F, 95, 95, 95, 95},
    {"v", 0x0076, 118, 118, 118, 118},
    {"w", 0x0077, 119, 119, 119, 119},
    {"x", 0x0078, 120, 120, 120, 120},
    {"y", 0x0079, 121, 121, 121, 121},
    {"yacute", 0x00FD, -1, -1, 253, 253},
    {"ydieresis", 0x00FF, -1, 216, 255, 255},
    {"yen", 0x00A5, 165, 180, 165, 165},
    {"z", 0x007A, 122, 122, 122, 122},
    {"zcaron", 0x017E, -1, -1, 158, 158},
    {"zero", 0x0030, 48, 48, 48, 48},
};
// clang-format on

const TPDFLatinGlyph* FindLatinGlyph(std::string_view name) {
    // The binary search needs kLatinGlyphs sorted by byte-wise name order, so every uppercase name
    // comes before every lowercase one ("Zcaron" before "a") and "AE" sorts before "Aacute"
    // because 'E' is below 'a'. A row added out of order breaks lookups of the names after it.
    auto it = std::lower_bound(
        std::begin(kLatinGlyphs), std::end(kLatinGlyphs), name,
        [](const TPDFLatinGlyph& g, std::string_view n) { return std::string_view(g.Name) < n; });
    // lower_bound only finds the first name not below the one sought, so equality is checked too.
    // For example, "Ae" lands on "Agrave" and yields nullptr.
    return it != std::end(kLatinGlyphs) && name == it->Name ? &*it : nullptr;
}

namespace {

// Entries are indexed 1..14 by StandardFont, StandardFontIndex and StandardFontMetrics, so the
// order is part of the contract: EncodingGlyphNames and SymbolGlyphOfUnicode use 13 and 14 for the
// symbol and dingbats fonts. Each Pattern lists accepted names, each ended by '*'.
constexpr TPDFStandardFont kStandardFonts[14] = {
    {"Courier*CourierNew*CourierNewPS*", "CourierNew", "Courier", {-28, -250, 628, 805}, 629, -157},
    {"Courier-Bold*Courier,Bold*CourierNew-Bold*CourierNew,Bold*CourierNewPS,Bold*CourierNewPS,BoldMT,Bold*"
     "CourierNewPS-Bold*",
     "CourierNew,Bold",
     "Courier-Bold",
     {-113, -250, 749, 801},
     626,
     -142},
    {"Courier-BoldOblique*Courier,BoldItalic*CourierNew-BoldItalic*CourierNew,BoldItalic*CourierNewPS-"
     "BoldItalic*",
     "CourierNew,BoldItalic",
     "Courier-BoldOblique",
     {-56, -250, 868, 801},
     626,
     -142},
    {"Courier-Oblique*Courier,Italic*CourierNew-Italic*CourierNew,Italic*CourierNewPS-Italic*"
     "CourierNewPS,ItalicMT,Italic*",
     "CourierNew,Italic",
     "Courier-Oblique",
     {-28, -250, 742, 805},
     629,
     -157},
    {"Helvetica*Arial*HelveticaNeue-Roman*HelveticaNeue-UltraLight*Arial,BoldMT,Bold*",
     "Arial",
     "Helvetica",
     {-166, -225, 1000, 931},
     718,
     -207},
    {"Helvetica-Bold*Helvetica,Bold*Arial-Bold*Arial,Bold*Arial-Bold*HelveticaNeue,Bold*",
     "Arial,Bold",
     "Helvetica-Bold",
     {-170, -228, 1003, 962},
     718,
     -207},
    {"Helvetica-BoldOblique*Helvetica-BoldItalic*Helvetica,BoldItalic*Arial-BoldItalic*Arial,BoldItalic*",
     "Arial,BoldItalic",
     "Helvetica-BoldOblique",
     {-174, -228, 1114, 962},
     718,
     -207},
    {"Helvetica-Oblique*Helvetica-Italic*Helvetica,Italic*Arial-Italic*Arial,Italic*",
     "Arial,Italic",
     "Helvetica-Oblique",
     {-170, -225, 1116, 931},
     718,
     -207},
    {"Times-Roman*TimesNewRoman*TimesNewRomanPS*",
     "TimesNewRoman",
     "Times-Roman",
     {-168, -218, 1000, 898},
     683,
     -217},
    {"Times-Bold*TimesNewRoman-Bold*TimesNewRoman,Bold*TimesNewRomanPS-Bold*TimesNewRomanPS,Bold*",
     "TimesNewRoman,Bold",
     "Times-Bold",
     {-168, -218, 1000, 935},
     676,
     -205},
    {"Times-Italic*TimesNewRoman-Italic*TimesNewRoman,Italic*TimesNewRomanPS-Italic*",
     "TimesNewRoman,Italic",
     "Times-Italic",
     {-169, -217, 1010, 883},
     683,
     -205},
    {"Times-BoldItalic*TimesNewRoman-BoldItalic*TimesNewRoman,BoldItalic*TimesNewRomanPS-BoldItalic*",
     "TimesNewRoman,BoldItalic",
     "Times-BoldItalic",
     {-200, -218, 996, 921},
     699,
     -205},
    {"Symbol*", "Symbol", "Symbol", {-180, -293, 1090, 1010}, 699, -205},
    {"ZapfDingbats*", "ZapfDingbats", "ZapfDingbats", {-180, -293, 1090, 1010}, 699, -205},
};

// Glyph list entries sorted by name.
struct TGlyphList {
    // Entries hold string_views into Text, so a copy of a TGlyphList would keep views into the
    // source's Text; the two lists here are only used in place.
    std::string Text; // the list itself, which the entries' names point into
    std::vector<std::pair<std::string_view, std::uint32_t>> Entries;
    void Load(std::string text) {
        Text = std::move(text);
        const std::string_view all(Text);
        // Only a capacity hint of one entry per 16 bytes of text; the real count comes from the
        // loop.
        Entries.reserve(all.size() / 16);
        std::size_t pos = 0;
        while (pos < all.size()) {
            std::size_t eol = all.find('\n', pos);
            // A last line without a trailing newline is still read, and pos then steps past the
            // end so the loop stops.
            if (eol == std::string_view::npos) eol = all.size();
            std::string_view line = all.substr(pos, eol - pos);
            pos = eol + 1;
            // Blank lines and '#' comment lines are skipped, and so is any line with no ';'
            // separator below.
            if (line.empty() || line[0] == '#') continue;
            const std::size_t semi = line.find(';');
            if (semi == std::string_view::npos) continue;
            std::uint32_t u = 0;
            // from_chars reads hexadecimal digits after the ';' and stops at the first other
            // character, so "Aacute;00C1" gives 0xC1. Of several space-separated code points only
            // the first is kept, a trailing '\r' is ignored, and a value that fails to parse
            // leaves u at 0, which Find reports as unknown.
            std::from_chars(line.data() + semi + 1, line.data() + line.size(), u, 16);
            Entries.emplace_back(line.substr(0, semi), u);
        }
        // The lists come sorted; the first of equal names is the one found.
        auto byName = [](const auto& a, const auto& b) { return a.first < b.first; };
        // The sort runs only when the text is out of order. stable_sort keeps equal names in file
        // order, so lower_bound in Find returns the first one written.
        if (!std::is_sorted(Entries.begin(), Entries.end(), byName))
            std::stable_sort(Entries.begin(), Entries.end(), byName);
    }
    // Returns 0 both for a missing name and for an entry whose value parsed as 0; callers treat 0
    // as "no Unicode".
    std::uint32_t Find(std::string_view name) const {
        auto it = std::lower_bound(Entries.begin(), Entries.end(), name,
                                   [](const auto& e, std::string_view n) { return e.first < n; });
        return it != Entries.end() && it->first == name ? it->second : 0;
    }
};

// The glyph list is loaded from the embedded resource on first use; the static object outlives
// every caller.
const TGlyphList& AdobeGlyphList() {
    static TGlyphList list;
    static std::once_flag once;
    std::call_once(once, [] { list.Load(LoadEmbeddedResource("agl/glyphlist")); });
    return list;
}

// GlyphListUnicode consults this list only when the main list has no entry for the name.
const TGlyphList& DingbatsGlyphList() {
    static TGlyphList list;
    static std::once_flag once;
    std::call_once(once, [] { list.Load(LoadEmbeddedResource("agl/zapfdingbats")); });
    return list;
}

// Accumulates the digits as base 16, so "00E9" gives 0xE9; an empty string or any non-hex
// character returns false, and value may then hold a partial result. The callers below pass at
// most six digits, so the value fits in 32 bits.
bool ParseHex(std::string_view digits, std::uint32_t& value) {
    if (digits.empty()) return false;
    value = 0;
    for (char c : digits) {
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                       : -1;
        if (d < 0) return false;
        value = value * 16 + static_cast<std::uint32_t>(d);
    }
    return true;
}

// Reads an AFM text line by line, keyed by the first word. A "C" line such as "C 65 ; WX 722 ; N A
// ; B ..." yields code 65, width 722 and name "A". The ';' and bounding-box tokens are read and
// ignored because only "WX" and "N" are acted on. WidthOfCode starts at -1 so codes the file never
// assigns are marked.
TPDFFontMetrics ParseAFM(const std::string& text) {
    TPDFFontMetrics m;
    m.WidthOfCode.fill(-1);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Strips the carriage return so files with CRLF line ends give clean last fields.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "FontBBox") {
            fields >> m.BBox[0] >> m.BBox[1] >> m.BBox[2] >> m.BBox[3];
        } else if (key == "Ascender") {
            fields >> m.Ascent;
        } else if (key == "Descender") {
            fields >> m.Descent;
        } else if (key == "CapHeight") {
            fields >> m.CapHeight;
        } else if (key == "C") {
            // C code ; WX width ; N name ; ...
            int code = -1, width = 0;
            std::string name, token;
            fields >> code;
            while (fields >> token) {
                if (token == "WX") fields >> width;
                if (token == "N") fields >> name;
            }
            // A glyph line without a name is dropped entirely, even when it has a code and width.
            if (name.empty()) continue;
            m.WidthOfName.emplace(name, width);
            // Unencoded glyphs (code -1) reach only WidthOfName; only codes 0..255 fill the
            // per-code width and name arrays.
            if (code >= 0 && code <= 255) {
                m.WidthOfCode[code] = width;
                m.NameOfCode[code] = name;
            }
        }
    }
    return m;
}

} // namespace

// Any index is clamped into 1..14, so 0 (the "not standard" result of StandardFontIndex) returns
// the first entry and 20 the fourteenth; callers must check the index before trusting the entry.
const TPDFStandardFont& StandardFont(int index) {
    return kStandardFonts[std::clamp(index, 1, 14) - 1];
}

// A trailing "MT" and the first "MT-" are removed before matching. "TimesNewRomanPSMT" becomes
// "TimesNewRomanPS" and matches entry 9, and "Arial-BoldMT" becomes "Arial-Bold" and matches entry
// 6. A name that is empty after stripping returns 0.
int StandardFontIndex(std::string_view baseFont) {
    std::string name(baseFont);
    if (name.size() >= 2 && name.compare(name.size() - 2, 2, "MT") == 0) name.resize(name.size() - 2);
    if (std::size_t mt = name.find("MT-"); mt != std::string::npos) name.erase(mt, 3);
    if (name.empty()) return 0;
    // found is overwritten on each match, so a name listed in several patterns resolves to the
    // last of them; 0 means no pattern lists it.
    int found = 0;
    for (int i = 0; i < 14; ++i) {
        // Whole names only: the pattern lists names, each ended by "*".
        std::string_view pattern = kStandardFonts[i].Pattern;
        std::size_t start = 0;
        while (start < pattern.size()) {
            std::size_t end = pattern.find('*', start);
            if (end == std::string_view::npos) end = pattern.size();
            // Only whole pieces match, so "Courier" matches the piece "Courier" but not
            // "Courier-Bold".
            if (pattern.substr(start, end - start) == name) found = i + 1;
            start = end + 1;
        }
    }
    return found;
}

// Each of the fourteen metrics tables is parsed on its first request, independently of the others,
// from "afm/" plus the entry's Name. The index is clamped as in StandardFont.
const TPDFFontMetrics& StandardFontMetrics(int index) {
    static std::once_flag once[14];
    static TPDFFontMetrics metrics[14];
    int slot = std::clamp(index, 1, 14) - 1;
    std::call_once(once[slot], [slot] {
        metrics[slot] = ParseAFM(LoadEmbeddedResource(std::string("afm/") + kStandardFonts[slot].Name));
    });
    return metrics[slot];
}

// Recognizes exactly these five names; on false, encoding is left as the caller set it.
bool BaseEncodingOfName(std::string_view name, TPDFBaseEncoding& encoding) {
    if (name == "StandardEncoding")
        encoding = TPDFBaseEncoding::Standard;
    else if (name == "MacRomanEncoding")
        encoding = TPDFBaseEncoding::MacRoman;
    else if (name == "WinAnsiEncoding")
        encoding = TPDFBaseEncoding::WinAnsi;
    else if (name == "PDFDocEncoding")
        encoding = TPDFBaseEncoding::PDFDoc;
    else if (name == "MacExpertEncoding")
        encoding = TPDFBaseEncoding::MacExpert;
    else
        return false;
    return true;
}

// The seven slots are indexed by the enum value, so every TPDFBaseEncoding value must lie in 0..6.
// The symbol and dingbats encodings copy the code-to-name arrays of standard fonts 13 and 14; the
// others start from all ".notdef" and take names from one column of kLatinGlyphs.
const TPDFGlyphNames& EncodingGlyphNames(TPDFBaseEncoding encoding) {
    static std::once_flag once[7];
    static TPDFGlyphNames tables[7];
    int slot = static_cast<int>(encoding);
    std::call_once(once[slot], [encoding, slot] {
        TPDFGlyphNames& t = tables[slot];
        if (encoding == TPDFBaseEncoding::Symbol || encoding == TPDFBaseEncoding::ZapfDingbats) {
            t = StandardFontMetrics(encoding == TPDFBaseEncoding::Symbol ? 13 : 14).NameOfCode;
            return;
        }
        t.fill(".notdef");
        // MacExpert returns the all-".notdef" table.
        if (encoding == TPDFBaseEncoding::MacExpert) return; // no expert glyph table is carried
        for (const TPDFLatinGlyph& g : kLatinGlyphs) {
            // Any encoding other than Standard, MacRoman and WinAnsi reaching this point uses the
            // PDFDoc column; -1 cells leave ".notdef".
            int code = encoding == TPDFBaseEncoding::Standard   ? g.Standard
                       : encoding == TPDFBaseEncoding::MacRoman ? g.MacRoman
                       : encoding == TPDFBaseEncoding::WinAnsi  ? g.WinAnsi
                                                                : g.PDFDoc;
            if (code >= 0 && code <= 255) t[code] = g.Name;
        }
        if (encoding == TPDFBaseEncoding::WinAnsi) {
            // In WinAnsi, every code from 33 to 255 that the table leaves unnamed becomes "bullet"
            // (for example 129, which no row gives a WinAnsi code). 160 and 173 are kept out of
            // that pass and set to "space" and "hyphen" just after.
            for (int c = 33; c <= 255; ++c)
                if (t[c] == ".notdef" && c != 160 && c != 173) t[c] = "bullet";
            t[160] = "space";
            t[173] = "hyphen";
        }
        // No row gives MacRoman code 202, so it is named here.
        if (encoding == TPDFBaseEncoding::MacRoman) t[202] = "space";
    });
    return tables[slot];
}

// Tries the main glyph list, then the dingbats list; 0 for an empty or unknown name.
std::uint32_t GlyphListUnicode(std::string_view name) {
    if (name.empty()) return 0;
    if (std::uint32_t u = AdobeGlyphList().Find(name)) return u;
    return DingbatsGlyphList().Find(name);
}

// A name must start with a character in 'A'..'z'; ".notdef" or a digit returns 0 at once. After
// the glyph lists come "uni" plus exactly four hex digits ("uniFB01" gives 0xFB01), then 'u' plus
// four to six hex digits up to 0x10FFFF ("u1F600" gives 0x1F600), then 'C' plus a decimal number
// ("C65" gives 65).
std::uint32_t UnicodeOfGlyphName(std::string_view name) {
    if (name.empty() || name[0] < 'A' || name[0] > 'z') return 0;
    if (std::uint32_t u = GlyphListUnicode(name)) return u;
    std::uint32_t value = 0;
    if (name.size() == 7 && name.substr(0, 3) == "uni" && ParseHex(name.substr(3), value)) return value;
    if (name.size() >= 5 && name.size() <= 7 && name[0] == 'u' && ParseHex(name.substr(1), value) &&
        value <= 0x10FFFF)
        return value;
    // Reached only for names the lists do not know, so "Cacute" has already been found. Any other
    // letter after 'C' returns 0, and a number above 32 bits returns 0 rather than wrapping.
    if (name.size() > 1 && name[0] == 'C') {
        std::uint64_t n = 0;
        for (char c : name.substr(1)) {
            if (c < '0' || c > '9') return 0;
            n = n * 10 + static_cast<std::uint64_t>(c - '0');
            if (n > 0xFFFFFFFFu) return 0;
        }
        return static_cast<std::uint32_t>(n);
    }
    return 0;
}

// Linear scan in name order; the first row with that Unicode wins, and nullptr when none has it.
const TPDFLatinGlyph* LatinGlyphOfUnicode(std::uint32_t unicode) {
    for (const TPDFLatinGlyph& g : kLatinGlyphs)
        if (g.Unicode == unicode) return &g;
    return nullptr;
}

// Builds a reverse map from the glyph names in standard font 13's metrics. When two names share a
// Unicode value, the byte-wise smaller name is kept, so the result does not depend on iteration
// order. The returned view points into static storage and is empty when no name maps to the value.
std::string_view SymbolGlyphOfUnicode(std::uint32_t unicode) {
    static std::unordered_map<std::uint32_t, std::string> byUnicode;
    static std::once_flag once;
    std::call_once(once, [] {
        for (const auto& [name, width] : StandardFontMetrics(13).WidthOfName) {
            (void)width;
            if (std::uint32_t u = GlyphListUnicode(name)) {
                auto [it, added] = byUnicode.emplace(u, name);
                if (!added && name < it->second) it->second = name;
            }
        }
    });
    auto it = byUnicode.find(unicode);
    return it == byUnicode.end() ? std::string_view() : std::string_view(it->second);
}

// Reads the first of three fixed system font paths that opens and yields non-empty data, once per
// process. The string stays empty when none does, and later changes to those files are never seen.
const std::string& BuiltInDingbatsFontData() {
    static std::string data;
    static std::once_flag once;
    std::call_once(once, [] {
        for (const char* path :
             {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/TTF/DejaVuSans.ttf",
              "/usr/share/fonts/dejavu/DejaVuSans.ttf"}) {
            std::ifstream in(path, std::ios::binary);
            if (!in) continue;
            std::ostringstream s;
            s << in.rdbuf();
            data = s.str();
            if (!data.empty()) break;
        }
    });
    return data;
}

} // namespace corvane
