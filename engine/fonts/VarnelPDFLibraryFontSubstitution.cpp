#include "fonts/VarnelPDFLibraryFontSubstitution.h"

#include "fonts/VarnelPDFLibraryFontConst.h"
#include "objects/VarnelPDFLibraryExtra.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace corvane {

namespace {

// A prefix longer than s never matches, because substr clamps to the length of s.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The search resumes after the inserted text, so a replacement that itself contains from cannot
// loop. Every occurrence is replaced, not only a trailing one.
void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// Installed family names with spaces can then be compared with PDF names that have none: "Times
// New Roman" becomes "TimesNewRoman".
std::string WithoutSpacesAndHyphens(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '-') out += c;
    return out;
}

// "ABCDEF+Name" -> "Name".
std::string WithoutSubsetPrefix(const std::string& name) {
    // The size test needs at least one character after the '+', so "ABCDEF+" is returned
    // unchanged, and so is a tag containing lowercase letters.
    if (name.size() > 7 && name[6] == '+' &&
        std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; }))
        return name.substr(7);
    return name;
}

// Languages of the Windows character sets, as fontconfig names them.
std::string LanguageOfCharset(int charset) {
    // Charset 1 and any other unlisted value give an empty language. InstalledFamilies(1) relies
    // on this for its list without a language.
    switch (charset) {
    case 0: return "en";
    case 128: return "ja";
    case 129:
    case 130: return "ko";
    case 134: return "zh-cn";
    case 136: return "zh-tw";
    default: return "";
    }
}

// These are exactly the charsets that LanguageOfCharset maps to a CJK language.
bool IsCJKCharset(int charset) { return charset == 128 || charset == 129 || charset == 130 || charset == 134 || charset == 136; }

// The face the system maps a CJK character set to when the face asked for cannot write it.
const char* DefaultCJKFace(int charset) {
    // Every other charset, CJK or not, gets MS Gothic. FallbackFace depends on this for fonts that
    // are not CJK.
    switch (charset) {
    case 129:
    case 130: return "Gulim";
    case 134: return "SimSun";
    case 136: return "MingLiU";
    default: return "MS Gothic";
    }
}

// Windows faces that PDF producers name, with the installed families standing in for them:
// metric twins first, then the nearest family. A CJK face names its design ("Serif", "Sans",
// "Sans Mono") and language; the Noto CJK family of that design is used, in the language of
// the font's character set when it has one.
struct TWindowsFace {
    const char* Name;
    // Null on CJK rows, which use Design and Language instead. TwinsOf tests this field to tell
    // the two kinds apart.
    const char* Twins;    // Latin: families separated by "|"
    const char* Design;   // CJK: "Serif", "Sans" or "Sans Mono"
    const char* Language; // CJK: "JP", "SC", "TC" or "KR"
};

// Looked up by exact, case-sensitive name, so MingLiU and MingLiu are separate rows.
constexpr TWindowsFace kWindowsFaces[] = {
    {"Arial", "Liberation Sans|Nimbus Sans", nullptr, nullptr},
    {"Arial Narrow", "Liberation Sans Narrow|Nimbus Sans Narrow", nullptr, nullptr},
    {"Times New Roman", "Liberation Serif|Nimbus Roman", nullptr, nullptr},
    {"Courier New", "Liberation Mono|Nimbus Mono PS", nullptr, nullptr},
    {"Helvetica", "Nimbus Sans|Liberation Sans", nullptr, nullptr},
    {"Times", "Nimbus Roman|Liberation Serif", nullptr, nullptr},
    {"Courier", "Nimbus Mono PS|Liberation Mono", nullptr, nullptr},
    {"Symbol", "Standard Symbols PS", nullptr, nullptr},
    {"ZapfDingbats", "D050000L", nullptr, nullptr},
    {"Palatino Linotype", "P052", nullptr, nullptr},
    {"Book Antiqua", "P052", nullptr, nullptr},
    {"Bookman Old Style", "URW Bookman", nullptr, nullptr},
    {"Century Schoolbook", "C059", nullptr, nullptr},
    {"Century Gothic", "URW Gothic", nullptr, nullptr},
    {"Monotype Corsiva", "Z003", nullptr, nullptr},
    {"MS Mincho", nullptr, "Serif", "JP"},
    {"MS PMincho", nullptr, "Serif", "JP"},
    {"MS Gothic", nullptr, "Sans Mono", "JP"},
    {"MS PGothic", nullptr, "Sans", "JP"},
    {"MS UI Gothic", nullptr, "Sans", "JP"},
    {"Meiryo", nullptr, "Sans", "JP"},
    {"SimSun", nullptr, "Serif", "SC"},
    {"NSimSun", nullptr, "Serif", "SC"},
    {"SimHei", nullptr, "Sans", "SC"},
    {"MingLiU", nullptr, "Serif", "TC"},
    {"MingLiu", nullptr, "Serif", "TC"},
    {"PMingLiU", nullptr, "Serif", "TC"},
    {"PMingLiu", nullptr, "Serif", "TC"},
    {"DFKai-SB", nullptr, "Serif", "TC"},
    {"Batang", nullptr, "Serif", "KR"},
    {"BatangChe", nullptr, "Serif", "KR"},
    {"Gungsuh", nullptr, "Serif", "KR"},
    {"Dotum", nullptr, "Sans", "KR"},
    {"DotumChe", nullptr, "Sans Mono", "KR"},
    {"Gulim", nullptr, "Sans", "KR"},
    {"GulimChe", nullptr, "Sans Mono", "KR"},
};

// Only an exact match counts: "Arial,Bold" and "arial" find nothing.
const TWindowsFace* FindWindowsFace(std::string_view name) {
    for (const TWindowsFace& face : kWindowsFaces)
        if (name == face.Name) return &face;
    return nullptr;
}

