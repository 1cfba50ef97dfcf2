/*
 * Parses CMap text into a TVarnelPDFLibraryCMap that maps character codes either to CIDs or to
 * UTF-16 units, and finds predefined CMaps, CID-to-Unicode tables and character collections in
 * embedded resources. The parser reads tokens, recognises begin/end sections and feeds entries to
 * the Add* methods, which share one cap on the number of ranges. It then calls Finish, which
 * builds the two range indexes that Lookup and CIDOf search, so Finish must run after the last
 * Add* call and before any lookup. Each table loader fills its per-code-page cache once, guarded
 * by std::call_once.
 */
#include "fonts/VarnelPDFLibraryCMap.h"

#include "objects/VarnelPDFLibraryExtra.h"
#include "resources/VarnelPDFLibraryResources.h"

#include <algorithm>
#include <mutex>
#include <queue>
#include <utility>

namespace corvane {

// ------------------------------------------------------------------ range index

void TPDFRangeIndex::Build(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges,
                           bool lastWins) {
    // Sweeps over range boundaries to produce sorted, non-overlapping segments, each owned by one
    // input range index. Example with lastWins true and ranges [10,20] and [15,30]: the events are
    // 10 start0, 15 start1, 21 end0 and 31 end1. This gives 10..14 owned by 0, then 15..20 owned
    // by 1, and 21..30 owned by 1, which merges with the previous segment into 15..30.
    FSegments.clear();
    // Sweep over the range ends; the active range with the best rank owns each stretch.
    struct TEvent {
        std::uint64_t At;
        std::uint32_t Range;
        bool Start;
    };
    std::vector<TEvent> events;
    events.reserve(ranges.size() * 2);
    for (std::uint32_t i = 0; i < ranges.size(); ++i) {
        // Reversed ranges (first > second) produce no events and so own nothing.
        if (ranges[i].first > ranges[i].second) continue;
        events.push_back({ranges[i].first, i, true});
        // The end event sits one past the range, held in 64 bits so a range ending at 0xFFFFFFFF
        // does not wrap to 0.
        events.push_back({std::uint64_t(ranges[i].second) + 1, i, false});
    }
    // Only the position is compared because every event at one position is applied as a batch
    // before a segment is emitted.
    std::sort(events.begin(), events.end(), [](const TEvent& a, const TEvent& b) { return a.At < b.At; });
    // With lastWins the highest range index comes to the top, so a later range overrides an
    // earlier one; otherwise the lowest index wins.
    auto rank = [lastWins](std::uint32_t a, std::uint32_t b) { return lastWins ? a < b : a > b; };
    std::priority_queue<std::uint32_t, std::vector<std::uint32_t>, decltype(rank)> active(rank);
    // Ended ranges are removed lazily: a range is popped only once it reaches the top and is
    // marked ended.
    std::vector<bool> ended(ranges.size(), false);
    std::size_t i = 0;
    while (i < events.size()) {
        std::uint64_t at = events[i].At;
        for (; i < events.size() && events[i].At == at; ++i) {
            if (events[i].Start)
                active.push(events[i].Range);
            else
                ended[events[i].Range] = true;
        }
        while (!active.empty() && ended[active.top()]) active.pop();
        // A position of 2^32 can only come from an end event, so no 32-bit stretch starts there.
        if (active.empty() || i == events.size() || at > 0xFFFFFFFFu) continue;
        std::uint64_t next = events[i].At; // the stretch runs up to the next event
        std::uint32_t owner = active.top();
        auto low = static_cast<std::uint32_t>(at);
        auto high = static_cast<std::uint32_t>(next - 1);
        // A stretch that continues the previous segment with the same owner extends it instead of
        // adding a new segment.
        if (!FSegments.empty() && FSegments.back().Owner == owner && FSegments.back().High + 1 == low)
            FSegments.back().High = high;
        else
            FSegments.push_back({low, high, owner});
    }
}

// Returns the owning range index, or -1 when the code lies before the first segment or in a gap.
// The 64-bit return keeps -1 apart from every 32-bit owner.
std::int64_t TPDFRangeIndex::Find(std::uint32_t code) const {
    // This finds the first segment whose Low is above the code, so the one before it is the last
    // segment that starts at or below the code.
    auto it = std::upper_bound(FSegments.begin(), FSegments.end(), code,
                               [](std::uint32_t c, const TSegment& s) { return c < s.Low; });
    if (it == FSegments.begin()) return -1;
    --it;
    return code <= it->High ? std::int64_t(it->Owner) : -1;
}

// ------------------------------------------------------------------ CMap

bool TVarnelPDFLibraryCMap::RoomForRange() {
    // Codespace, CID and bf entries count against one shared limit. Once the limit is reached,
    // Truncated is set and every later Add* call drops its entry.
    std::size_t held = CodespaceRanges.size() + CIDRanges.size() + BFRanges.size();
    if (held < PDFLimits().MaxCMapRanges) return true;
    Truncated = true;
    return false;
}

void TVarnelPDFLibraryCMap::AddCodespaceRange(std::uint32_t low, std::uint32_t high, int bytes) {
    if (RoomForRange()) CodespaceRanges.push_back({low, high, bytes});
}

void TVarnelPDFLibraryCMap::AddCIDRange(std::uint32_t low, std::uint32_t high, std::uint16_t cid) {
    if (!RoomForRange()) return;
    CIDRanges.push_back({low, high, cid});
    // CIDCount and BFCount feed the CMapType inference in MapsCIDs.
    ++CIDCount;
}

void TVarnelPDFLibraryCMap::AddBFRange(std::uint32_t low, std::uint32_t high,
                                       const std::array<std::uint16_t, 4>& units) {
    if (!RoomForRange()) return;
    BFRanges.push_back({low, high, units});
    ++BFCount;
}

void TVarnelPDFLibraryCMap::SetIdentity() {
    Identity = true;
}

// The indexes hold positions in CIDRanges and BFRanges, so those lists must not change after this
// call or the segment owners point at the wrong entries.
void TVarnelPDFLibraryCMap::Finish() {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
    spans.reserve(CIDRanges.size());
    for (const auto& r : CIDRanges) spans.emplace_back(r.Low, r.High);
    FCIDIndex.Build(spans);
    spans.clear();
    spans.reserve(BFRanges.size());
    for (const auto& r : BFRanges) spans.emplace_back(r.Low, r.High);
    FBFIndex.Build(spans);
}

bool TVarnelPDFLibraryCMap::MapsCIDs() const {
    // An embedded CMap without /CMapType that holds CID entries is an encoding CMap.
    return CMapType == kTypeCID || (CMapType == kTypeUnset && CIDCount > 0 && BFCount == 0);
}

// Fills units and returns how many are meaningful, or -1 when the code is unmapped. In the CID
// path, range <0100>..<01FF> starting at CID 500 maps code 0x0105 to 505; the sum is truncated to
// 16 bits.
int TVarnelPDFLibraryCMap::Lookup(std::uint32_t code, std::array<std::uint16_t, 4>& units) const {
    units = {0, 0, 0, 0};
    if (Identity) {
        units[0] = static_cast<std::uint16_t>(code);
        return 1;
    }
    // A CID-type CMap with no CID entries falls through to the bf index.
    if (MapsCIDs() && !CIDRanges.empty()) {
        std::int64_t r = FCIDIndex.Find(code);
        if (r < 0) return -1;
        const auto& range = CIDRanges[static_cast<std::size_t>(r)];
        units[0] = static_cast<std::uint16_t>(range.FirstCID + (code - range.Low));
        return 1;
    }
    std::int64_t r = FBFIndex.Find(code);
    if (r < 0) return -1;
    const auto& range = BFRanges[static_cast<std::size_t>(r)];
    // last is the position of the last nonzero unit of the range's first destination; a
    // destination that is all zero is treated as unmapped.
    int last = -1;
    for (int j = 0; j < 4; ++j) {
        if (range.Units[j] == 0) continue;
        units[j] = range.Units[j];
        last = j;
    }
    if (last < 0) return -1;
    // Shifts the destination by the code's distance from the range start. For example, range
    // <20>..<22> to <0041> gives code 0x22 a delta of 2, so the result is 0x0043 with one unit.
    OffsetUnicodeUnits(units.data(), static_cast<std::size_t>(last + 1), code - range.Low);
    for (int j = 0; j <= last; ++j)
        if (range.Units[j] == 0) units[j] = 0; // an unset unit stays unset
    return last + 1;
}

// Adds delta to every unit. A valid surrogate pair is shifted as one code point while the result
// stays at or below 0x10FFFF: D83D DE00 (U+1F600) plus 1 gives D83D DE01. Any other unit has delta
// added with 16-bit wraparound.
void OffsetUnicodeUnits(std::uint16_t* units, std::size_t count, std::uint32_t delta) {
    for (std::size_t j = 0; j < count; ++j) {
        const std::uint16_t u = units[j];
        if (u >= 0xD800 && u <= 0xDBFF && j + 1 < count && units[j + 1] >= 0xDC00 && units[j + 1] <= 0xDFFF) {
            const std::uint64_t c =
                0x10000 + ((static_cast<std::uint64_t>(u) - 0xD800) << 10) + (units[j + 1] - 0xDC00) + delta;
            if (c <= 0x10FFFF) {
                units[j] = static_cast<std::uint16_t>(0xD800 + ((c - 0x10000) >> 10));
                units[j + 1] = static_cast<std::uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
                ++j;
                continue;
            }
        }
        units[j] = static_cast<std::uint16_t>(u + delta);
    }
}

std::int32_t TVarnelPDFLibraryCMap::CIDOf(std::uint32_t code) const {
    std::array<std::uint16_t, 4> units;
    int n = Lookup(code, units);
    // An identity CMap answers the code itself (its result is the code, which may be 0).
    if (Identity) return static_cast<std::int32_t>(code & 0xFFFF);
    // For a bf map the first UTF-16 unit is returned as the CID.
    return n > 0 ? units[0] : -1;
}

// ------------------------------------------------------------------ parser

namespace {

// NUL, tab, LF, FF, CR and space separate tokens.
bool IsCMapWhite(unsigned char c) {
    return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}
// '/', '<' and '(' do not end a bare token, so a name runs on until whitespace, '%' or a bracket.
bool IsCMapDelimiter(unsigned char c) {
    return IsCMapWhite(c) || c == '%' || c == '[' || c == ']';
}

class TTokens {
public:
    explicit TTokens(std::string_view text) : FText(text) {}
    // The next token, or empty at the end.
    std::string_view Next() {
        for (;;) {
            while (FPos < FText.size() && IsCMapWhite(static_cast<unsigned char>(FText[FPos]))) ++FPos;
            if (FPos >= FText.size()) return {};
            char c = FText[FPos];
            std::size_t start = FPos;
            if (c == '%') {
                while (FPos < FText.size() && FText[FPos] != '\n' && FText[FPos] != '\r') ++FPos;
                continue; // comments are ignored
            }
            if (c == '[' || c == ']') {
                ++FPos;
                return FText.substr(start, 1);
            }
            if (c == '<') {
                std::size_t from = FPos + 1;
                if (from < FText.size() && FText[from] == '<') ++from;
                std::size_t end = FText.find('>', from);
                FPos = end == std::string_view::npos ? FText.size() : end + 1;
                return FText.substr(start, FPos - start);
            }
            while (FPos < FText.size() && !IsCMapDelimiter(static_cast<unsigned char>(FText[FPos]))) ++FPos;
            return FText.substr(start, FPos - start);
        }
    }
    bool AtEnd() const { return FPos >= FText.size(); }

private:
    std::string_view FText;
    std::size_t FPos = 0;
};

// Digits is the count of hex or decimal digits. HexDigits views the digits between the angle
// brackets and is set only for valid hex tokens.
struct TValue {
    bool Valid = false;
    bool Hex = false;
    std::uint32_t Number = 0;
    std::size_t Digits = 0;
    std::string_view HexDigits;
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// For example, "<0a1F>" gives Number 0x0A1F with Digits 4, and "65" gives 65 with Digits 2.
// Anything else, such as a name, comes back with Valid false.
TValue ValueOf(std::string_view token) {
    TValue v;
    if (token.size() >= 2 && token.front() == '<' && token.back() == '>') {
        std::string_view digits = token.substr(1, token.size() - 2);
        v.Hex = true;
        std::uint32_t n = 0;
        for (char c : digits) {
            int d = HexDigit(c);
            if (d < 0) return v;
            n = (n << 4) | static_cast<std::uint32_t>(d); // keeps the low 32 bits
        }
        // "<>" stays invalid while Hex is still set.
        if (digits.empty()) return v;
        v.Valid = true;
        v.Number = n;
        v.Digits = digits.size();
        v.HexDigits = digits;
        return v;
    }
    // At most ten decimal digits are read, and the value must fit in 32 bits.
    if (token.empty() || token.size() > 10) return v;
    std::uint64_t n = 0;
    for (char c : token) {
        if (c < '0' || c > '9') return v;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (n > 0xFFFFFFFFu) return v;
    v.Valid = true;
    v.Number = static_cast<std::uint32_t>(n);
    v.Digits = token.size();
    return v;
}

// Destination units of a bf entry: hex split into groups of 4 digits (the first four kept),
// a decimal number as one unit. False when the token is invalid.
bool UnitsOf(const TValue& v, std::array<std::uint16_t, 4>& units) {
    units = {0, 0, 0, 0};
    if (!v.Valid) return false;
    if (!v.Hex) {
        units[0] = static_cast<std::uint16_t>(v.Number);
        return true;
    }
    // Only whole groups of four digits are read, so "<00410042>" gives 0x0041 and 0x0042. "<41>"
    // yields no group and all-zero units, which still returns true; Lookup later treats such an
    // entry as unmapped.
    for (std::size_t g = 0; g < 4 && (g + 1) * 4 <= v.HexDigits.size(); ++g) {
        std::uint16_t u = 0;
        for (std::size_t k = 0; k < 4; ++k)
            u = static_cast<std::uint16_t>((u << 4) | HexDigit(v.HexDigits[g * 4 + k]));
        units[g] = u;
    }
    return true;
}

enum class TSection { None, Codespace, BFChar, BFRange, CIDChar, CIDRange };

} // namespace

// A fresh map is built from each text; Finish is applied before it is returned.
TVarnelPDFLibraryCMap TVarnelPDFLibraryCMapParser::Parse(std::string_view text) {
    TVarnelPDFLibraryCMap cmap;
    TTokens tokens(text);
    // Only last[0], the token just before the current one, is read here.
    std::array<std::string_view, 10> last{}; // most recent first
    auto remember = [&last](std::string_view t) {
        for (std::size_t i = last.size() - 1; i > 0; --i) last[i] = last[i - 1];
        last[0] = t;
    };
    bool begun = false;
    auto noteSource = [&cmap](const TValue& v) {
        // Any 2-hex-digit source code marks the map as single-byte.
        if (v.Hex && v.Digits == 2) cmap.SingleByte = true;
    };
    for (;;) {
        std::string_view t = tokens.Next();
        if (t.empty()) break;
        if (t == "endcmap") break;
        // Sections are parsed only after begincmap; before it, their keywords are just remembered.
        if (t == "begincmap") begun = true;
        // The operand before usecmap is the parent CMap's name, stored without its leading '/'.
        if (t == "usecmap" && !last[0].empty()) {
            std::string_view name = last[0];
            if (name.front() == '/') name.remove_prefix(1);
            cmap.UseCMapName = std::string(name);
        }
        // The value after /CMapType sets the type: 0 or 1 means CID, 2 means bf, and any other
        // value leaves it unchanged.
        if (last[0] == "/CMapType") {
            TValue v = ValueOf(t);
            if (v.Valid && !v.Hex) {
                if (v.Number == 0 || v.Number == 1) cmap.CMapType = TVarnelPDFLibraryCMap::kTypeCID;
                if (v.Number == 2) cmap.CMapType = TVarnelPDFLibraryCMap::kTypeBF;
            }
        }
        TSection section = TSection::None;
        std::string_view endKeyword;
        if (t == "begincodespacerange") section = TSection::Codespace, endKeyword = "endcodespacerange";
        if (t == "beginbfchar") section = TSection::BFChar, endKeyword = "endbfchar";
        if (t == "beginbfrange") section = TSection::BFRange, endKeyword = "endbfrange";
        if (t == "begincidchar") section = TSection::CIDChar, endKeyword = "endcidchar";
        if (t == "begincidrange") section = TSection::CIDRange, endKeyword = "endcidrange";
        if (section == TSection::None || !begun) {
            remember(t);
            continue;
        }
        // The entry count is the token before the begin keyword, as in "3 beginbfchar". A missing
        // or hex count means reading continues until the end keyword. Entries beyond a given count
        // are not parsed as entries; the outer loop passes over them as ordinary tokens.
        TValue countValue = ValueOf(last[0]);
        std::uint64_t count = countValue.Valid && !countValue.Hex ? countValue.Number : UINT64_MAX;
        remember(t);
        // Range entries take three tokens (low, high, destination); char entries take two.
        int groupSize = section == TSection::BFRange || section == TSection::CIDRange ? 3 : 2;
        bool ended = false;
        for (std::uint64_t entry = 0; entry < count && !ended; ++entry) {
            std::array<std::string_view, 3> group{};
            for (int k = 0; k < groupSize; ++k) {
                group[k] = tokens.Next();
                if (group[k].empty() || group[k] == endKeyword) {
                    ended = true;
                    break;
                }
                remember(group[k]);
            }
            if (ended) break;
            TValue lo = ValueOf(group[0]);
            if (section == TSection::Codespace) {
                TValue hi = ValueOf(group[1]);
                if (lo.Valid && hi.Valid)
                    cmap.AddCodespaceRange(lo.Number, hi.Number, static_cast<int>((lo.Digits + 1) / 2));
                continue;
            }
            if (section == TSection::BFChar || section == TSection::CIDChar) {
                TValue dest = ValueOf(group[1]);
                if (!lo.Valid || !dest.Valid) continue;
                noteSource(lo);
                if (section == TSection::CIDChar) {
                    // A single code is stored as a one-code range. A decimal CID above 0xFFFF
                    // keeps only its low 16 bits.
                    cmap.AddCIDRange(lo.Number, lo.Number, static_cast<std::uint16_t>(dest.Number));
                } else {
                    std::array<std::uint16_t, 4> units;
                    UnitsOf(dest, units);
                    cmap.AddBFRange(lo.Number, lo.Number, units);
                }
                continue;
            }
            TValue hi = ValueOf(group[1]);
            // Array destinations are read up to "]" even when unusable, so their tokens are never
            // taken as entries.
            if (group[2] == "[") {
                // One destination per code, up to "]"; a CID range with an array is skipped.
                bool usable = section == TSection::BFRange && lo.Valid && hi.Valid &&
                              lo.Digits == hi.Digits && lo.Number <= hi.Number;
                if (usable) noteSource(lo);
                // The code is held in 64 bits so stepping past hi near 0xFFFFFFFF does not wrap
                // back to 0.
                std::uint64_t code = lo.Number;
                for (;;) {
                    std::string_view d = tokens.Next();
                    if (d.empty() || d == "]") break;
                    if (d == endKeyword) {
                        ended = true;
                        break;
                    }
                    // Elements past hi are read and dropped.
                    if (!usable || code > hi.Number) continue;
                    std::array<std::uint16_t, 4> units;
                    if (UnitsOf(ValueOf(d), units))
                        cmap.AddBFRange(static_cast<std::uint32_t>(code), static_cast<std::uint32_t>(code),
                                        units);
                    // An invalid element adds nothing but still uses up its code, so later
                    // elements stay aligned with their codes.
                    ++code;
                }
                continue;
            }
            TValue dest = ValueOf(group[2]);
            // Bounds with different digit counts are skipped. A low above high is stored, but the
            // index build ignores it.
            if (!lo.Valid || !hi.Valid || !dest.Valid || lo.Digits != hi.Digits) continue;
            noteSource(lo);
            if (section == TSection::CIDRange) {
                cmap.AddCIDRange(lo.Number, hi.Number, static_cast<std::uint16_t>(dest.Number));
            } else {
                std::array<std::uint16_t, 4> units;
                UnitsOf(dest, units);
                cmap.AddBFRange(lo.Number, hi.Number, units);
            }
        }
    }
    cmap.Finish();
    return cmap;
}

// ------------------------------------------------------------------ predefined CMaps

const std::vector<std::string>& PredefinedCMapNames() {
    // Built once on first use from the resource names under "cmap/", with the prefix removed.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const std::string& n : EmbeddedResourceNames())
            if (n.rfind("cmap/", 0) == 0) out.push_back(n.substr(5));
        return out;
    }();
    return names;
}

bool IsPredefinedCMapName(std::string_view name) {
    if (name.empty()) return false;
    // An empty name returns early instead of probing the bare "cmap/" prefix.
    return HasEmbeddedResource("cmap/" + std::string(name));
}

std::string PredefinedCMapText(std::string_view name) {
    if (name.empty()) return {};
    return LoadEmbeddedResource("cmap/" + std::string(name));
}

// ------------------------------------------------------------------ CID -> Unicode

const std::vector<std::uint16_t>& CIDToUnicodeTable(int codePage) {
    // One once_flag and table per code page, each loaded on first request. A code page not in the
    // list uses slot 0, the 932 table.
    static std::once_flag once[4];
    static std::vector<std::uint16_t> tables[4];
    static const int pages[4] = {932, 936, 949, 950};
    int slot = 0;
    for (int i = 0; i < 4; ++i)
        if (pages[i] == codePage) slot = i;
    std::call_once(once[slot], [slot] {
        std::string bytes = LoadEmbeddedResource("cid2uni/" + std::to_string(pages[slot]));
        std::vector<std::uint16_t>& t = tables[slot];
        // The resource holds little-endian 16-bit values indexed by CID; a trailing odd byte is
        // ignored.
        t.resize(bytes.size() / 2);
        for (std::size_t i = 0; i < t.size(); ++i)
            t[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                              (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    });
    return tables[slot];
}

std::uint16_t UnicodeOfCID(const std::vector<std::uint16_t>& table, std::uint32_t cid) {
    // A CID past the end of the table yields 0.
    return cid < table.size() ? table[cid] : 0;
}

// Each 8-byte record is a CID followed by a code point, both little-endian 32-bit. The binary
// search relies on the records being in ascending CID order, and 0 means no entry.
std::uint32_t AstralUnicodeOfCID(int codePage, std::uint32_t cid) {
    static std::once_flag once[4];
    static std::vector<std::pair<std::uint32_t, std::uint32_t>> lists[4];
    static const int pages[4] = {932, 936, 949, 950};
    int slot = 0;
    for (int i = 0; i < 4; ++i)
        if (pages[i] == codePage) slot = i;
    std::call_once(once[slot], [slot] {
        const std::string bytes = LoadEmbeddedResource("cid2astral/" + std::to_string(pages[slot]));
        auto number = [&bytes](std::size_t at) {
            std::uint32_t v = 0;
            for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(k)]);
            return v;
        };
        for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) lists[slot].emplace_back(number(at), number(at + 4));
    });
    const auto& list = lists[slot];
    auto it = std::lower_bound(list.begin(), list.end(), std::make_pair(cid, std::uint32_t{0}));
    return it != list.end() && it->first == cid ? it->second : 0;
}

// Matches the CMap name first and falls back to the CIDSystemInfo prefix only for Identity- names.
// For example, "UniJIS-UCS2-H" contains "JIS" and resolves to 932, while "Identity-H" with
// "Adobe-GB1-5" resolves to 936.
TPDFCharacterCollection CharacterCollection(std::string_view cmapName, std::string_view cidSystemInfo) {
    auto contains = [cmapName](std::string_view s) { return cmapName.find(s) != std::string_view::npos; };
    auto collection = [](int charset, int codePage) {
        return TPDFCharacterCollection{charset, codePage, &CIDToUnicodeTable(codePage)};
    };
    static constexpr std::string_view kJapanese =
        "*H*V*78-H*78-V*EUC-H*EUC-V*78-EUC-H*78-EUC-V*Ext-H*Ext-V*NWP-H*NWP-V*Add-H*Add-V*Hankaku*Hiragana*"
        "Katakana*Roman*WP-Symbol*";
    // Wrapping the name in '*' makes it match only a whole list entry, so "H" matches "*H*" but
    // "EUC" matches nothing.
    std::string starred = "*" + std::string(cmapName) + "*";
    if (contains("JIS") || contains("RKSJ") ||
        (!cmapName.empty() && kJapanese.find(starred) != std::string_view::npos))
        return collection(128, 932);
    if (contains("GB")) return collection(134, 936);
    if (contains("KSC") || contains("UniKS")) return collection(129, 949);
    if (contains("B5") || contains("CNS")) return collection(136, 950);
    if (cmapName.rfind("Identity-", 0) == 0) {
        if (cidSystemInfo.rfind("Adobe-Japan1-", 0) == 0) return collection(128, 932);
        if (cidSystemInfo.rfind("Adobe-GB1-", 0) == 0) return collection(134, 936);
        if (cidSystemInfo.rfind("Adobe-Korea1-", 0) == 0) return collection(129, 949);
        if (cidSystemInfo.rfind("Adobe-CNS1-", 0) == 0) return collection(136, 950);
    }
    // When nothing matches, a default-constructed collection is returned.
    return {};
}

} // namespace corvane
