/*
 * Decodes JBIG2 data, an optional globals stream and the page stream, into one bilevel page
 * bitmap. Run reads segment headers and hands each segment's bytes to DecodeSegment, which
 * dispatches to the region and dictionary decoders. Dictionaries, tables and intermediate regions
 * stay in FSegments, where later segments find them by number; immediate regions go onto the page
 * through Place. Every bitmap draws from one pixel budget, and a refused size sets FStop, which
 * ends segment reading but keeps what was already drawn. TNPLJBIG2Decoder unpacks the finished
 * page to one byte per pixel, and DecodeJBIG2Image turns it into packed, inverted rows of a
 * requested size.
 */
#include "filters/VarnelPDFLibraryJBIG2.h"

#include "filters/VarnelPDFLibraryJBIG2Coding.h"
#include "objects/VarnelPDFLibraryExtra.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <memory>

namespace corvane {

using namespace jbig2;

namespace {

// Counts a file may not exceed, each with its reason.
constexpr std::uint32_t kMaxReferredSegments = 4096; // far beyond what any encoder refers to
constexpr std::uint32_t kMaxSymbols = 1u << 20;       // symbols one dictionary or text region uses
constexpr std::uint32_t kMaxInstances = 1u << 24;     // symbol instances of one text region
constexpr std::uint32_t kMaxSegments = 1u << 16;      // segments of one decode
// PatternDictionary rejects grayMax of 2^16 or more, so a dictionary holds at most 65536 patterns
// and CodeLength gives HalftoneRegion at most 16 planes.
constexpr int kMaxGrayPlanes = 16;                    // gray values of a halftone (2^16 patterns)

// One segment header as ReadHeader parses it: the number, the 6-bit type, whether the page
// association takes 4 bytes, the referred segment numbers, the page and the data length, where
// 0xFFFFFFFF means the length is found by scanning (immediate generic regions only).
struct TSegmentHeader {
    std::uint32_t Number = 0;
    int Type = 0;
    bool PageAssociationSize = false;
    std::vector<std::uint32_t> Referred;
    std::uint32_t Page = 0;
    std::uint32_t DataLength = 0;
};

// The region segment information field, read by ReadRegionInfo with no range checks; negative or
// oversized sizes are refused later by Allocate through NewBitmap.
struct TRegionInfo {
    std::int32_t Width = 0, Height = 0, X = 0, Y = 0;
    int CombinationOperator = 0;
};

// What a decoded segment leaves for later segments.
struct TSegment {
    TSegmentHeader Header;
    std::vector<std::shared_ptr<TJBIG2Bitmap>> Symbols; // exported symbols, or patterns
    std::unique_ptr<TJBIG2Bitmap> Bitmap;               // an intermediate region's result
    // Arithmetic contexts a symbol dictionary keeps when its flags ask, so a later dictionary with
    // the same template can start from them instead of zeroed contexts.
    TArithmeticDecoderStats GenericStats, RefinementStats;
    int GenericTemplate = -1, RefinementTemplate = -1;  // of the retained statistics
    bool IsPatternDictionary = false;
    std::shared_ptr<THuffmanTable> Table;               // a table segment's codes
};

// Settings of one text region decode, filled by TextRegion from its flags, or by SymbolDictionary
// for refinement aggregates. The table pointers are read only when Huffman is set, and point at
// standard tables or at tables owned by segments in FSegments.
struct TTextParams {
    bool Huffman = false;
    bool Refine = false;
    int LogStrips = 0;
    int RefCorner = 0;
    bool Transposed = false;
    int CombinationOperator = 0;
    int DefaultPixel = 0;
    int DSOffset = 0;
    int RTemplate = 0;
    // Refinement adaptive template pixels, read from the data only for RTemplate 0.
    std::int8_t RATX[2] = {-1, -1}, RATY[2] = {-1, -1};
    const THuffmanTable *FS = nullptr, *DS = nullptr, *DT = nullptr, *RDW = nullptr, *RDH = nullptr,
                        *RDX = nullptr, *RDY = nullptr, *RSize = nullptr;
    std::shared_ptr<THuffmanTable> SymbolTable; // Huffman symbol ID codes
    bool FixedSymbolCodes = false;              // IDs as SymbolCodeLength plain bits instead
    int SymbolCodeLength = 0;
};

class TJBIG2StreamDecoder {
public:
    // The budget is one and a half times the single-image pixel limit, shared by the page and
    // every symbol, region and pattern bitmap; Allocate only subtracts from it, and nothing gives
    // pixels back.
    explicit TJBIG2StreamDecoder(std::vector<std::string>& notes)
        : FNotes(notes), FBudget(PDFLimits().MaxPixels + PDFLimits().MaxPixels / 2) {}

    // Reads the globals first, then the page data; segments of both land in the same FSegments, so
    // page data can refer to global dictionaries and tables.
    void Run(const std::string& globals, const std::string& data);
    // The page, made (filled with its default pixel) if no region was drawn on it yet.
    TJBIG2Bitmap* Page() {
        if (!FPage && FPageKnown)
            FPage = std::make_unique<TJBIG2Bitmap>(FPageWidth, FPageHeight, std::uint8_t(FPageDefault));
        return FPage.get();
    }

private:
    void ReadSegments(TStreamReader& reader, bool file);
    bool ReadHeader(TStreamReader& reader, TSegmentHeader& h);
    void DecodeSegment(TSegment& seg, TStreamReader& reader, std::size_t end);
    TSegment* Find(std::uint32_t number);
    // The tables of the table segments seg refers to, in referral order (nullptr for one
    // whose data was damaged); custom table selections take them one after another.
    std::vector<const THuffmanTable*> CustomTables(const TSegment& seg);
    // Keeps at most 64 notes, so a stream that fails the same way on every segment cannot grow the
    // list without bound.
    void Note(const std::string& text) {
        if (FNotes.size() < 64) FNotes.push_back(text);
    }
    bool Allocate(std::int32_t w, std::int32_t h);
    std::unique_ptr<TJBIG2Bitmap> NewBitmap(std::int32_t w, std::int32_t h, std::uint8_t fill = 0);

    TRegionInfo ReadRegionInfo(TStreamReader& r);
    void PageInformation(TStreamReader& r);
    void GenericRegion(TSegment& seg, TStreamReader& r, std::size_t end);
    void RefinementRegion(TSegment& seg, TStreamReader& r);
    void SymbolDictionary(TSegment& seg, TStreamReader& r);
    void TextRegion(TSegment& seg, TStreamReader& r);
    void PatternDictionary(TSegment& seg, TStreamReader& r, std::size_t end);
    void HalftoneRegion(TSegment& seg, TStreamReader& r, std::size_t end);
    void Place(TSegment& seg, std::unique_ptr<TJBIG2Bitmap> region, const TRegionInfo& info, bool grow);

    std::unique_ptr<TJBIG2Bitmap> DecodeText(TStreamReader& r, const TTextParams& p, std::int32_t w, std::int32_t h,
                                             std::uint32_t instances,
                                             const std::vector<std::shared_ptr<TJBIG2Bitmap>>& symbols);
    // The instances drawn onto target, whose pixel (ox, oy) is the region's top left corner;
    // nothing outside the region's w x h is touched.
    void DecodeTextOnto(TStreamReader& r, const TTextParams& p, TJBIG2Bitmap& target, std::int64_t ox,
                        std::int64_t oy, std::int32_t w, std::int32_t h, std::uint32_t instances,
                        const std::vector<std::shared_ptr<TJBIG2Bitmap>>& symbols);
    bool ReadSymbolCodes(TStreamReader& r, std::uint32_t count, TTextParams& p);
    bool DecodeSymbolID(TStreamReader& r, const TTextParams& p, std::uint32_t& id);

    std::vector<std::string>& FNotes;
    std::uint64_t FBudget; // pixels the bitmaps of this decode may still take
    std::vector<std::unique_ptr<TSegment>> FSegments;
    // The page's pixels are made on first use: a first generic region covering the whole
    // page becomes the page, with no page-sized fill and combine.
    std::unique_ptr<TJBIG2Bitmap> FPage;
    // Set only by a page information segment whose size passed Allocate; until then Place drops
    // immediate regions and Page answers nullptr.
    bool FPageKnown = false;
    std::int32_t FPageWidth = 0, FPageHeight = 0;
    // The page height was given as unknown (0xFFFFFFFF): the page starts at the striping height
    // and grows as regions reach below it.
    bool FPageStriped = false;
    int FPageDefault = 0;
    std::int64_t FCleanFrom = 0; // rows from here down hold only the page's default pixel
    // Set when a bitmap or page size is refused; ReadSegments stops reading segments and several
    // decoders return early. Run clears it after the globals, so a refusal there does not stop the
    // page data.
    bool FStop = false;

    // One arithmetic decoder shared by all regions; each region calls Start on its own reader
    // before decoding. FGB and FGR are the generic and refinement contexts, the FIA members the
    // integer contexts of text and symbol decoding.
    TArithmeticDecoder FArith;
    TArithmeticDecoderStats FGB, FGR;
    TArithmeticDecoderStats FIADH, FIADW, FIAEX, FIAAI, FIADT, FIAFS, FIADS, FIAIT, FIARI, FIARDW, FIARDH, FIARDX,
        FIARDY, FIAID;