// Empty pieces are dropped, so "A||B|" gives {A, B}. The loop runs once past the last bar so that
// the final piece is kept.
std::vector<std::string> SplitBars(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('|', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The families standing in for a Windows face, best first; charset picks the CJK language.
std::vector<std::string> TwinsOf(const TWindowsFace& face, int charset) {
    // Latin faces return their Twins list as written; charset plays no part for them.
    if (face.Twins) return SplitBars(face.Twins);
    std::string language = face.Language;
    // A CJK charset overrides the face's own language; 0 or any value that is not CJK keeps it.
    switch (charset) {
    case 128: language = "JP"; break;
    case 129:
    case 130: language = "KR"; break;
    case 134: language = "SC"; break;
    case 136: language = "TC"; break;
    default: break;
    }
    std::string design = face.Design;
    std::vector<std::string> twins{"Noto " + design + " CJK " + language};
    // For example, MS Gothic (Sans Mono, JP) with charset 134 gives "Noto Sans Mono CJK SC" and
    // then "Noto Sans CJK SC". A Sans design gets only its own family.
    if (design != "Sans") twins.push_back("Noto Sans CJK " + language);
    return twins;
}

// The Windows CJK faces under their native names, as the PDF's producer may have written them
// (code page 932 bytes and UTF-8).
struct TNativeName {
    const char* Native;
    const char* Face;
};

// Each Native string is matched as a byte prefix of the name with the subset tag removed, in table
// order; the first match wins.
constexpr TNativeName kNativeType2Names[] = {
    {"\x82\x6C\x82\x72\x82\x6F\x96\xBE\x92\xA9", "MS PMincho"},
    {"\x82\x6C\x82\x72\x96\xBE\x92\xA9", "MS Mincho"},
    {"\x82\x6C\x82\x72\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E", "MS PGothic"},
    {"\x82\x6C\x82\x72\x83\x53\x83\x56\x83\x62\x83\x4E", "MS Gothic"},
    {"\x82\x6C\x82\x72\x20\x82\x6F\x96\xBE\x92\xA9", "MS PMincho"},
    {"\x82\x6C\x82\x72\x20\x96\xBE\x92\xA9", "MS Mincho"},
    {"\x82\x6C\x82\x72\x20\x82\x6F\x83\x53\x83\x56\x83\x62\x83\x4E", "MS PGothic"},
    {"\x82\x6C\x82\x72\x20\x83\x53\x83\x56\x83\x62\x83\x4E", "MS Gothic"},
    {"\xEF\xBC\xAD\xEF\xBC\xB3\xEF\xBC\xB0\xE6\x98\x8E\xE6\x9C\x9D", "MS PMincho"},
    {"\xEF\xBC\xAD\xEF\xBC\xB3\xE6\x98\x8E\xE6\x9C\x9D", "MS Mincho"},
    {"\xEF\xBC\xAD\xEF\xBC\xB3\xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF", "MS PGothic"},
    {"\xEF\xBC\xAD\xEF\xBC\xB3\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF", "MS Gothic"},
};

// Native names tried after the Latin ones in the CIDFontType2 table.
constexpr TNativeName kNativeChineseNames[] = {
    {"\x8D\xD7\x96\xBE\xE9\x93", "MingLiu"},
    {"\x90\x56\x8D\xD7\x96\xBE\xE9\x93", "PMingLiu"},
    {"\x95\x57\x9E\xB2\xE9\x93", "DFKai-SB"},
    {"\x91\x76\xE9\x93", "SimSun"},
    {"\x90\x56\x91\x76\xE9\x93", "NSimSun"},
    {"\xE7\xB4\xB0\xE6\x98\x8E\xE9\xAB\x94", "MingLiu"},
    {"\xE6\x96\xB0\xE7\xB4\xB0\xE6\x98\x8E\xE9\xAB\x94", "PMingLiu"},
    {"\xE6\xA8\x99\xE6\xA5\xB7\xE9\xAB\x94", "DFKai-SB"},
    {"\xE5\xAE\x8B\xE9\xAB\x94", "SimSun"},
    {"\xE6\x96\xB0\xE5\xAE\x8B\xE9\xAB\x94", "NSimSun"},
};

struct TCJKName {
    // A null Face means CJKFaceOfFont chooses the face from the descriptor flags.
    const char* Prefix;
    const char* Face;
};

// Tried first for CIDFontType2 names. These are prefixes, so "SimSunBold" matches the SimSun row.
constexpr TCJKName kType2NamesBefore[] = {
    {"HGPGothicE", "MS PGothic"},
    {"HGPSoeiKakugothicUB", nullptr}, // by flags, below
    {"HGSSoeiKakugothicUB", nullptr},
    {"HGSSoeiKakupoptai", "MS PGothic"},
    {"SimSun", "SimSun"},
    {"HYSMyeongJo", "SimSun"},
    {"HGPSoeiKakupoptai", "MS PMincho"},
    {"YentiEGP-Medium-SJIS", "MS PGothic"},
    {"HGPSoeiPresenceEB", "MS PMincho"},
    {"MS-Mincho", "MS Mincho"},
    {"MS-PGothic", "MS PGothic"},
    {"MS-Gothic", "MS Gothic"},
    {"Century", "MS Gothic"},
};

constexpr TCJKName kType2NamesAfter[] = {
    {"Meiryo", "MS PGothic"},
};

constexpr TCJKName kType2NamesLast[] = {
    {"RodinPlus-DB", "MS PGothic"},    {"MatissePlus-DB", "MS PGothic"}, {"MatissePlus-M", "MS PGothic"},
    {"MatissePlus-B", "MS PGothic"},   {"HGMaruGothicMPRO", "MS PMincho"}, {"DFKaiShu-SB-Estd-BF", "DFKai-SB"},
    {"PMingLiU", "PMingLiU"},
};

// The only name table used for CID fonts that are not CIDFontType2.
constexpr TCJKName kType0Names[] = {
    {"HeiseiKakuGo-W5", "MS Gothic"},      {"HYGoThic", "Dotum"},
    {"STSongStd-Light-Acro", "MS Mincho"}, {"AdobeSongStd-Light", "MS PMincho"},
    {"AdobeMingStd-Light", "MS Mincho"},   {"KozMinPr6N", "MS PMincho"},
    {"KozGoPr6N", "MS PGothic"},           {"GothicBBB", "MS PGothic"},
    {"Ryumin-Light", "MS Mincho"},         {"RodinPlus-DB", "MS PGothic"},
    {"MatissePlus-DB", "MS PMincho"},      {"MatissePlus-M", "MS PMincho"},
    {"MatissePlus-B", "MS Mincho"},
};

// Native names of the Windows CJK faces, tried when the Latin name is not installed.
constexpr TNativeName kNativeOfFace[] = {
    {"\xEF\xBC\xAD\xEF\xBC\xB3\xE6\x98\x8E\xE6\x9C\x9D", "MS Mincho"},
    {"\xEF\xBC\xAD\xEF\xBC\xB3\xEF\xBC\xB0\xE6\x98\x8E\xE6\x9C\x9D", "MS PMincho"},
    {"\xEF\xBC\xAD\xEF\xBC\xB3\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF", "MS Gothic"},
    {"\xEF\xBC\xAD\xEF\xBC\xB3\xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF", "MS PGothic"},
    {"\xEF\xBC\xAD\xEF\xBC\xB3 \xE6\x98\x8E\xE6\x9C\x9D", "MS Mincho"},
    {"\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE6\x98\x8E\xE6\x9C\x9D", "MS PMincho"},
    {"\xEF\xBC\xAD\xEF\xBC\xB3 \xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF", "MS Gothic"},
    {"\xEF\xBC\xAD\xEF\xBC\xB3 \xEF\xBC\xB0\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF", "MS PGothic"},
    {"\xE7\xB4\xB0\xE6\x98\x8E\xE9\xAB\x94", "MingLiu"},
    {"\xE6\x96\xB0\xE7\xB4\xB0\xE6\x98\x8E\xE9\xAB\x94", "PMingLiu"},
    {"\xE6\xA8\x99\xE6\xA5\xB7\xE9\xAB\x94", "DFKai-SB"},
    {"\xE5\xAE\x8B\xE9\xAB\x94", "SimSun"},
    {"\xE6\x96\xB0\xE5\xAE\x8B\xE9\xAB\x94", "NSimSun"},
};

// One row of the standard-face table in SubstituteFaceOf: the family, plus the style
// FindInstalledFace is asked for.
struct TStandardFace {
    const char* Face;
    bool Bold, Italic;
};

bool Installed(const std::vector<std::string>& families, const std::string& face) {
    // binary_search needs families sorted and free of duplicates, as InstalledFamilies returns
    // them. The comparison is exact and case-sensitive.
    return std::binary_search(families.begin(), families.end(), face);
}

// Style from a ",Bold", ",Italic" or ",BoldItalic" ending.
void StyleOfEnding(const std::string& name, TPDFSystemFontChoice& choice) {
    // A ",BoldItalic" ending matches neither of the first two tests, so only the last test sets
    // both flags for it.
    if (EndsWith(name, ",Bold")) choice.Bold = true;
    if (EndsWith(name, ",Italic")) choice.Italic = true;
    if (EndsWith(name, ",BoldItalic")) choice.Bold = choice.Italic = true;
}

// Collects a glyph outline as a shape in the 1000-unit em, slanted when asked.
class TShapeSink : public TPDFOutlineSink {
public:
    // slant shears x by slant times y while y stays the same. With the 0.2 used for synthetic
    // italic, a point at y 700 moves right by 140.
    TShapeSink(TPDFGenericShape& shape, double slant) : FShape(shape), FSlant(slant) {}
    void MoveTo(double x, double y) override {
        if (Room()) FShape.AddMoveTo(X(x, y), y);
    }
    void LineTo(double x, double y) override {
        if (Room()) FShape.AddLineTo(X(x, y), y);
    }
    void QuadTo(double xc, double yc, double x, double y) override {
        if (Room()) FShape.AddQuadCurveTo(X(xc, yc), yc, X(x, y), y);
    }
    void CubicTo(double x1, double y1, double x2, double y2, double x, double y) override {
        if (Room()) FShape.AddCurveTo(X(x1, y1), y1, X(x2, y2), y2, X(x, y), y);
    }
    void Close() override {
        if (Room()) FShape.AddClosePath();
    }

private:
    double X(double x, double y) const { return x + FSlant * y; }
    // Commands past PDFLimits().MaxGlyphCommands are dropped, so a glyph with too many commands
    // yields a truncated outline.
    bool Room() const { return FShape.Count() < PDFLimits().MaxGlyphCommands; }
    TPDFGenericShape& FShape;
    double FSlant;
};

// Codes of glyph names in the standard and WinAnsi encodings, for reading a text font's
// names through a symbol face's own encoding.
int StandardCodeOfName(const std::string& name) {
    // Built once as a function-local static. WinAnsi is read before Standard, so where both hold a
    // name at different codes, the later Standard assignment wins. Empty names, .notdef, bullet
    // and codes below 32 are left out, so those names give -1.
    static const std::unordered_map<std::string, int> codes = [] {
        std::unordered_map<std::string, int> map;
        for (TPDFBaseEncoding encoding : {TPDFBaseEncoding::WinAnsi, TPDFBaseEncoding::Standard}) {
            const TPDFGlyphNames& names = EncodingGlyphNames(encoding);
            for (int c = 32; c < 256; ++c)
                if (!names[c].empty() && names[c] != ".notdef" && names[c] != "bullet") map[names[c]] = c;
        }
        return map;
    }();
    auto it = codes.find(name);
    return it == codes.end() ? -1 : it->second;
}

// The dingbats glyph name (a1..a191) of a Unicode value, empty when none.
std::string DingbatsGlyphOfUnicode(std::uint32_t unicode) {
    // Reverses the ZapfDingbats built-in encoding. Names the glyph list does not know (Unicode 0)
    // are skipped, and emplace keeps the first name when two share a Unicode value.
    static const std::unordered_map<std::uint32_t, std::string> names = [] {
        std::unordered_map<std::uint32_t, std::string> map;
        for (const std::string& name : EncodingGlyphNames(TPDFBaseEncoding::ZapfDingbats))
            if (std::uint32_t u = name.empty() ? 0 : GlyphListUnicode(name)) map.emplace(u, name);
        return map;
    }();
    auto it = names.find(unicode);
    return it == names.end() ? std::string() : it->second;
}

bool ParseDecimal(std::string_view text, std::uint32_t& value) {
    // Takes at most 10 digits and adds them up in 64 bits, so nothing overflows before the range
    // check. "4294967295" is accepted and "4294967296" rejected; signs and spaces fail.
    if (text.empty() || text.size() > 10) return false;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > 0xFFFFFFFFu) return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

bool ParseHex(std::string_view text, std::uint32_t& value) {
    // At most 8 digits, so v cannot pass 32 bits. Both cases of a-f are read, and an empty text,
    // as in a bare "U+", fails.
    if (text.empty() || text.size() > 8) return false;
    std::uint32_t v = 0;
    for (char c : text) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return false;
        v = v * 16 + static_cast<std::uint32_t>(d);
    }
    value = v;
    return true;
}

} // namespace

// ------------------------------------------------------------------ installed families

const std::vector<std::string>& InstalledFamilies(int charset) {
    // One list per charset, built under the mutex on first request and kept for the life of the
    // process. The references returned stay valid because std::map nodes do not move when other
    // entries are added.
    static std::mutex lock;
    static std::map<int, std::vector<std::string>> lists;
    std::lock_guard<std::mutex> guard(lock);
    auto found = lists.find(charset);
    if (found != lists.end()) return found->second;
    std::vector<std::string> families = InstalledFontFamilies(LanguageOfCharset(charset));
    // A Windows face counts as installed when one of its stand-ins is.
    std::vector<std::string> windows;
    // Each Windows face name is added at most once, at its first installed twin. A PDF naming
    // "Arial" therefore matches when only Liberation Sans is installed.
    for (const TWindowsFace& face : kWindowsFaces)
        for (const std::string& twin : TwinsOf(face, IsCJKCharset(charset) ? charset : 0))
            if (Installed(families, twin)) {
                windows.emplace_back(face.Name);
                break;
            }
    families.insert(families.end(), windows.begin(), windows.end());
    // Sorted and de-duplicated because Installed searches the list with binary_search.
    std::sort(families.begin(), families.end());
    families.erase(std::unique(families.begin(), families.end()), families.end());
    return lists[charset] = std::move(families);
}