    // Zeroes the integer contexts: 512 entries each, and IAID with 2^(codeLength+1) entries, since
    // symbol IDs are decoded bit by bit through a tree of that size; codeLength 3 gives 16
    // entries.
    void ResetIntegerStats(int codeLength) {
        for (auto* s : {&FIADH, &FIADW, &FIAEX, &FIAAI, &FIADT, &FIAFS, &FIADS, &FIAIT, &FIARI, &FIARDW, &FIARDH,
                        &FIARDX, &FIARDY})
            s->assign(512, 0);
        FIAID.assign(std::size_t(1) << (codeLength + 1), 0);
    }
    bool ArithExhausted(const TStreamReader& r) const { return r.Overrun(); }
    // Onto the page's default pixel this operator leaves a region's pixels as they are.
    bool KeepsRegion(int op) const {
        // Operators: 0 OR, 1 AND, 2 XOR, 3 XNOR, 4 REPLACE. OR and XOR onto a 0 background give
        // the region's pixel, AND and XNOR onto a 1 background too; XOR onto a default of 1 would
        // invert the region instead.
        return op == 4 || ((op == 0 || op == 2) && FPageDefault == 0) || ((op == 1 || op == 3) && FPageDefault == 1);
    }
    // A region drawn down to row bottom (exclusive).
    void Touched(std::int64_t bottom) { FCleanFrom = std::max(FCleanFrom, bottom); }
};

// Smallest n with 2^n >= count: 0 for counts 0 and 1; for count 5, 1, 2 and 4 fall short and 8
// does not, so 3.
int CodeLength(std::uint64_t count) {
    int n = 0;
    while ((std::uint64_t(1) << n) < count) ++n;
    return n;
}

// Checks one bitmap against the per-side limit and takes its w*h pixels from FBudget. The product
// is formed in 64 bits, so two sides of 2^31-1 cannot wrap. A zero-sized bitmap costs nothing and
// passes.
bool TJBIG2StreamDecoder::Allocate(std::int32_t w, std::int32_t h) {
    const TPDFLimits& lim = PDFLimits();
    if (w < 0 || h < 0 || w > lim.MaxPixelsPerSide || h > lim.MaxPixelsPerSide) return false;
    const std::uint64_t n = std::uint64_t(w) * std::uint64_t(h);
    if (n > FBudget) return false;
    FBudget -= n;
    return true;
}

// Every refused bitmap stops the whole decode through FStop, not just the region asking for it.
std::unique_ptr<TJBIG2Bitmap> TJBIG2StreamDecoder::NewBitmap(std::int32_t w, std::int32_t h, std::uint8_t fill) {
    if (!Allocate(w, h)) {
        Note("a bitmap of " + std::to_string(w) + " x " + std::to_string(h) + " crosses the size bounds");
        FStop = true;
        return nullptr;
    }
    return std::make_unique<TJBIG2Bitmap>(w, h, fill);
}

std::vector<const THuffmanTable*> TJBIG2StreamDecoder::CustomTables(const TSegment& seg) {
    std::vector<const THuffmanTable*> tables;
    for (std::uint32_t ref : seg.Header.Referred) {
        const TSegment* s = Find(ref);
        // Only type 53 table segments count; a referred dictionary or region is skipped and takes
        // no place in the order.
        if (s && s->Header.Type == 53) tables.push_back(s->Table.get());
    }
    return tables;
}

// Searches from the newest segment back, a linear scan bounded by kMaxSegments.
TSegment* TJBIG2StreamDecoder::Find(std::uint32_t number) {
    // Later segments of the same number (globals then page data) win.
    for (auto it = FSegments.rbegin(); it != FSegments.rend(); ++it)
        if ((*it)->Header.Number == number) return it->get();
    return nullptr;
}

// Reads the header field by field. The reader's overrun flag is checked after the fixed part and
// at the end, so a truncated header returns false and ReadSegments stops.
bool TJBIG2StreamDecoder::ReadHeader(TStreamReader& r, TSegmentHeader& h) {
    h.Number = r.ReadUInt32();
    const std::uint8_t flags = r.ReadByte();
    if (r.Overrun()) return false;
    h.Type = flags & 0x3F;
    h.PageAssociationSize = flags & 0x40;
    const std::uint8_t refByte = r.ReadByte();
    // The top three bits of the referral byte are the count; 7 marks the long form, where the low
    // five bits and three more bytes give a 29-bit count, followed by retention bits.
    std::uint32_t count = refByte >> 5;
    if (count == 7) {
        count = (std::uint32_t(refByte & 0x1F) << 24) | std::uint32_t(r.ReadByte()) << 16 |
                std::uint32_t(r.ReadByte()) << 8 | r.ReadByte();
        if (count > kMaxReferredSegments) {
            Note("a segment refers to " + std::to_string(count) + " segments");
            return false;
        }
        // One retention bit per referred segment plus one for this segment, rounded up to bytes:
        // count 7 gives 8 bits, one byte; count 8 gives 9 bits, two bytes.
        r.Skip((count + 8) / 8); // retention flags
    }
    // Referred numbers take 1 byte when this segment's number is at most 256, 2 up to 65536, else
    // 4; segment 300 refers with 2-byte numbers.
    const int size = h.Number <= 256 ? 1 : (h.Number <= 65536 ? 2 : 4);
    h.Referred.clear();
    // Stops at overrun, so a large count over short data ends early instead of filling the list.
    for (std::uint32_t i = 0; i < count && !r.Overrun(); ++i)
        h.Referred.push_back(size == 1 ? r.ReadByte() : (size == 2 ? r.ReadUInt16() : r.ReadUInt32()));
    // Bit 6 of the flags chose a 4-byte page association over a single byte.
    h.Page = h.PageAssociationSize ? r.ReadUInt32() : r.ReadByte();
    h.DataLength = r.ReadUInt32();
    return !r.Overrun();
}

void TJBIG2StreamDecoder::Run(const std::string& globals, const std::string& data) {
    const auto* g = reinterpret_cast<const std::uint8_t*>(globals.data());
    const auto* d = reinterpret_cast<const std::uint8_t*>(data.data());
    // Data starting with these 8 bytes is a standalone file with its own header; otherwise it is
    // the embedded form, segments from the first byte.
    static const std::uint8_t kSignature[8] = {0x97, 0x4A, 0x42, 0x32, 0x0D, 0x0A, 0x1A, 0x0A};
    if (!globals.empty()) {
        TStreamReader gr(g, globals.size());
        ReadSegments(gr, false);
    }
    FStop = false;
    TStreamReader r(d, data.size());
    if (data.size() >= 8 && std::memcmp(d, kSignature, 8) == 0) {
        r.Skip(8);
        const std::uint8_t flags = r.ReadByte();
        // Flags bit 1 set means the page count is absent; otherwise its four bytes follow and are
        // skipped.
        if (!(flags & 2)) r.ReadUInt32(); // number of pages
        if (!(flags & 1)) Note("random-access organisation: segment data read in header order");
        ReadSegments(r, !(flags & 1));
    } else {
        ReadSegments(r, false);
    }
}

// Reads and decodes segments until the data ends, an end-of-file segment or a type not known.
// In random-access files all headers come first, then the data in the same order.
void TJBIG2StreamDecoder::ReadSegments(TStreamReader& r, bool file) {
    (void)file;
    // Headers held back in random-access order until every header has been read.
    std::vector<std::unique_ptr<TSegment>> pending;
    bool randomAccess = false;
    // Only a file's header leaves the reader at 9 bytes (signature and flags) or 13 (with the page
    // count); embedded data and globals start at 0.
    if (r.Position() == 9 || r.Position() == 13) {
        // A file: bit 0 of the flags byte (just read) tells the organisation.
        randomAccess = !(r.Data()[8] & 1);
    }
    // Reading ends at the data's end, at FStop, at the segment cap, or at the breaks below: a bad
    // header, an end-of-file segment (51) or a type outside the list.
    while (!r.AtEnd() && !FStop && FSegments.size() < kMaxSegments) {
        auto seg = std::make_unique<TSegment>();
        if (!ReadHeader(r, seg->Header)) break;
        const int type = seg->Header.Type;
        if (type == 51) break;
        // Types 49, 50, 52 and 62 are accepted here and decoded as nothing by DecodeSegment, so
        // reading goes on past them.
        const bool known = type == 0 || type == 4 || type == 6 || type == 7 || type == 16 || type == 20 ||
                           type == 22 || type == 23 || type == 36 || type == 38 || type == 39 || type == 40 ||
                           type == 42 || type == 43 || type == 48 || type == 49 || type == 50 || type == 52 ||
                           type == 53 || type == 62;
        if (!known) {
            Note("segment type " + std::to_string(type) + " ends the data");
            break;
        }
        // In random-access files only headers are read now; their data follows after the last
        // header, in the same order, and is decoded in the loop below.
        if (randomAccess) {
            pending.push_back(std::move(seg));
            continue;
        }
        const std::size_t start = r.Position();
        std::size_t end;
        // An unknown length is allowed only for immediate generic regions (38, 39); GenericRegion
        // finds their end by scanning for the end marker.
        if (seg->Header.DataLength == 0xFFFFFFFFu) {
            if (type != 38 && type != 39) {
                Note("unknown data length outside an immediate generic region");
                break;
            }
            end = r.Size(); // the region finds its own end
        } else {
            // The segment's end, cut at the data's end; the inner min keeps Size minus start from
            // wrapping. Start 100, length 500, size 300: end 300.
            end = start + std::min<std::size_t>(seg->Header.DataLength, r.Size() - std::min(start, r.Size()));
        }
        // A sub-reader ending at the segment's end, so a decoder reading past its own data sees an
        // overrun instead of the next segment's bytes.
        TStreamReader sub(r.Data(), end);
        sub.SetPosition(start);
        DecodeSegment(*seg, sub, end);
        // Only an unknown-length region tells, through the sub-reader's position, where it ended.
        if (seg->Header.DataLength == 0xFFFFFFFFu) {
            r.SetPosition(sub.Position());
        } else {
            // A length beyond the data keeps the partly decoded segment for reference but ends
            // reading, since no header can follow it.
            if (std::uint64_t(start) + seg->Header.DataLength > r.Size()) {
                FSegments.push_back(std::move(seg));
                break; // the data ends inside this segment
            }
            r.SetPosition(start + seg->Header.DataLength);
        }
        FSegments.push_back(std::move(seg));
    }
    // Random-access data: each pending segment's data taken in header order; an unknown length
    // cannot be stepped over, so it ends the loop.
    for (auto& seg : pending) {
        if (FStop || r.AtEnd()) break;
        const std::size_t start = r.Position();
        if (seg->Header.DataLength == 0xFFFFFFFFu) break;
        const std::size_t end = start + std::min<std::size_t>(seg->Header.DataLength, r.Size() - start);
        TStreamReader sub(r.Data(), end);
        sub.SetPosition(start);
        DecodeSegment(*seg, sub, end);
        r.SetPosition(end);
        FSegments.push_back(std::move(seg));
    }
}

void TJBIG2StreamDecoder::DecodeSegment(TSegment& seg, TStreamReader& r, std::size_t end) {
    const TSegmentHeader& h = seg.Header;
    // Only page 1 (and segments of no page) matter.
    if (h.Page > 1 && h.Type != 0 && h.Type != 16) return;
    // Dictionaries (0 and 16) are decoded whatever their page, so regions of page 1 can refer to
    // them.
    switch (h.Type) {
    case 0: SymbolDictionary(seg, r); break;
    case 4: case 6: case 7: TextRegion(seg, r); break;
    case 16: PatternDictionary(seg, r, end); break;
    case 20: case 22: case 23: HalftoneRegion(seg, r, end); break;
    case 36: case 38: case 39: GenericRegion(seg, r, end); break;
    case 40: case 42: case 43: RefinementRegion(seg, r); break;
    // Page information of other pages is ignored; PageInformation itself accepts only the first
    // one.
    case 48: if (h.Page <= 1) PageInformation(r); break;
    case 53:
        // A damaged table leaves Table null, which CustomTables passes on as nullptr so the
        // selecting region reports it missing.
        seg.Table = ReadCustomTable(r);
        if (!seg.Table) Note("a table segment's data is damaged");
        break;
    default: break; // end of page, end of stripe, profiles, extensions: nothing to draw
    }
}

// Width, height, X and Y as signed 32-bit values, then the operator in the low 3 bits of the flags
// byte; values 5 to 7 pass through as they are.
TRegionInfo TJBIG2StreamDecoder::ReadRegionInfo(TStreamReader& r) {
    TRegionInfo i;
    i.Width = r.ReadInt32();
    i.Height = r.ReadInt32();
    i.X = r.ReadInt32();
    i.Y = r.ReadInt32();
    i.CombinationOperator = r.ReadByte() & 7;
    return i;
}

void TJBIG2StreamDecoder::PageInformation(TStreamReader& r) {
    if (FPageKnown) return; // one page per decode
    const std::uint32_t w = r.ReadUInt32();
    const std::uint32_t h = r.ReadUInt32();
    // The two resolution fields play no part in the bitmap and are skipped.
    r.ReadUInt32();
    r.ReadUInt32();
    const std::uint8_t flags = r.ReadByte();
    // Striping: bit 15 says the page is striped, the low 15 bits give the maximum stripe height,
    // used as the starting height when the page height is unknown.
    const std::uint16_t striping = r.ReadUInt16();
    // Flags bit 2 is the page's default pixel.
    FPageDefault = (flags >> 2) & 1;
    std::uint32_t height = h;
    if (h == 0xFFFFFFFFu) {
        FPageStriped = true;
        height = striping & 0x7FFF;
    }
    // Sizes above INT32_MAX would turn negative in the int32 fields; Allocate then checks the
    // per-side limit.
    if (w > 0x7FFFFFFF || height > 0x7FFFFFFF) {
        Note("page size out of bounds");
        FStop = true;
        return;
    }
    // The page's pixels are charged now, though its bitmap is made later by Page or taken over
    // from a full-page region.
    if (!Allocate(std::int32_t(w), std::int32_t(height))) {
        Note("a page of " + std::to_string(w) + " x " + std::to_string(height) + " crosses the size bounds");
        FStop = true;
        return;
    }
    FPageKnown = true;
    FPageWidth = std::int32_t(w);
    FPageHeight = std::int32_t(height);
}

// An immediate region goes onto the page; an intermediate one is kept for later segments.
void TJBIG2StreamDecoder::Place(TSegment& seg, std::unique_ptr<TJBIG2Bitmap> region, const TRegionInfo& info,
                                bool grow) {
    if (!region) return;
    const int type = seg.Header.Type;
    // Types 4, 20, 36 and 40 are intermediate regions; their bitmaps stay with the segment for a
    // refinement region to refer to.
    const bool intermediate = type == 4 || type == 20 || type == 36 || type == 40;
    if (intermediate) {
        seg.Bitmap = std::move(region);
        return;
    }
    // An immediate region before any page information has nowhere to go and is dropped.
    if (!FPageKnown) return;
    // On a striped page a region reaching below the current height grows the page to its bottom,
    // charging only the new rows: height 100 and a region at Y 90 of height 30 add 20 rows of the
    // page width.
    if (grow && FPageStriped) {
        const std::int64_t bottom = std::int64_t(info.Y) + info.Height;
        if (bottom > FPageHeight && bottom <= PDFLimits().MaxPixelsPerSide &&
            Allocate(FPageWidth, std::int32_t(bottom - FPageHeight))) {
            FPageHeight = std::int32_t(bottom);
            if (FPage) FPage->Grow(FPageHeight, std::uint8_t(FPageDefault));
        }
    }
    const int op = info.CombinationOperator;
    // With no page bitmap yet, a region covering the page exactly with an operator that keeps its
    // pixels on the default background becomes the page itself, with no fill and combine.
    if (!FPage && KeepsRegion(op) && info.X == 0 && info.Y == 0 && region->Width() == FPageWidth &&
        region->Height() == FPageHeight) {
        FPage = std::move(region);
        Touched(FPageHeight);
        return;
    }
    // Page makes the default-filled page here if nothing was drawn yet.
    Page()->Combine(*region, info.X, info.Y, op);
    // Rows down to the region's bottom are no longer clean, so later text regions there are not
    // drawn straight onto the page.
    Touched(std::int64_t(info.Y) + region->Height());
}

void TJBIG2StreamDecoder::GenericRegion(TSegment& seg, TStreamReader& r, std::size_t end) {
    const TRegionInfo info = ReadRegionInfo(r);
    // Flags: bit 0 MMR, bits 1-2 template, bit 3 typical prediction.
    const std::uint8_t flags = r.ReadByte();
    TGenericParams p;
    p.MMR = flags & 1;
    p.Template = (flags >> 1) & 3;
    p.TPGDON = (flags >> 3) & 1;
    if (!p.MMR) {
        // Template 0 has four adaptive pixels, the others one; MMR data has none.
        const int n = p.Template == 0 ? 4 : 1;
        for (int i = 0; i < n; ++i) {
            p.ATX[i] = std::int8_t(r.ReadByte());
            p.ATY[i] = std::int8_t(r.ReadByte());
        }
    }
    if (r.Overrun()) return;
    const std::size_t dataStart = r.Position();
    std::size_t dataEnd = end;
    const bool unknownLength = seg.Header.DataLength == 0xFFFFFFFFu;
    if (unknownLength) {
        // The data ends at its marker: FF AC (arithmetic) or 00 00 (MMR), then a 4-byte row count.
        const std::uint8_t* d = r.Data();
        std::size_t i = dataStart;
        const std::uint8_t m0 = p.MMR ? 0x00 : 0xFF, m1 = p.MMR ? 0x00 : 0xAC;
        while (i + 1 < end && !(d[i] == m0 && d[i + 1] == m1)) ++i;
        // With no marker the scan stops at end-1 and dataEnd becomes end; with one, the two marker
        // bytes are included in the data.
        dataEnd = std::min(end, i + 2);
    }
    auto bitmap = NewBitmap(info.Width, info.Height);
    if (!bitmap) return;
    // The decoder reads only up to dataEnd, never into the row count that follows the marker.
    TStreamReader data(r.Data(), dataEnd);
    data.SetPosition(dataStart);
    if (p.MMR) {
        DecodeGenericMMR(data, dataEnd, *bitmap);
    } else {
        // Generic contexts start from zero for each region; only symbol dictionaries carry them
        // over.
        FGB.assign(GenericContexts(p.Template), 0);
        FArith.Start(&data);
        DecodeGenericRegion(FArith, FGB, p, *bitmap);
    }
    // Steps past the 4-byte row count after the marker; the bitmap keeps the height from the
    // region information.
    if (unknownLength) r.SetPosition(std::min(dataEnd + 4, end));
    Place(seg, std::move(bitmap), info, true);
}

void TJBIG2StreamDecoder::RefinementRegion(TSegment& seg, TStreamReader& r) {
    const TRegionInfo info = ReadRegionInfo(r);
    const std::uint8_t flags = r.ReadByte();
    TRefinementParams p;
    // Flags: bit 0 template, bit 1 typical prediction; template 0 carries two adaptive pixels.
    p.Template = flags & 1;
    p.TPGRON = (flags >> 1) & 1;
    if (p.Template == 0) {
        for (int i = 0; i < 2; ++i) {
            p.ATX[i] = std::int8_t(r.ReadByte());
            p.ATY[i] = std::int8_t(r.ReadByte());
        }
    }
    if (r.Overrun()) return;
    std::unique_ptr<TJBIG2Bitmap> pageArea;
    const auto& refs = seg.Header.Referred;
    // A refinement refers to at most one intermediate region; with none, it refines the page's own
    // pixels under its rectangle.
    if (refs.size() > 1) {
        Note("a refinement region refers to several segments");
        return;
    }
    if (refs.size() == 1) {
        TSegment* ref = Find(refs[0]);
        if (!ref || !ref->Bitmap) {
            Note("a refinement region's reference is missing");
            return;
        }
        p.Reference = ref->Bitmap.get();
    } else {
        if (!FPageKnown) return;
        // The crop is charged here because it is made without NewBitmap; a refusal returns without
        // setting FStop.
        if (!Allocate(info.Width, info.Height)) return;
        pageArea = std::make_unique<TJBIG2Bitmap>(Page()->Crop(info.X, info.Y, info.Width, info.Height));
        p.Reference = pageArea.get();
    }
    auto bitmap = NewBitmap(info.Width, info.Height);
    if (!bitmap) return;
    FGR.assign(RefinementContexts(p.Template), 0);
    // The arithmetic data starts right after the header fields, in the same reader.
    FArith.Start(&r);
    DecodeRefinementRegion(FArith, FGR, p, *bitmap);
    // An immediate refinement of the page (42, 43) replaces the area with operator 4 instead of
    // its own operator, the result already being built from the old pixels.
    if (refs.empty() && seg.Header.Type != 40) {
        // The refined area replaces the page's pixels there.
        TRegionInfo replace = info;
        replace.CombinationOperator = 4;
        Place(seg, std::move(bitmap), replace, true);
        return;
    }
    // Type 40 results are kept by Place for later reference; an immediate refinement of a referred
    // region combines with its own operator, and only refinements of the page may grow it.
    Place(seg, std::move(bitmap), info, refs.empty());
}

void TJBIG2StreamDecoder::PatternDictionary(TSegment& seg, TStreamReader& r, std::size_t end) {
    // Marked first, so a damaged dictionary is still found as a pattern dictionary, with no
    // patterns, and halftone regions report it missing.
    seg.IsPatternDictionary = true;
    const std::uint8_t flags = r.ReadByte();
    // Each pattern is width x height pixels, each side at most 255, and there are grayMax+1
    // patterns.
    const int width = r.ReadByte();
    const int height = r.ReadByte();
    const std::uint32_t grayMax = r.ReadUInt32();
    if (r.Overrun() || width == 0 || height == 0) return;
    if (grayMax >= (1u << kMaxGrayPlanes)) {
        Note("a pattern dictionary with too many patterns");
        return;
    }
    // All patterns side by side form one collective bitmap (grayMax+1)*width wide; grayMax 15 and
    // width 8 give 128 x height. That width is capped at 64 page sides.
    const std::uint64_t total = std::uint64_t(grayMax + 1) * std::uint64_t(width);
    if (total > std::uint64_t(PDFLimits().MaxPixelsPerSide) * 64) return;
    auto collective = NewBitmap(std::int32_t(std::min<std::uint64_t>(total, INT32_MAX)), height);
    if (!collective) return;
    TGenericParams p;
    p.MMR = flags & 1;
    p.Template = (flags >> 1) & 3;
    // The first adaptive pixel sits one pattern width to the left, so each pattern is predicted
    // from the one before it; the other three sit at fixed positions.
    p.ATX[0] = std::int8_t(-width);
    p.ATY[0] = 0;
    p.ATX[1] = -3; p.ATY[1] = -1;
    p.ATX[2] = 2;  p.ATY[2] = -2;
    p.ATX[3] = -2; p.ATY[3] = -2;
    if (p.MMR) {
        DecodeGenericMMR(r, end, *collective);
    } else {
        FGB.assign(GenericContexts(p.Template), 0);
        FArith.Start(&r);
        DecodeGenericRegion(FArith, FGB, p, *collective);
    }
    // Cuts the collective into grayMax+1 patterns, pattern i starting at x = i*width.
    for (std::uint32_t i = 0; i <= grayMax; ++i)
        seg.Symbols.push_back(
            std::make_shared<TJBIG2Bitmap>(collective->Crop(std::int32_t(i) * width, 0, width, height)));
}

void TJBIG2StreamDecoder::HalftoneRegion(TSegment& seg, TStreamReader& r, std::size_t end) {
    const TRegionInfo info = ReadRegionInfo(r);
    // Flags: bit 0 MMR, bits 1-2 template, bit 3 skipping, bits 4-6 the operator for patterns onto
    // the region, bit 7 the region's starting pixel.
    const std::uint8_t flags = r.ReadByte();
    const bool mmr = flags & 1;
    const int templ = (flags >> 1) & 3;
    const bool enableSkip = (flags >> 3) & 1;
    const int combOp = (flags >> 4) & 7;
    const int defPixel = (flags >> 7) & 1;
    // The grid: gw x gh cells, origin (gx, gy) and vector (rx, ry), all in 1/256 pixel.
    const std::uint32_t gw = r.ReadUInt32(), gh = r.ReadUInt32();
    const std::int32_t gx = r.ReadInt32(), gy = r.ReadInt32();
    // rx and ry are signed 16-bit values widened to 32 bits.
    const std::int32_t rx = std::int16_t(r.ReadUInt16()), ry = std::int16_t(r.ReadUInt16());
    if (r.Overrun()) return;
    TSegment* dict = seg.Header.Referred.empty() ? nullptr : Find(seg.Header.Referred[0]);
    if (!dict || !dict->IsPatternDictionary || dict->Symbols.empty()) {
        Note("a halftone region without its pattern dictionary");
        return;
    }
    const auto& patterns = dict->Symbols;
    // The first pattern's size stands for all, every pattern having been cut from one collective
    // at that size.
    const std::int32_t pw = patterns[0]->Width(), ph = patterns[0]->Height();
    auto region = NewBitmap(info.Width, info.Height, std::uint8_t(defPixel));
    if (!region) return;
    if (gw > std::uint32_t(PDFLimits().MaxPixelsPerSide) || gh > std::uint32_t(PDFLimits().MaxPixelsPerSide)) {
        Note("a halftone grid out of bounds");
        return;
    }
    // Cell (m, n)'s top left in region pixels: origin plus m times (ry, rx) plus n times (rx,
    // -ry), shifted down 8 bits with floor for negatives. With gx 0, rx 256, ry 0, cell n sits at
    // x = n.
    auto cellX = [&](std::int64_t m, std::int64_t n) { return (std::int64_t(gx) + m * ry + n * rx) >> 8; };
    auto cellY = [&](std::int64_t m, std::int64_t n) { return (std::int64_t(gy) + m * rx - n * ry) >> 8; };
    std::unique_ptr<TJBIG2Bitmap> skip;
    // Skipping marks cells whose pattern would fall wholly outside the region; the generic decoder
    // leaves those cells out of each plane.
    if (enableSkip) {
        skip = NewBitmap(std::int32_t(gw), std::int32_t(gh));
        if (!skip) return;
        for (std::uint32_t m = 0; m < gh; ++m)
            for (std::uint32_t n = 0; n < gw; ++n) {
                const std::int64_t x = cellX(m, n), y = cellY(m, n);
                if (x + pw <= 0 || x >= info.Width || y + ph <= 0 || y >= info.Height)
                    skip->Set(std::int32_t(n), std::int32_t(m), 1);
            }
    }
    // Bits per gray value: CodeLength of the pattern count, at least 1; 3 patterns need 2 planes.
    const int planes = std::max(1, CodeLength(patterns.size()));
    auto plane = NewBitmap(std::int32_t(gw), std::int32_t(gh));
    if (!plane) return;
    // Gray values of every cell, built from the most significant plane down.
    std::vector<std::uint32_t> gray(std::size_t(gw) * gh, 0);
    TGenericParams p;
    p.MMR = mmr;
    p.Template = templ;
    p.ATX[0] = std::int8_t(templ <= 1 ? 3 : 2); p.ATY[0] = -1;
    p.ATX[1] = -3; p.ATY[1] = -1;
    p.ATX[2] = 2;  p.ATY[2] = -2;
    p.ATX[3] = -2; p.ATY[3] = -2;
    p.Skip = skip.get();
    if (!mmr) {
        FGB.assign(GenericContexts(templ), 0);
        // One arithmetic start and one context set for all planes: the planes follow each other in
        // the same coded data.
        FArith.Start(&r);
    }
    for (int j = planes - 1; j >= 0; --j) {
        // MMR planes are each decoded from where the reader stands after the previous one.
        if (mmr) DecodeGenericMMR(r, end, *plane);
        else DecodeGenericRegion(FArith, FGB, p, *plane);
        // Gray code: each plane is the XOR of its bits with the plane above.
        for (std::uint32_t m = 0; m < gh; ++m)
            for (std::uint32_t n = 0; n < gw; ++n) {
                std::uint32_t& g = gray[std::size_t(m) * gw + n];
                // Each decoded bit is XORed with the more significant plane's bit, g's lowest bit
                // before the shift; planes reading 1 then 1 give bits 1 then 0, value 2.
                const std::uint32_t bit = plane->Get(std::int32_t(n), std::int32_t(m)) ^ (j == planes - 1 ? 0u : (g & 1u));
                g = g << 1 | bit;
            }
    }
    for (std::uint32_t m = 0; m < gh; ++m)
        for (std::uint32_t n = 0; n < gw; ++n) {
            if (skip && skip->Get(std::int32_t(n), std::int32_t(m))) continue;
            // A gray value past the last pattern uses the last one: 7 with 5 patterns takes
            // pattern 4.
            const std::uint32_t v = std::min<std::uint32_t>(gray[std::size_t(m) * gw + n], std::uint32_t(patterns.size() - 1));
            const std::int64_t x = cellX(m, n), y = cellY(m, n);
            // Cells wholly outside the region are passed over even without a skip bitmap.
            if (x <= -pw || y <= -ph || x >= info.Width || y >= info.Height) continue;
            region->Combine(*patterns[v], std::int32_t(x), std::int32_t(y), combOp);
        }
    // Halftone regions never grow a striped page.
    Place(seg, std::move(region), info, false);
}

// ---------------------------------------------------------------- symbols and text

bool TJBIG2StreamDecoder::ReadSymbolCodes(TStreamReader& r, std::uint32_t count, TTextParams& p) {
    // 35 run codes of 4-bit lengths, a table from them, then one code length per symbol.
    std::vector<THuffmanLine> runLines;
    // Run code i gets a 4-bit prefix length; values 0 to 31 are code lengths, 32 repeats the
    // previous length, 33 and 34 are runs of zero lengths.
    for (int i = 0; i < 35; ++i) runLines.push_back({int(r.ReadBits(4)), 0, i, 'N'});
    if (r.Overrun()) return false;
    const THuffmanTable runTable(runLines);
    std::vector<int> lengths;
    lengths.reserve(count);
    while (lengths.size() < count) {
        std::int32_t code;
        if (!runTable.Decode(r, code) || r.Overrun()) return false;
        if (code < 32) {
            lengths.push_back(code);
        } else if (code == 32) {
            if (lengths.empty()) return false;
            // Code 32 repeats the previous length 3 to 6 times; it cannot come first.
            const int n = 3 + int(r.ReadBits(2));
            const int prev = lengths.back();
            // Runs are cut at count, so a run overshooting the last symbol adds no extra lengths.
            for (int i = 0; i < n && lengths.size() < count; ++i) lengths.push_back(prev);
        } else {
            // Code 33 gives 3 to 10 zero lengths, code 34 gives 11 to 138.
            const int n = code == 33 ? 3 + int(r.ReadBits(3)) : 11 + int(r.ReadBits(7));
            for (int i = 0; i < n && lengths.size() < count; ++i) lengths.push_back(0);
        }
    }
    // What follows the code lengths starts on a byte boundary.
    r.AlignToByte();
    std::vector<THuffmanLine> lines;
    for (std::uint32_t i = 0; i < count; ++i) lines.push_back({lengths[i], 0, std::int32_t(i), 'N'});
    p.SymbolTable = std::make_shared<THuffmanTable>(std::move(lines));
    return true;
}

bool TJBIG2StreamDecoder::DecodeSymbolID(TStreamReader& r, const TTextParams& p, std::uint32_t& id) {
    if (!p.Huffman) {
        // Arithmetic IDs come through the IAID contexts, SymbolCodeLength bits each; Huffman IDs
        // are plain bits inside refinement aggregates and codes of the region's symbol table
        // otherwise.
        id = FArith.DecodeIAID(FIAID, p.SymbolCodeLength);
        return true;
    }
    if (p.FixedSymbolCodes) {
        id = r.ReadBits(p.SymbolCodeLength);
        return !r.Overrun();
    }
    std::int32_t v = 0;
    if (!p.SymbolTable || !p.SymbolTable->Decode(r, v)) return false;
    id = std::uint32_t(v);
    return true;
}

std::int32_t FloorHalf(std::int32_t v) {
    return v >> 1; // rounds down for negative values too (and cannot overflow at the minimum)
}

std::unique_ptr<TJBIG2Bitmap> TJBIG2StreamDecoder::DecodeText(TStreamReader& r, const TTextParams& p, std::int32_t w,
                                                             std::int32_t h, std::uint32_t instances,
                                                             const std::vector<std::shared_ptr<TJBIG2Bitmap>>& symbols) {
    auto region = NewBitmap(w, h, std::uint8_t(p.DefaultPixel));
    if (region) DecodeTextOnto(r, p, *region, 0, 0, w, h, instances, symbols);
    return region;
}

void TJBIG2StreamDecoder::DecodeTextOnto(TStreamReader& r, const TTextParams& p, TJBIG2Bitmap& target,
                                         std::int64_t ox, std::int64_t oy, std::int32_t w, std::int32_t h,
                                         std::uint32_t instances,
                                         const std::vector<std::shared_ptr<TJBIG2Bitmap>>& symbols) {
    // The clip is the region's rectangle on the target, bounded to it; combining through the clip
    // keeps instances inside the region even when drawn straight onto the page.
    auto bound = [](std::int64_t v, std::int32_t size) { return std::int32_t(std::clamp<std::int64_t>(v, 0, size)); };
    const TJBIG2Bitmap::TClip clip{bound(ox, target.Width()), bound(oy, target.Height()),
                                   bound(ox + w, target.Width()), bound(oy + h, target.Height())};
    // LogStrips 0 to 3 gives strips of 1, 2, 4 or 8 rows.
    const std::int64_t strips = std::int64_t(1) << p.LogStrips;
    // Huffman decoding fails on a missing table, a failed or out-of-band decode, or overrun;
    // arithmetic decoding answers as DecodeInt does.
    auto decode = [&](TArithmeticDecoderStats& stats, const THuffmanTable* table, std::int32_t& v) -> bool {
        if (p.Huffman) return table && table->Decode(r, v) && !r.Overrun();
        return FArith.DecodeInt(stats, v);
    };
    auto spent = [&]() { return p.Huffman ? r.Overrun() : FArith.Exhausted(); };
    std::int32_t v = 0;
    if (!decode(FIADT, p.DT, v)) return;
    // The first DT value sets STRIPT to minus it times the strip size: DT 2 with 4 strips starts
    // at -8.
    std::int64_t stript = -std::int64_t(v) * strips;
    std::int64_t firsts = 0;
    std::uint32_t n = 0;
    const std::int64_t far = std::int64_t(1) << 40; // positions beyond this can place nothing
    while (n < instances && !spent()) {
        if (!decode(FIADT, p.DT, v)) break;
        // Each strip adds its DT times the strip size; positions are clamped at 2^40 so repeated
        // huge deltas cannot overflow.
        stript = std::clamp<std::int64_t>(stript + std::int64_t(v) * strips, -far, far);
        if (!decode(FIAFS, p.FS, v)) break;
        // FIRSTS moves by each strip's FS; the strip's first instance sits there, later ones
        // follow by DS plus DSOffset.
        firsts = std::clamp<std::int64_t>(firsts + v, -far, far);
        std::int64_t curs = firsts;
        bool first = true;
        while (!spent()) {
            if (!first) {
                // The strip's end is coded even after the last instance: a text region inside
                // a symbol dictionary shares its coder with what follows.
                if (!decode(FIADS, p.DS, v)) break; // out-of-band: the strip ends
                if (n >= instances) break;
                curs = std::clamp<std::int64_t>(curs + v + p.DSOffset, -far, far);
            }
            first = false;
            std::int64_t curt = 0;
            // With one strip every instance sits on the strip's T; otherwise CURT comes as
            // LogStrips plain bits or an IAIT integer.
            if (strips > 1) {
                if (p.Huffman) curt = r.ReadBits(p.LogStrips);
                else if (decode(FIAIT, nullptr, v)) curt = v;
            }
            const std::int64_t t = stript + curt;
            std::uint32_t id = 0;
            // A failed ID ends the whole region, not just the strip.
            if (!DecodeSymbolID(r, p, id)) return;
            std::int32_t ri = 0;
            if (p.Refine) {
                if (p.Huffman) ri = r.ReadBit();
                else decode(FIARI, nullptr, ri);
            }
            const TJBIG2Bitmap* ib = id < symbols.size() ? symbols[id].get() : nullptr;
            std::unique_ptr<TJBIG2Bitmap> refined;
            // A refinement instance: four deltas and, for Huffman, the byte size of its
            // arithmetic-coded refinement data, which starts on a byte boundary; the reader then
            // jumps past that size whatever the refinement used.
            if (ri) {
                std::int32_t rdw = 0, rdh = 0, rdx = 0, rdy = 0, rsize = 0;
                decode(FIARDW, p.RDW, rdw);
                decode(FIARDH, p.RDH, rdh);
                decode(FIARDX, p.RDX, rdx);
                decode(FIARDY, p.RDY, rdy);
                std::size_t after = 0;
                if (p.Huffman) {
                    decode(FIARDY, p.RSize, rsize);
                    r.AlignToByte();
                    after = r.Position() + std::size_t(std::max(rsize, 0));
                    FArith.Start(&r);
                }
                if (ib) {
                    // The refined symbol is the reference's size plus the deltas; a size of 0 or
                    // less, or a missing reference, places nothing.
                    const std::int64_t rw = std::int64_t(ib->Width()) + rdw, rh = std::int64_t(ib->Height()) + rdh;
                    if (rw > 0 && rh > 0 && rw <= INT32_MAX && rh <= INT32_MAX)
                        refined = NewBitmap(std::int32_t(rw), std::int32_t(rh));
                    if (refined) {
                        TRefinementParams rp;
                        rp.Template = p.RTemplate;
                        rp.Reference = ib;
                        const std::int64_t bound = std::int64_t(1) << 30; // beyond it nothing overlaps
                        // The reference offset is half the size change rounded down plus RDX: rdw
                        // -3 and rdx 1 give -2 + 1 = -1.
                        rp.DX = std::int32_t(std::clamp<std::int64_t>(std::int64_t(FloorHalf(rdw)) + rdx, -bound, bound));
                        rp.DY = std::int32_t(std::clamp<std::int64_t>(std::int64_t(FloorHalf(rdh)) + rdy, -bound, bound));
                        std::copy(p.RATX, p.RATX + 2, rp.ATX);
                        std::copy(p.RATY, p.RATY + 2, rp.ATY);
                        DecodeRefinementRegion(FArith, FGR, rp, *refined);
                    }
                    ib = refined.get();
                    if (FStop) return;
                }
                if (p.Huffman) r.SetPosition(std::min(after, r.Size()));
            }
            ++n;
            if (!ib) continue; // an unknown symbol places nothing and does not move on
            const std::int64_t wi = ib->Width(), hi = ib->Height();
            const int corner = p.RefCorner; // 0 bottom left, 1 top left, 2 bottom right, 3 top right
            // For right corners (bottom ones when transposed) S first moves to the far edge so it
            // names the corner's coordinate; the other corners move S by the width (or height)
            // minus one after placing.
            if (!p.Transposed && corner >= 2) curs += wi - 1;
            else if (p.Transposed && !(corner & 1)) curs += hi - 1;
            const std::int64_t s = curs;
            // The corner names which corner of the symbol sits at (S, T), or (T, S) transposed.
            const bool right = corner >= 2, bottom = !(corner & 1);
            // Right corners pull the symbol left by its width minus one, bottom corners up by its
            // height minus one: corner 0, not transposed, S 10, T 20, a 5 x 7 symbol has its top
            // left at (10, 14).
            const std::int64_t x = (p.Transposed ? t : s) - (right ? wi - 1 : 0);
            const std::int64_t y = (p.Transposed ? s : t) - (bottom ? hi - 1 : 0);
            // Checks the region's bounds in 64 bits before adding the origin, then the target's,
            // so the int32 casts for Combine only take values inside both.
            if (x > -far && x < far && y > -far && y < far && x < w && y < h && x + wi > 0 && y + hi > 0) {
                const std::int64_t tx = ox + x, ty = oy + y;
                if (tx < target.Width() && ty < target.Height() && tx + wi > 0 && ty + hi > 0)
                    target.Combine(*ib, std::int32_t(tx), std::int32_t(ty), p.CombinationOperator, &clip);
            }
            if (!p.Transposed && corner < 2) curs += wi - 1;
            else if (p.Transposed && (corner & 1)) curs += hi - 1;
        }
    }
}

void TJBIG2StreamDecoder::SymbolDictionary(TSegment& seg, TStreamReader& r) {
    // Flags: bit 0 Huffman, bit 1 refinement aggregation, bits 2-3 and 4-5 the height and width
    // delta tables, bit 6 the collective size table, bit 7 the aggregate count table, bits 8-9
    // context use and retention, bits 10-11 the generic template, bit 12 the refinement template.
    const std::uint16_t flags = r.ReadUInt16();
    const bool huff = flags & 1, refAgg = (flags >> 1) & 1;
    const int dhSel = (flags >> 2) & 3, dwSel = (flags >> 4) & 3;
    const int bmSizeSel = (flags >> 6) & 1, aggInstSel = (flags >> 7) & 1;
    const bool ccUsed = (flags >> 8) & 1, ccRetained = (flags >> 9) & 1;
    const int templ = (flags >> 10) & 3, rTempl = (flags >> 12) & 1;
    TGenericParams gp;
    gp.Template = templ;
    // Adaptive pixels are present only with arithmetic coding: four for template 0, else one.
    if (!huff) {
        const int n = templ == 0 ? 4 : 1;
        for (int i = 0; i < n; ++i) {
            gp.ATX[i] = std::int8_t(r.ReadByte());
            gp.ATY[i] = std::int8_t(r.ReadByte());
        }
    }
    std::int8_t ratx[2] = {-1, -1}, raty[2] = {-1, -1};
    if (refAgg && rTempl == 0)
        for (int i = 0; i < 2; ++i) {
            ratx[i] = std::int8_t(r.ReadByte());
            raty[i] = std::int8_t(r.ReadByte());
        }
    const std::uint32_t numEx = r.ReadUInt32(), numNew = r.ReadUInt32();
    if (r.Overrun()) return;
    if (numNew > kMaxSymbols || numEx > kMaxSymbols) {
        Note("a symbol dictionary with too many symbols");
        return;
    }
    // Standard choices: height deltas table 4 or 5, width deltas 2 or 3, collective sizes and
    // aggregate counts table 1.
    const THuffmanTable* dh = &StandardTable(dhSel == 0 ? 4 : 5);
    const THuffmanTable* dw = &StandardTable(dwSel == 0 ? 2 : 3);
    const THuffmanTable* bmSizeTable = &StandardTable(1);
    const THuffmanTable* aggInst = &StandardTable(1);
    if (huff) {
        // Selections of user tables take the referred table segments in this order.
        const std::vector<const THuffmanTable*> custom = CustomTables(seg);
        std::size_t next = 0;
        bool missing = false;
        auto take = [&](const THuffmanTable*& table) {
            table = next < custom.size() ? custom[next] : nullptr;
            ++next;
            if (!table) missing = true;
        };
        // Value 2 selects no table for either delta, so the dictionary cannot be read.
        if (dhSel == 2 || dwSel == 2) {
            Note("a symbol dictionary selects no Huffman table");
            return;
        }
        if (dhSel == 3) take(dh);
        if (dwSel == 3) take(dw);
        if (bmSizeSel) take(bmSizeTable);
        if (aggInstSel) take(aggInst);
        if (missing) {
            Note("a symbol dictionary's Huffman table is missing");
            return;
        }
    }
    std::vector<std::shared_ptr<TJBIG2Bitmap>> symbols; // input, then new
    TSegment* lastDict = nullptr;
    // Input symbols are each referred dictionary's exports in referral order; lastDict is the last
    // such dictionary, whose retained contexts may be reused.
    for (std::uint32_t ref : seg.Header.Referred) {
        TSegment* s = Find(ref);
        if (!s || s->Header.Type != 0) continue;
        if (symbols.size() + s->Symbols.size() > kMaxSymbols) break;
        symbols.insert(symbols.end(), s->Symbols.begin(), s->Symbols.end());
        lastDict = s;
    }
    const std::size_t numIn = symbols.size();
    // Symbol IDs span input and new symbols: 3 input and 10 new need 4 bits.
    int codeLength = CodeLength(numIn + numNew);
    // With a single symbol CodeLength gives 0; Huffman aggregates still read one bit per ID.
    if (huff && refAgg) codeLength = std::max(codeLength, 1);
    if (!huff) {
        // Retained generic contexts are reused only when the use flag is set and the last referred
        // dictionary kept them for the same template; otherwise they start from zero.
        if (ccUsed && lastDict && lastDict->GenericTemplate == templ) FGB = lastDict->GenericStats;
        else FGB.assign(GenericContexts(templ), 0);
        ResetIntegerStats(codeLength);
        FArith.Start(&r);
    }
    if (refAgg) {
        if (ccUsed && lastDict && lastDict->RefinementTemplate == rTempl) FGR = lastDict->RefinementStats;
        else FGR.assign(RefinementContexts(rTempl), 0);
        if (huff) ResetIntegerStats(codeLength);
    }
    auto decode = [&](TArithmeticDecoderStats& stats, const THuffmanTable* table, std::int32_t& v) -> bool {
        if (huff) return table->Decode(r, v) && !r.Overrun();
        return FArith.DecodeInt(stats, v);
    };
    auto spent = [&]() { return huff ? r.Overrun() : FArith.Exhausted(); };

    std::vector<std::int32_t> widths;
    std::int64_t hcHeight = 0;
    std::uint32_t decoded = 0;
    // Height classes: each adds a height delta, then decodes symbols of that height by width
    // deltas until out-of-band.
    while (decoded < numNew && !spent() && !FStop) {
        std::int32_t v;
        if (!decode(FIADH, dh, v)) break;
        hcHeight += v;
        // A class height of 0 or less, such as a first delta of 0, ends the dictionary.
        if (hcHeight <= 0 || hcHeight > PDFLimits().MaxPixelsPerSide) {
            Note("a symbol height out of bounds");
            break;
        }
        std::int64_t symWidth = 0, totWidth = 0;
        const std::uint32_t hcFirst = decoded;
        bool broken = false;
        for (;;) {
            if (!decode(FIADW, dw, v)) break; // out-of-band ends the height class
            // A width after the last new symbol, or spent data, breaks off instead of decoding
            // more than numNew symbols.
            if (decoded >= numNew || spent()) {
                broken = true;
                break;
            }
            symWidth += v;
            // totWidth sums the class's widths for the Huffman collective bitmap, capped at 64
            // page sides.
            totWidth += symWidth;
            if (symWidth < 0 || symWidth > PDFLimits().MaxPixelsPerSide ||
                totWidth > std::int64_t(PDFLimits().MaxPixelsPerSide) * 64) {
                Note("a symbol width out of bounds");
                broken = true;
                break;
            }
            std::shared_ptr<TJBIG2Bitmap> bitmap;
            // Arithmetic dictionaries, and Huffman ones with aggregation, decode each symbol on
            // its own; plain Huffman ones record only widths and cut the symbols from the class's
            // collective afterwards.
            if (!huff || refAgg) {
                if (!refAgg) {
                    auto b = NewBitmap(std::int32_t(symWidth), std::int32_t(hcHeight));
                    if (!b) return;
                    DecodeGenericRegion(FArith, FGB, gp, *b);
                    bitmap = std::move(b);
                } else {
                    std::int32_t instances = 0;
                    // The number of instances making up this aggregate symbol.
                    if (!decode(FIAAI, aggInst, instances)) {
                        broken = true;
                        break;
                    }
                    std::vector<std::shared_ptr<TJBIG2Bitmap>> all(symbols);
                    // More than one instance: a text region of the symbol's size, with the
                    // aggregate's fixed settings of top left corner, refinement on and standard
                    // tables.
                    if (instances > 1) {
                        TTextParams tp;
                        tp.Huffman = huff;
                        tp.Refine = true;
                        tp.RefCorner = 1;
                        tp.RTemplate = rTempl;
                        std::copy(ratx, ratx + 2, tp.RATX);
                        std::copy(raty, raty + 2, tp.RATY);
                        tp.FS = &StandardTable(6);
                        tp.DS = &StandardTable(8);
                        tp.DT = &StandardTable(11);
                        tp.RDW = tp.RDH = tp.RDX = tp.RDY = &StandardTable(15);
                        tp.RSize = &StandardTable(1);
                        tp.FixedSymbolCodes = true;
                        tp.SymbolCodeLength = codeLength;
                        // symbols here already includes the new symbols decoded before this one,
                        // so an aggregate can use them; the instance count is capped at
                        // kMaxInstances.
                        auto b = DecodeText(r, tp, std::int32_t(symWidth), std::int32_t(hcHeight),
                                            std::min<std::uint32_t>(std::uint32_t(instances), kMaxInstances), symbols);
                        if (!b) return;
                        bitmap = std::move(b);
                    } else {
                        std::uint32_t id = 0;
                        std::int32_t rdx = 0, rdy = 0, size = 0;
                        if (huff) id = r.ReadBits(codeLength);
                        else id = FArith.DecodeIAID(FIAID, codeLength);
                        decode(FIARDX, &StandardTable(15), rdx);
                        decode(FIARDY, &StandardTable(15), rdy);
                        std::size_t after = 0;
                        if (huff) {
                            // As in text regions, Huffman coding gives the refinement data's byte
                            // size and the reader resumes after it.
                            decode(FIARDX, &StandardTable(1), size);
                            r.AlignToByte();
                            after = r.Position() + std::size_t(std::max(size, 0));
                            FArith.Start(&r);
                        }
                        auto b = NewBitmap(std::int32_t(symWidth), std::int32_t(hcHeight));
                        if (!b) return;
                        TRefinementParams rp;
                        rp.Template = rTempl;
                        // An ID past the known symbols leaves no reference.
                        rp.Reference = id < symbols.size() ? symbols[id].get() : nullptr;
                        rp.DX = rdx;
                        rp.DY = rdy;
                        std::copy(ratx, ratx + 2, rp.ATX);
                        std::copy(raty, raty + 2, rp.ATY);
                        DecodeRefinementRegion(FArith, FGR, rp, *b);
                        if (huff) r.SetPosition(std::min(after, r.Size()));
                        bitmap = std::move(b);
                    }
                }
            } else {
                // widths is indexed by new symbol number; the empty pointer pushed below stands in
                // that slot until the collective is cut.
                if (widths.size() <= decoded) widths.resize(std::size_t(decoded) + 1, 0);
                widths[decoded] = std::int32_t(symWidth);
            }
            symbols.push_back(std::move(bitmap));
            ++decoded;
        }
        if (broken) break;
        if (huff && !refAgg) {
            // The height class as one collective bitmap, cut into its symbols.
            std::int32_t bmSize = 0;
            if (!decode(FIADH, bmSizeTable, bmSize)) break;
            r.AlignToByte();
            auto collective = NewBitmap(std::int32_t(totWidth), std::int32_t(hcHeight));
            if (!collective) return;
            const std::size_t start = r.Position();
            if (bmSize == 0) {
                // Rows of ceil(total width / 8) bytes: packed as ours are.
                for (std::int32_t y = 0; y < collective->Height(); ++y) {
                    std::uint8_t* row = collective->Row(y);
                    for (std::size_t i = 0; i < collective->Stride(); ++i) row[i] = r.ReadByte();
                }
                collective->ClearPadding(0, collective->Height());
            } else {
                // Otherwise bmSize bytes of MMR data, after which the reader moves to their end
                // whatever MMR consumed.
                DecodeGenericMMR(r, start + std::size_t(std::max(bmSize, 0)), *collective);
                r.SetPosition(std::min(start + std::size_t(std::max(bmSize, 0)), r.Size()));
            }
            std::int32_t x = 0;
            for (std::uint32_t i = hcFirst; i < decoded; ++i) {
                // Symbol i of the class starts at the sum of the widths before it; symbols holds
                // numIn inputs first, hence the offset.
                symbols[numIn + i] = std::make_shared<TJBIG2Bitmap>(collective->Crop(x, 0, widths[i], std::int32_t(hcHeight)));
                x += widths[i];
            }
        }
    }
    // Export flags: runs alternating between not exported and exported, starting not exported.
    const std::size_t total = numIn + numNew;
    std::vector<std::uint8_t> exported(total, 0);
    std::size_t index = 0;
    int current = 0;
    std::size_t rounds = 0;
    // rounds caps the loop at 2*total+3 runs, so zero-length runs cannot spin forever. Runs 2 and
    // 3 over 5 symbols leave 0 and 1 out and export 2 to 4.
    while (index < total && rounds++ <= 2 * total + 2) {
        std::int32_t run = 0;
        // Huffman dictionaries code runs with standard table 1, arithmetic ones with IAEX; a
        // failed or negative run leaves the remaining flags at 0.
        if (!decode(FIAEX, &StandardTable(1), run) || run < 0) break;
        const std::size_t n = std::min<std::size_t>(std::size_t(run), total - index);
        std::fill(exported.begin() + std::ptrdiff_t(index), exported.begin() + std::ptrdiff_t(index + n),
                  std::uint8_t(current));
        index += n;
        current ^= 1;
    }
    // At most numEx symbols are exported, in symbol order.
    for (std::size_t i = 0; i < total && seg.Symbols.size() < numEx; ++i) {
        if (!exported[i]) continue;
        // A symbol the data did not reach keeps its place as an empty bitmap.
        if (i < symbols.size() && symbols[i]) seg.Symbols.push_back(symbols[i]);
        else seg.Symbols.push_back(std::make_shared<TJBIG2Bitmap>());
    }
    // Contexts are kept for a later dictionary only when arithmetic coded and the retain flag is
    // set.
    if (ccRetained && !huff) {
        seg.GenericStats = FGB;
        seg.GenericTemplate = templ;
        if (refAgg) {
            seg.RefinementStats = FGR;
            seg.RefinementTemplate = rTempl;
        }
    }
}

void TJBIG2StreamDecoder::TextRegion(TSegment& seg, TStreamReader& r) {
    const TRegionInfo info = ReadRegionInfo(r);
    const std::uint16_t flags = r.ReadUInt16();
    TTextParams p;
    p.Huffman = flags & 1;
    p.Refine = (flags >> 1) & 1;
    p.LogStrips = (flags >> 2) & 3;
    p.RefCorner = (flags >> 4) & 3;
    p.Transposed = (flags >> 6) & 1;
    p.CombinationOperator = (flags >> 7) & 3;
    p.DefaultPixel = (flags >> 9) & 1;
    // A 5-bit signed offset: 0x1E reads as 30 - 32 = -2.
    p.DSOffset = (flags >> 10) & 0x1F;
    if (p.DSOffset & 0x10) p.DSOffset -= 32;
    p.RTemplate = (flags >> 15) & 1;
    bool invalid = false, missing = false;
    if (p.Huffman) {
        const std::uint16_t hf = r.ReadUInt16();
        // Table flags: 2 bits each for FS, DS, DT and the four refinement deltas, 1 bit for the
        // refinement size.
        const int fs = hf & 3, ds = (hf >> 2) & 3, dt = (hf >> 4) & 3;
        const int rdw = (hf >> 6) & 3, rdh = (hf >> 8) & 3, rdx = (hf >> 10) & 3, rdy = (hf >> 12) & 3;
        const int rsize = (hf >> 14) & 1;
        // Value 3 (1 for the size) selects a user table: the referred table segments in turn.
        const std::vector<const THuffmanTable*> custom = CustomTables(seg);
        std::size_t next = 0;
        // A user value takes the next referred table segment; a standard value picks table first +
        // value (DS value 1 gives table 9); a value with no standard table marks the region
        // invalid.
        auto select = [&](int value, int userValue, int first, int standardCount) -> const THuffmanTable* {
            if (value == userValue) {
                const THuffmanTable* t = next < custom.size() ? custom[next] : nullptr;
                ++next;
                if (!t) missing = true;
                return t;
            }
            if (value >= standardCount) invalid = true;
            return &StandardTable(first + std::min(value, standardCount - 1));
        };
        p.FS = select(fs, 3, 6, 2);
        p.DS = select(ds, 3, 8, 3);
        p.DT = select(dt, 3, 11, 3);
        p.RDW = select(rdw, 3, 14, 2);
        p.RDH = select(rdh, 3, 14, 2);
        p.RDX = select(rdx, 3, 14, 2);
        p.RDY = select(rdy, 3, 14, 2);
        p.RSize = select(rsize, 1, 1, 1);
    }
    if (p.Refine && p.RTemplate == 0)
        for (int i = 0; i < 2; ++i) {
            p.RATX[i] = std::int8_t(r.ReadByte());
            p.RATY[i] = std::int8_t(r.ReadByte());
        }
    // The instance count is capped at 2^24.
    const std::uint32_t instances = std::min(r.ReadUInt32(), kMaxInstances);
    if (r.Overrun()) return;
    if (invalid) {
        Note("a text region selects no Huffman table");
        return;
    }
    if (missing) {
        Note("a text region's Huffman table is missing");
        return;
    }
    std::vector<std::shared_ptr<TJBIG2Bitmap>> symbols;
    for (std::uint32_t ref : seg.Header.Referred) {
        TSegment* s = Find(ref);
        if (!s || s->Header.Type != 0) continue;
        if (symbols.size() + s->Symbols.size() > kMaxSymbols) break;
        symbols.insert(symbols.end(), s->Symbols.begin(), s->Symbols.end());
    }
    // IDs span every input symbol: 300 symbols need 9 bits.
    p.SymbolCodeLength = CodeLength(symbols.size());
    if (p.Huffman) {
        // Huffman regions read the symbol ID code lengths first, one per input symbol.
        if (!ReadSymbolCodes(r, std::uint32_t(symbols.size()), p)) return;
    } else {
        ResetIntegerStats(p.SymbolCodeLength);
        FArith.Start(&r);
    }
    if (p.Refine) FGR.assign(RefinementContexts(p.RTemplate), 0);
    // FCleanFrom at or above the region's top (a negative Y counted as 0) means no earlier region
    // drew in or below it.
    if ((seg.Header.Type == 6 || seg.Header.Type == 7) && FPageKnown && p.DefaultPixel == FPageDefault &&
        KeepsRegion(info.CombinationOperator) && info.Width >= 0 && info.Height >= 0 &&
        std::max<std::int64_t>(info.Y, 0) >= FCleanFrom) {
        // The page there still holds only its default pixel, which the region starts from, and
        // the operator leaves the region's pixels as they are: the symbols go straight onto
        // the page, with no region bitmap filled and combined.
        DecodeTextOnto(r, p, *Page(), info.X, info.Y, info.Width, info.Height, instances, symbols);
        Touched(std::int64_t(info.Y) + info.Height);
        return;
    }
    // The page before the region: a page-sized region made first and freed mid-decode left
    // the allocator handing back fresh memory on every decode (measured slower).
    if (seg.Header.Type == 6 || seg.Header.Type == 7) Page();
    // An intermediate text region (type 4) is kept by Place instead; text regions never grow a
    // striped page.
    Place(seg, DecodeText(r, p, info.Width, info.Height, instances, symbols), info, false);
}

} // namespace

// Decodes into one byte per pixel, 1 for a set bit, rows with no padding; the fields are reset
// first, so a failure leaves an empty image.
bool TNPLJBIG2Decoder::DecodeStream(const std::string& data, const std::string& globals) {
    FWidth = FHeight = 0;
    FPixels.clear();
    FNotes.clear();
    if (data.empty()) return false;
    TJBIG2StreamDecoder decoder(FNotes);
    decoder.Run(globals, data);
    const TJBIG2Bitmap* page = decoder.Page();
    // A stream with no accepted page information gives no page and fails.
    if (!page || page->Width() <= 0 || page->Height() <= 0) return false;
    FWidth = page->Width();
    FHeight = page->Height();
    FPixels.resize(std::size_t(FWidth) * std::size_t(FHeight));
    for (std::int32_t y = 0; y < FHeight; ++y) {
        const std::uint8_t* src = page->Row(y);
        std::uint8_t* dst = FPixels.data() + std::size_t(y) * std::size_t(FWidth);
        // Bit 7 of each byte is the leftmost pixel: x = 9 reads byte 1, bit 6.
        for (std::int32_t x = 0; x < FWidth; ++x) dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
    }
    return true;
}

// Copies one unpacked row; a row outside the image leaves bytes as FWidth zeros and returns false.
bool TNPLJBIG2Decoder::PageRow(std::int32_t row, std::vector<std::uint8_t>& bytes) const {
    bytes.assign(std::size_t(FWidth), 0);
    if (row < 0 || row >= FHeight) return false;
    std::memcpy(bytes.data(), FPixels.data() + std::size_t(row) * std::size_t(FWidth), std::size_t(FWidth));
    return true;
}

bool DecodeJBIG2Image(const std::string& data, const std::string& globals, std::int32_t width, std::int32_t height,
                      TPDFBilevelImage& out) {
    // out is reset first, so each false return leaves it empty.
    out = TPDFBilevelImage();
    if (width <= 0 || height <= 0) return false;
    const TPDFLimits& lim = PDFLimits();
    // The requested size must pass the same limits as a page.
    if (width > lim.MaxPixelsPerSide || height > lim.MaxPixelsPerSide ||
        std::uint64_t(width) * std::uint64_t(height) > lim.MaxPixels)
        return false;
    if (data.empty()) return false;
    // The stream decoder straight, not the facade: the page stays packed, as the output is.
    std::vector<std::string> notes;
    TJBIG2StreamDecoder decoder(notes);
    decoder.Run(globals, data);
    TJBIG2Bitmap* page = decoder.Page();
    if (!page || page->Width() <= 0 || page->Height() <= 0) return false;
    out.Width = width;
    out.Height = height;
    out.RowBytes = (std::size_t(width) + 7) / 8;
    // The filter's output: 0 for black; parts the page does not cover are white, and so are
    // the bits right of the width.
    const std::uint8_t tail = std::uint8_t(0xFF00 >> (width & 7)); // the pixels in a row's last byte
    if (page->Width() == width) {
        // Rows of the same length: the page's bytes become the output, inverted in place.
        const std::int32_t h = std::min(height, page->Height());
        // TakePixels hands over the page's packed rows; the resize cuts extra page rows or pads
        // with 0 bytes, which the inversion turns white.
        out.Bits = page->TakePixels();
        out.Bits.resize(out.RowBytes * std::size_t(height), 0);
        for (std::uint8_t& b : out.Bits) b = std::uint8_t(~b);
        // Sets the bits right of the width in each of the h page rows; rows added by the resize
        // are already all ones.
        if (width & 7)
            for (std::int32_t y = 0; y < h; ++y) out.Bits[out.RowBytes * std::size_t(y + 1) - 1] |= std::uint8_t(~tail);
        return true;
    }
    // Different widths: everything starts white, then the overlap of page and requested size is
    // copied.
    out.Bits.assign(out.RowBytes * std::size_t(height), 0xFF);
    const std::int32_t w = std::min(width, page->Width()), h = std::min(height, page->Height());
    // Whole bytes are copied inverted; a partial last byte keeps only the page's w & 7 pixels and
    // the rest stay white. w 13 gives whole 1 and last 0xF8.
    const std::size_t whole = std::size_t(w) / 8;
    const std::uint8_t last = std::uint8_t(0xFF00 >> (w & 7)); // the page's pixels in the last byte
    for (std::int32_t y = 0; y < h; ++y) {
        std::uint8_t* row = out.Bits.data() + out.RowBytes * std::size_t(y);
        const std::uint8_t* src = page->Row(y);
        for (std::size_t i = 0; i < whole; ++i) row[i] = std::uint8_t(~src[i]);
        if (w & 7) row[whole] = std::uint8_t(~(src[whole] & last));
    }
    return true;
}

} // namespace corvane