// ------------------------------------------------------------------ Latin matching

TPDFSystemFontChoice NormaliseSystemFontName(const std::string& fontName) {
    TPDFSystemFontChoice choice;
    // Example, assuming no standard pattern lists "Arial-Bold": "Arial-BoldMT" loses its trailing
    // MT, "-Bold" becomes ",Bold", and the result is Face "Arial" with Bold set.
    std::string name = fontName;
    if (EndsWith(name, "MT")) name.resize(name.size() - 2);
    if (std::size_t at = name.find("MT-"); at != std::string::npos) name.erase(at, 3);
    name = WithoutSubsetPrefix(name);
    // The standard-14 names and their Windows spellings become the Windows faces. Names are
    // matched whole against the pattern's entries (a substring such as "Roman" is no match).
    if (int index = StandardFontIndex(name)) name = StandardFont(index).Substitute;
    // A '+' that WithoutSubsetPrefix left in place, as in "abc+Name", cuts the name to what comes
    // before it.
    if (std::size_t plus = name.find('+'); plus != std::string::npos) name.resize(plus);
    static constexpr std::pair<std::string_view, std::string_view> kSuffixes[] = {
        {"-Bold", ",Bold"},           {"-Medium", ",Bold"},         {"-Italic", ",Italic"},
        {"-It", ",Italic"},           {"-Oblique", ",Italic"},      {"-BoldItalic", ",BoldItalic"},
        {"-BoldOblique", ",BoldItalic"},
    };
    // Once the name ends in one of these forms, every occurrence of that form is rewritten.
    // "-Medium" counts as bold, and "-It" and "-Oblique" count as italic.
    for (const auto& [from, to] : kSuffixes)
        if (EndsWith(name, from)) ReplaceAll(name, from, to);
    // "X-Bold-Bold" has just become "X,Bold,Bold". This collapses it so that the single strip
    // below removes the whole style.
    ReplaceAll(name, ",Bold,Bold", ",Bold");
    // All remaining hyphens are removed, so "Foo-Bar" can match a family whose bare form is
    // "FooBar".
    name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
    // At most one trailing style suffix is removed. ",BoldItalic" ends in neither ",Bold" nor
    // ",Italic", so only the last test removes it.
    if (EndsWith(name, ",Bold")) {
        choice.Bold = true;
        name.resize(name.size() - 5);
    }
    if (EndsWith(name, ",Italic")) {
        choice.Italic = true;
        name.resize(name.size() - 7);
    }
    if (EndsWith(name, ",BoldItalic")) {
        choice.Bold = choice.Italic = true;
        name.resize(name.size() - 11);
    }
    choice.Face = name;
    return choice;
}

TPDFSystemFontChoice MatchSystemFont(const std::string& fontName, std::int32_t flags,
                                     const std::vector<std::string>& families) {
    TPDFSystemFontChoice choice = NormaliseSystemFontName(fontName);
    const std::string name = choice.Face;
    // b: the family itself, or the family as listed followed by "Italic".
    auto sameFamily = [](const std::string& family, const std::string& wanted, TPDFSystemFontChoice& out) {
        // The bare comparison lets "Times New Roman" match the wanted name "TimesNewRoman". The
        // Italic form compares the family as listed, with its spaces kept.
        if (WithoutSpacesAndHyphens(family) == wanted || family == wanted) {
            out.Face = family;
            return true;
        }
        if (family + "Italic" == wanted) {
            out.Face = family;
            out.Italic = true;
            return true;
        }
        return false;
    };
    if (!name.empty()) {
        for (const std::string& family : families) {
            // A cheap pre-filter. A name whose first letter differs in case from the family's
            // never matches.
            if (family.empty() || family[0] != name[0]) continue;
            std::string bare = WithoutSpacesAndHyphens(family);
            // A separately listed family such as "Arial Bold" wins when bold was asked for,
            // because its bare form "ArialBold" equals name + "Bold".
            if ((choice.Bold && bare == name + "Bold") || (choice.Italic && bare == name + "Italic")) {
                choice.Face = family;
                return choice;
            }
            if (sameFamily(family, name, choice)) return choice;
        }
        // "FooRegular" with no family of that name is retried as "Foo". The size test keeps a bare
        // "Regular" from giving an empty base.
        if (EndsWith(name, "Regular") && name.size() > 7) {
            std::string base = name.substr(0, name.size() - 7);
            for (const std::string& family : families)
                if (!family.empty() && family[0] == base[0] && sameFamily(family, base, choice)) return choice;
        }
    }
    // Nothing installed by that name. A fixed-pitch font keeps a fixed-pitch face even when it
    // is also marked serif (a typewriter face drawn in Times would look wrong at every glyph).
    choice.Face = (flags & kFontFlagFixedPitch)  ? "Courier New"
                  : (flags & kFontFlagSerif)     ? "Times New Roman"
                                                 : "Arial";
    // Italic from the flags is applied only on this fallback path. A matched family keeps the
    // style taken from the name.
    if (flags & kFontFlagItalic) choice.Italic = true;
    return choice;
}

TPDFSystemFontChoice MatchSystemFont(const std::string& fontName, std::int32_t flags) {
    // Charset 1 gives an empty language and no CJK twins, and it has its own cache entry separate
    // from charset 0's "en" list.
    return MatchSystemFont(fontName, flags, InstalledFamilies(1));
}

// ------------------------------------------------------------------ CJK faces

std::string CJKFaceOfFont(const std::string& fontName, std::int32_t flags, const std::string& panose,
                          bool cidFontType2) {
    // The prefix tables see the name without its subset tag. The last CIDFontType2 fallback below
    // returns fontName as given, tag included.
    const std::string name = WithoutSubsetPrefix(fontName);
    // all(bits) is true only when every bit of bits is set in flags.
    auto all = [flags](std::int32_t bits) { return (flags & bits) == bits; };
    if (cidFontType2) {
        // Table order settles overlapping prefixes: the first table and entry that match win.
        for (const TCJKName& entry : kType2NamesBefore) {
            if (!StartsWith(name, entry.Prefix)) continue;
            if (entry.Face) return entry.Face;
            // For rows with no face: serif, symbolic and script all set give MS PMincho, and any
            // other combination gives MS PGothic.
            return all(kFontFlagSerif | kFontFlagSymbolic | kFontFlagScript) ? "MS PMincho" : "MS PGothic";
        }
        for (const TNativeName& entry : kNativeType2Names)
            if (StartsWith(name, entry.Native)) return entry.Face;
        for (const TCJKName& entry : kType2NamesAfter)
            if (StartsWith(name, entry.Prefix)) return entry.Face;
        for (const TNativeName& entry : kNativeChineseNames)
            if (StartsWith(name, entry.Native)) return entry.Face;
        for (const TCJKName& entry : kType2NamesLast)
            if (StartsWith(name, entry.Prefix)) return entry.Face;
    } else {
        for (const TCJKName& entry : kType0Names)
            if (StartsWith(name, entry.Prefix)) return entry.Face;
    }
    if (!panose.empty()) {
        // A descriptor's /Panose string is the 2-byte family class followed by the 10 PANOSE
        // bytes; the classification is read from the PANOSE bytes themselves.
        std::string_view p = panose;
        // A 12-byte string loses its 2 class bytes, so b0, b1 and b3 are PANOSE bytes 0, 1 and 3.
        // Other lengths are read from the start, and bytes past the end read as 0.
        if (p.size() == 12) p.remove_prefix(2);
        auto byte = [p](std::size_t i) { return i < p.size() ? static_cast<unsigned char>(p[i]) : 0u; };
        unsigned b0 = byte(0), b1 = byte(1), b3 = byte(3);
        // Any non-empty Panose decides the face here and ends in MS Mincho when none of the three
        // patterns holds, so the flag rules below run only without one.
        if (b0 == 2 && b1 == 11 && b3 == 9) return "MS PGothic";
        if (b0 == 2 && b1 == 11 && b3 == 0) return "MS Gothic";
        if (b0 == 2 && b1 == 2 && b3 == 9) return "MS PMincho";
        return "MS Mincho";
    }
    bool fixed = (flags & kFontFlagFixedPitch) != 0;
    if (cidFontType2) {
        // Fixed pitch: serif gives MS Mincho, symbolic without serif gives MS Gothic, and neither
        // gives MS Mincho.
        if (fixed) return (flags & kFontFlagSerif) ? "MS Mincho" : (flags & kFontFlagSymbolic) ? "MS Gothic" : "MS Mincho";
        if (all(kFontFlagSerif | kFontFlagSymbolic | kFontFlagScript)) return "MS PMincho";
        if (flags & kFontFlagSerif) return "MS PMincho";
        if (flags & kFontFlagSymbolic) return "MS PGothic";
        if (flags & kFontFlagScript) return "MS PMincho";
        // No deciding flag, so the font's own name becomes the face and SelectCJKFace looks it up
        // among installed families.
        return fontName.empty() ? "MS Mincho" : fontName;
    }
    // For CID fonts that are not CIDFontType2, fixed pitch maps serif or script to MS PMincho and
    // symbolic to MS PGothic.
    if (fixed)
        return (flags & kFontFlagSerif)      ? "MS PMincho"
               : (flags & kFontFlagSymbolic) ? "MS PGothic"
               : (flags & kFontFlagScript)   ? "MS PMincho"
                                             : "MS Mincho";
    // Otherwise it is Gothic only for symbolic fonts without serif, and Mincho for all others.
    return (flags & kFontFlagSymbolic) && !(flags & kFontFlagSerif) ? "MS Gothic" : "MS Mincho";
}

TPDFSystemFontChoice SelectCJKFace(int charset, const std::string& face, const std::string& fontName,
                                   std::int32_t flags) {
    TPDFSystemFontChoice choice;
    // The style comes only from a ",Bold"-type ending of fontName, and the first two returns below
    // keep it.
    StyleOfEnding(fontName, choice);
    const std::vector<std::string>& families = InstalledFamilies(charset);
    if (Installed(families, face)) {
        choice.Face = face;
        return choice;
    }
    // Native spellings are searched in the list for charset 1. StartsWith lets face carry text
    // after the Latin name, and the installed native name then becomes the face.
    const std::vector<std::string>& all = InstalledFamilies(1);
    for (const TNativeName& native : kNativeOfFace)
        if (StartsWith(face, native.Face) && Installed(all, native.Native)) {
            choice.Face = native.Native;
            return choice;
        }
    // Families exist for the language but neither form of face is installed. Latin matching of the
    // PDF name then decides, with its own style rules in place of the ending read above.
    if (!families.empty()) return MatchSystemFont(fontName, flags);
    // Nothing installed for the set: the face as asked, left to the machine's own matching.
    choice.Face = face;
    return choice;
}

// ------------------------------------------------------------------ the installed face

bool FindInstalledFace(const TPDFSystemFontChoice& choice, int charset, TPDFInstalledFace& face) {
    bool cjk = IsCJKCharset(charset);
    auto match = [&](const std::string& name) {
        std::vector<std::string> families{name};
        if (const TWindowsFace* windows = FindWindowsFace(name)) {
            std::vector<std::string> twins = TwinsOf(*windows, cjk ? charset : 0);
            families.insert(families.end(), twins.begin(), twins.end());
        }
        return MatchInstalledFace(families, choice.Bold, choice.Italic, cjk ? LanguageOfCharset(charset) : "", face);
    };
    if (!match(choice.Face)) return false;
    // A face that cannot write the font's language gives way to the set's own face, as the
    // system's font mapping puts the character set before the name.
    if (cjk && !Installed(InstalledFamilies(charset), face.Family)) return match(DefaultCJKFace(charset));
    return true;
}

// ------------------------------------------------------------------ the outline producer

TPDFSimpleTrueTypeRasterizer::TPDFSimpleTrueTypeRasterizer(std::unique_ptr<TPDFOutlineFace> face, TFaceKind kind,
                                                           bool numbersAreUnicode, int charset)
    : FFace(std::move(face)), FKind(kind), FNumbersAreUnicode(numbersAreUnicode), FCharset(charset) {}

void TPDFSimpleTrueTypeRasterizer::SetSyntheticStyle(bool bold, bool italic) {
    // These flags only switch on GlyphShape's synthetic emboldening and shear.
    // CreateSubstituteProducer sets each one only when the installed face lacks that style.
    FBold = bold;
    FItalic = italic;
}

unsigned TPDFSimpleTrueTypeRasterizer::GlyphOfKey(const std::string& key) {
    // Glyph 0 means no glyph throughout.
    if (key.empty()) return 0;
    TPDFOutlineFace& face = *FFace;
    std::uint32_t v = 0;
    auto byName = [&face](std::string_view name) { return face.GlyphOfName(std::string(name)); };
    if (StartsWith(key, "U+")) {
        // Bad hex, such as "U+" or "U+12G", gives no glyph.
        if (!ParseHex(std::string_view(key).substr(2), v)) return 0;
        // The symbol faces' Unicode subtables list their own codes: their names come first.
        if (FKind == TFaceKind::Dingbats)
            if (unsigned g = byName(DingbatsGlyphOfUnicode(v))) return g;
        if (FKind == TFaceKind::Symbol)
            if (unsigned g = byName(SymbolGlyphOfUnicode(v))) return g;
        // After the face's own Unicode map come the Latin glyph's name and finally the Symbol
        // font's name, for faces whose Unicode map lacks the value.
        if (unsigned g = face.GlyphOfUnicode(v)) return g;
        if (const TPDFLatinGlyph* latin = LatinGlyphOfUnicode(v))
            if (unsigned g = byName(latin->Name)) return g;
        return byName(SymbolGlyphOfUnicode(v));
    }
    // The name is looked up as written, with no Unicode fallback.
    if (StartsWith(key, "PS:")) return byName(std::string_view(key).substr(3));
    bool gid = StartsWith(key, "GID:"), cid = StartsWith(key, "CID:");
    if (gid || cid) {
        if (!ParseDecimal(std::string_view(key).substr(4), v)) v = 0;
        // CID substitutes read both GID and CID numbers as Unicode: "CID:20013" is looked up as
        // U+4E2D.
        if (FNumbersAreUnicode) return v > 0 ? face.GlyphOfUnicode(v) : 0;
        // Symbolic fonts read CID numbers as one-byte codes; 256 and above give no glyph.
        if (cid && FSymbolic) return v <= 255 ? face.GlyphOfSymbolCode(static_cast<std::uint8_t>(v)) : 0;
        // A GID is used directly as the glyph index when it is below the face's glyph count.
        if (gid) return v < static_cast<std::uint32_t>(face.GlyphCount()) ? v : 0;
        return 0; // character codes name glyphs of symbolic fonts only
    }
    if (key == ".notdef") return 0;
    if (unsigned g = byName(key)) return g;
    // Names the face lacks go through the glyph lists and the uni/u forms, so "uni0041" finds the
    // face's U+0041 glyph.
    if (std::uint32_t u = UnicodeOfGlyphName(key))
        if (unsigned g = face.GlyphOfUnicode(u)) return g;
    if (FKind == TFaceKind::Text) return 0;
    // A text font's name on a symbol face: its code, read through the face's own encoding.
    int code = StandardCodeOfName(key);
    if (code < 0) return 0;
    const TPDFGlyphNames& own =
        EncodingGlyphNames(FKind == TFaceKind::Symbol ? TPDFBaseEncoding::Symbol : TPDFBaseEncoding::ZapfDingbats);
    if (unsigned g = byName(own[static_cast<std::size_t>(code)])) return g;
    if (unsigned g = face.GlyphOfBuiltInCode(static_cast<std::uint8_t>(code))) return g;
    return face.GlyphOfSymbolCode(static_cast<std::uint8_t>(code));
}

TPDFOutlineFace* TPDFSimpleTrueTypeRasterizer::FallbackFace() {
    // Tried only once: the flag is set before the lookup, so a missing CJK face is not searched
    // again for later glyphs.
    if (!FFallbackOpened) {
        FFallbackOpened = true;
        TPDFSystemFontChoice choice{DefaultCJKFace(FCharset), false, false};
        TPDFInstalledFace installed;
        // A charset that is not CJK looks for DefaultCJKFace's MS Gothic in the Japanese set
        // (128).
        if (FindInstalledFace(choice, IsCJKCharset(FCharset) ? FCharset : 128, installed))
            FFallback = TPDFOutlineFace::Open(InstalledFontFileData(installed.File), installed.Index);
    }
    return FFallback.get();
}

const TPDFGenericShape* TPDFSimpleTrueTypeRasterizer::GlyphShape(const std::string& glyphKey) {
    // Empty shapes are stored as well, so a missing glyph is resolved only once per key while the
    // cache has room.
    if (const TPDFGenericShape* cached = FShapes.Find(glyphKey)) return cached;
    TPDFGenericShape shape;
    TPDFOutlineFace* face = FFace.get();
    unsigned glyph = GlyphOfKey(glyphKey);
    std::uint32_t u = 0;
    // A character the face lacks comes from the CJK face linked to it, as the system's font
    // linking supplies it.
    if (!glyph && FNumbersAreUnicode && (StartsWith(glyphKey, "GID:") || StartsWith(glyphKey, "CID:")) &&
        ParseDecimal(std::string_view(glyphKey).substr(4), u) && u >= 0x2E80)
        if ((face = FallbackFace())) glyph = face->GlyphOfUnicode(u);
    if (glyph) {
        // The outline is scaled to the 1000-unit em: 2048 units per em gives 0.48828125. Synthetic
        // bold passes 3% of the em (61.44 units in that case), and synthetic italic a 0.2 shear.
        double units = face->UnitsPerEm();
        TShapeSink sink(shape, FItalic ? 0.2 : 0.0);
        // A failed outline discards any partial commands, so the cached shape is empty rather than
        // half drawn.
        if (!face->Outline(glyph, 1000.0 / units, FBold ? units * 0.03 : 0.0, sink)) shape = TPDFGenericShape();
    }
    return FShapes.Store(glyphKey, std::move(shape));
}

bool TPDFSimpleTrueTypeRasterizer::DrawGlyph(double originX, double originY, const std::string& glyphKey,
                                             const TPDFMatrix& glyphMatrix, TPDFGenericCanvas& canvas) {
    // False only for a face with no glyphs. Every other key draws, a missing glyph as an empty
    // shape, and GlyphShape cannot return null here because Store returns a pointer in both of its
    // cases.
    if (FFace->GlyphCount() < 1) return false;
    DrawGlyphShape(canvas, *GlyphShape(glyphKey), originX, originY, glyphMatrix);
    return true;
}

bool TPDFSimpleTrueTypeRasterizer::AdvanceOfGlyphName(const std::string& name, double& width) const {
    if (name.empty() || name == ".notdef") return false;
    unsigned glyph = FFace->GlyphOfName(name);
    double advance = 0;
    // Glyph 0 counts as unknown, so no advance is reported for a name the face does not list.
    if (!glyph || !FFace->Advance(glyph, advance)) return false;
    // For example, an advance of 512 on a 1024-unit em gives 500.
    width = advance * 1000.0 / FFace->UnitsPerEm();
    return true;
}

// ------------------------------------------------------------------ the producer for a request

TPDFSubstituteFace SubstituteFaceOf(const TPDFSubstituteRequest& request) {
    TPDFSubstituteFace result;
    // Only the CID branch without Adobe-Identity sets a charset. Every other path leaves it at 0,
    // so FindInstalledFace treats the font as Latin.
    bool cid = request.Subtype == "CIDFontType0" || request.Subtype == "CIDFontType2";
    int& charset = result.Charset;
    TPDFSystemFontChoice& choice = result.Choice;
    if (cid && request.AdobeIdentity) {
        // Adobe-Identity: the font's own name is the face, looked up in charset 0's families.
        choice = SelectCJKFace(0, request.FontName, request.FontName, request.Flags);
    } else if (cid) {
        charset = request.Charset;
        std::string face = CJKFaceOfFont(request.FontName, request.Flags, request.Panose,
                                         request.Subtype == "CIDFontType2");
        // MS-Mincho CIDFontType2 fonts are resolved in the Japanese set (128), whatever charset
        // the request carried.
        if (request.Subtype == "CIDFontType2" && StartsWith(WithoutSubsetPrefix(request.FontName), "MS-Mincho"))
            charset = 128;
        choice = SelectCJKFace(charset, face, request.FontName, request.Flags);
    } else if (request.StandardIndex >= 1 && request.StandardIndex <= 12) {
        // The standard faces draw with their URW clones, whose metrics are the standard ones.
        static constexpr TStandardFace kStandardFaces[12] = {
            {"Courier", false, false},   {"Courier", true, false},   {"Courier", true, true},
            {"Courier", false, true},    {"Helvetica", false, false}, {"Helvetica", true, false},
            {"Helvetica", true, true},   {"Helvetica", false, true},  {"Times", false, false},
            {"Times", true, false},      {"Times", false, true},      {"Times", true, true},
        };
        // Rows 1-4 are Courier, 5-8 Helvetica and 9-12 Times, each with its own style order; index
        // 7, for example, is Helvetica bold italic.
        const TStandardFace& standard = kStandardFaces[request.StandardIndex - 1];
        choice.Face = standard.Face;
        choice.Bold = standard.Bold;
        choice.Italic = standard.Italic;
    } else if (request.StandardIndex == 13) {
        choice.Face = "Symbol";
    } else if (request.StandardIndex == 14 || request.SymbolFace) {
        // Dingbats need a dingbats face: the Symbol face has none of their glyphs.
        choice.Face = "ZapfDingbats";
    } else {
        choice = MatchSystemFont(request.FontName, request.Flags);
    }
    // Found is false when no installed file matches; CreateSubstituteProducer then returns
    // nullptr.
    result.Found = FindInstalledFace(choice, charset, result.Installed);
    return result;
}

std::unique_ptr<TPDFFontRasterizer> CreateSubstituteProducer(const TPDFSubstituteRequest& request) {
    bool cid = request.Subtype == "CIDFontType0" || request.Subtype == "CIDFontType2";
    TPDFSubstituteFace substitute = SubstituteFaceOf(request);
    const TPDFSystemFontChoice& choice = substitute.Choice;
    const TPDFInstalledFace& installed = substitute.Installed;
    if (!substitute.Found) return nullptr;
    // The kind follows the chosen face name, not the installed family.
    auto kind = choice.Face == "Symbol"         ? TPDFSimpleTrueTypeRasterizer::TFaceKind::Symbol
                : choice.Face == "ZapfDingbats" ? TPDFSimpleTrueTypeRasterizer::TFaceKind::Dingbats
                                                : TPDFSimpleTrueTypeRasterizer::TFaceKind::Text;
    std::shared_ptr<const std::string> data = InstalledFontFileData(installed.File);
    if (!data) return nullptr;
    // Latin text faces go to the parsed-program producers when those read the file; the
    // outline service draws the rest (collections, symbol faces, CJK faces, direct fonts).
    bool single = installed.Index == 0 && data->compare(0, 4, "ttcf") != 0;
    if (!cid && !request.DirectFonts && kind == TPDFSimpleTrueTypeRasterizer::TFaceKind::Text && single) {
        std::unique_ptr<TPDFFontRasterizer> parsed;
        // installed.Format picks the parsed producer. Any other format, or a producer that returns
        // nullptr, falls through to the outline face.
        if (installed.Format == "TrueType")
            parsed = CreateTrueTypeProducer(*data);
        else if (installed.Format == "CFF")
            parsed = CreateType1Producer(TPDFFontProgram::OpenTypeCFF, *data, 0, 0, 0);
        else if (installed.Format == "Type 1")
            parsed = CreateType1Producer(TPDFFontProgram::Type1, *data, 0, 0, 0);
        if (parsed) return parsed;
    }
    std::unique_ptr<TPDFOutlineFace> face = TPDFOutlineFace::Open(std::move(data), installed.Index);
    if (!face) return nullptr;
    // cid becomes numbersAreUnicode, so CID substitutes read their GID and CID keys as Unicode.
    auto producer = std::make_unique<TPDFSimpleTrueTypeRasterizer>(std::move(face), kind, cid, substitute.Charset);
    // Style is synthesised only where the installed face lacks it: asking for bold on a bold face
    // adds no emboldening.
    producer->SetSyntheticStyle(choice.Bold && !installed.Bold, choice.Italic && !installed.Italic);
    return producer;
}

} // namespace corvane
