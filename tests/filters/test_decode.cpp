// The /Filter chain of a stream, and decoding of real image streams against qpdf.
#include "document/VarnelPDFLibraryRebuild.h"
#include "filters/VarnelPDFLibraryFilters.h"
#include "filters/VarnelPDFLibraryFlate.h"
#include "objects/VarnelPDFLibraryStructure.h"

#include "FilterTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace corvane;
using namespace corvane::testing;

namespace {

std::string Zlib(const std::string& data) {
    // compressBound gives a buffer that always fits the output of compress. The string is then
    // trimmed to the size compress reports.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
             static_cast<uLong>(data.size()));
    out.resize(size);
    return out;
}

// This produces uppercase hex pairs followed by the '>' end marker, the form that ASCIIHexDecode
// reads.
std::string Hex(const std::string& data) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : data) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s + ">";
}

// The pool owns the parsed dictionary and the stream. The decoded string is returned by value
// before the pool is destroyed.
std::string DecodeWith(const std::string& dictText, const std::string& raw) {
    TPDFStructure pool;
    auto* dict = PDFCast<TPDFDictionary>(pool.ParseObject(dictText));
    EXPECT_NE(dict, nullptr) << dictText;
    return DecodeStream(*pool.NewStreamOf(dict, raw));
}

// These are the leading bytes of a JPEG file. They stand in for codec data that must pass through
// unchanged.
const std::string kJpegHead("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10);
// This holds two PNG rows, each a tag byte of 2 (Up) followed by 4 bytes, so Columns is 4. The
// first row is added to a row of zeros and gives 01 02 03 04; the second adds 01 01 01 01 to it
// and gives 02 03 04 05.
const std::string kUpRows("\x02\x01\x02\x03\x04\x02\x01\x01\x01\x01", 10);
const std::string kUpDecoded("\x01\x02\x03\x04\x02\x03\x04\x05", 8);

} // namespace

// In the general pipeline, Fl, RL and A85 are recognised, while AHx and LZW are passed over
// untouched. A lone DecodeParms dictionary only reaches the first filter, and DecodeParms wins
// over DP even when it is null. Corrupt flate data gives nothing, and the chain goes on with that
// empty result.
TEST(Decode, FilterChains) {
    struct Case {
        const char* name;
        std::string dict;
        std::string raw;
        std::string expected;
    } cases[] = {
        {"no filter", "<< /Length 3 >>", "abc", "abc"},
        {"filter neither name nor array", "<< /Filter 5 >>", "abc", "abc"},
        {"flate", "<< /Filter /FlateDecode >>", Zlib("hello"), "hello"},
        {"Fl", "<< /Filter /Fl >>", Zlib("hello"), "hello"},
        {"RL", "<< /Filter /RL >>",
         std::string("\x02"
                     "abc"
                     "\x80",
                     5),
         "abc"},
        {"A85", "<< /Filter /A85 >>", "87cURD]j7BEbo7~>", "Hello world"},
        {"AHx passed over", "<< /Filter /AHx >>", "414243>", "414243>"},
        {"LZW passed over", "<< /Filter /LZW >>", "\x80\x0B\x60", "\x80\x0B\x60"},
        {"LZWDecode", "<< /Filter /LZWDecode >>", std::string("\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01", 9),
         "-----A---B"},
        {"unknown names pass over", "<< /Filter [ /Crypt /Foo /RunLengthDecode ] >>",
         std::string("\x00"
                     "a"
                     "\x80",
                     3),
         "a"},
        {"ASCII85 then DCT gives the JPEG bytes", "<< /Filter [ /ASCII85Decode /DCTDecode ] >>",
         "s4IA0!\"_al8O`~>", kJpegHead},
        {"array items that are not names are skipped", "<< /Filter [ 12 /ASCIIHexDecode (x) ] >>", "414243>",
         "ABC"},
        {"hex then flate with predictor in the array",
         "<< /Filter [ /ASCIIHexDecode /FlateDecode ] /DecodeParms [ null << /Predictor 12 /Columns 4 >> ] "
         ">>",
         Hex(Zlib(kUpRows)), kUpDecoded},
        {"parameters for the first filter",
         "<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 4 >> >>", Zlib(kUpRows), kUpDecoded},
        {"DP in place of DecodeParms", "<< /Filter /FlateDecode /DP << /Predictor 12 /Columns 4 >> >>",
         Zlib(kUpRows), kUpDecoded},
        {"DecodeParms wins over DP",
         "<< /Filter /FlateDecode /DecodeParms null /DP << /Predictor 12 /Columns 4 >> >>", Zlib(kUpRows),
         kUpRows},
        {"a dictionary only reaches the first filter",
         "<< /Filter [ /ASCIIHexDecode /FlateDecode ] /DecodeParms << /Predictor 12 /Columns 4 >> >>",
         Hex(Zlib(kUpRows)), kUpRows},
        {"parameters that are not numbers keep defaults",
         "<< /Filter /FlateDecode /DecodeParms << /Predictor /Twelve /Columns 4 >> >>", Zlib(kUpRows),
         kUpRows},
        {"predictor 1 is plain", "<< /Filter /FlateDecode /DecodeParms << /Predictor 1 /Columns 4 >> >>",
         Zlib(kUpRows), kUpRows},
        {"corrupt flate keeps going with what it got", "<< /Filter [ /FlateDecode /ASCIIHexDecode ] >>",
         "not zlib data", ""},
    };
    // Each case builds its own pool, so objects from one case never leak into the next.
    for (const auto& c : cases) EXPECT_EQ(DecodeWith(c.dict, c.raw), c.expected) << c.name;
}

TEST(Decode, EarlyChangeValues) {
    const std::string early0 = Fixture("lzw_early0.in");
    const std::string text = Fixture("lzw_early0.out");
    ASSERT_FALSE(text.empty());
    // The fixture was written with EarlyChange 0. The test expects 0.5 and 2 to read it the same
    // way, while a name or a missing entry must not.
    EXPECT_EQ(DecodeWith("<< /Filter /LZWDecode /DecodeParms << /EarlyChange 0 >> >>", early0), text);
    EXPECT_EQ(DecodeWith("<< /Filter /LZWDecode /DecodeParms << /EarlyChange 0.5 >> >>", early0), text);
    EXPECT_EQ(DecodeWith("<< /Filter /LZWDecode /DecodeParms << /EarlyChange 2 >> >>", early0), text);
    EXPECT_NE(DecodeWith("<< /Filter /LZWDecode /DecodeParms << /EarlyChange /No >> >>", early0), text);
    EXPECT_NE(DecodeWith("<< /Filter /LZWDecode >>", early0), text);
}

TEST(Decode, ReferencesResolveThroughPoolOrResolver) {
    TPDFStructure pool;
    auto* filter = pool.NewName("FlateDecode");
    // Columns is itself a reference here, so resolving must also reach references nested inside
    // the parameter dictionary.
    auto* parms = PDFCast<TPDFDictionary>(pool.ParseObject("<< /Predictor 12 /Columns 9 0 R >>"));
    auto* columns = pool.NewNumeric(4);
    // Numbers 7, 8 and 9 stand for the filter name, the parameters and the column count. Every
    // other number resolves to nothing.
    auto lookup = [&](std::uint32_t n) -> TPDFObject* {
        if (n == 7) return filter;
        if (n == 8) return parms;
        return n == 9 ? columns : nullptr;
    };
    auto* dict = PDFCast<TPDFDictionary>(pool.ParseObject("<< /Filter 7 0 R /DecodeParms 8 0 R >>"));
    auto* stream = pool.NewStreamOf(dict, Zlib(kUpRows));
    // No resolver and no OnResolve: the references lead nowhere and the data stays raw.
    EXPECT_EQ(DecodeStream(*stream), stream->RawData());
    TPDFResolver resolver = [&](const TPDFIndRef* ref) { return lookup(ref->TargetNumber); };
    EXPECT_EQ(DecodeStream(*stream, &resolver), kUpDecoded);
    // When no resolver is passed, DecodeStream falls back to the pool's OnResolve hook.
    pool.OnResolve = [&](const TPDFIndRef*, std::uint32_t n, std::uint32_t) { return lookup(n); };
    EXPECT_EQ(DecodeStream(*stream), kUpDecoded);
    // A resolver that throws leaves the data raw instead of raising.
    TPDFResolver failing = [](const TPDFIndRef*) -> TPDFObject* { throw EPDFError("damaged"); };
    EXPECT_EQ(DecodeStream(*stream, &failing), stream->RawData());
}

// The image decoder's road: the general filters run, the first codec is named with its
// parameters and its bytes are left encoded; what follows the codec is not applied.
TEST(Decode, ImageDataStopsAtTheCodec) {
    struct Case {
        const char* name;
        std::string dict;
        std::string raw;
        std::string expected;
        const char* codec;
        // The test expects the general filters up to the codec to run and the codec's own bytes to
        // be returned still encoded.
        const char* parmKey; // a key the codec's parameters must hold, or nullptr for none
    } cases[] = {
        {"hex then DCT", "<< /Filter [ /ASCIIHexDecode /DCTDecode ] >>", Hex(kJpegHead), kJpegHead, "DCTDecode",
         nullptr},
        {"abbreviations and the codec's own parameters",
         "<< /Filter [ /AHx /DCT ] /DecodeParms [ null << /ColorTransform 0 >> ] >>", Hex(kJpegHead), kJpegHead,
         "DCTDecode", "ColorTransform"},
        {"JPEGDecode is DCT", "<< /Filter /JPEGDecode >>", kJpegHead, kJpegHead, "DCTDecode", nullptr},
        {"CCF with parameters", "<< /Filter /CCF /DecodeParms << /K -1 /Columns 8 >> >>", "fax", "fax",
         "CCITTFaxDecode", "K"},
        {"flate before JBIG2, hex after it not run", "<< /Filter [ /Fl /JBIG2Decode /AHx ] >>", Zlib("4142"),
         "4142", "JBIG2Decode", nullptr},
        {"JPX", "<< /Filter /JPXDecode >>", "jp2", "jp2", "JPXDecode", nullptr},
        {"no codec: all filters", "<< /Filter [ /AHx /Fl ] >>", Hex(Zlib("hello")), "hello", "", nullptr},
        {"no filter", "<< >>", "raw", "raw", "", nullptr},
    };
    for (const auto& c : cases) {
        TPDFStructure pool;
        auto* dict = PDFCast<TPDFDictionary>(pool.ParseObject(c.dict));
        ASSERT_NE(dict, nullptr) << c.name;
        TPDFCodecFilter codec;
        // The name starts out non-empty so the test can prove that DecodeToImageCodec overwrites
        // it, including with "" when the chain has no codec.
        codec.Name = "stale";
        EXPECT_EQ(DecodeToImageCodec(c.raw, *dict, codec), c.expected) << c.name;
        EXPECT_EQ(codec.Name, c.codec) << c.name;
        // This is true exactly when the case names a key and the codec's parameters contain it, so
        // a case without a key must leave Parms unset or lacking the key.
        EXPECT_EQ(codec.Parms != nullptr && c.parmKey && codec.Parms->IndexOfKey(c.parmKey) >= 0, c.parmKey != nullptr)
            << c.name;
    }
    // The general pipeline keeps its own names: /AHx is passed over there.
    EXPECT_EQ(DecodeWith("<< /Filter [ /AHx /DCT ] >>", Hex(kJpegHead)), Hex(kJpegHead));
}

TEST(Decode, SetContentCompressesAtDefaultLevel) {
    TPDFStructure pool;
    const std::string text(5000, 'q');
    auto* s = pool.NewStream("");
    SetCompressedContent(*s, text);
    // The stored bytes must equal DeflateBytes(text), and the content must still decode back to
    // the original text.
    EXPECT_EQ(s->RawData(), DeflateBytes(text));
    EXPECT_EQ(DecodeStream(*s), text);
}

TEST(Decode, ChainCapHolds) {
    // The guard restores the previous bound when the test ends.
    TCapGuard cap(4096);
    EXPECT_EQ(DecodeWith("<< /Filter /FlateDecode >>", Zlib(std::string(100000, 'z'))).size(), 4096u);
    // Each 0x81 pair is a repeat of 128 bytes, so 500 pairs would give 64000 bytes. The cap of
    // 4096 stops the output there.
    EXPECT_EQ(DecodeWith("<< /Filter /RunLengthDecode >>", std::string(1000, '\x81') + "x").size(), 4096u);
}

// A caller's budget stops every filter of the chain there, and the caller learns it was reached.
TEST(Decode, BoundedDecodeStopsAtTheBudget) {
    // The engine bound is 1 MiB, and every budget below is checked against it.
    TCapGuard cap(1 << 20);
    const std::string text(100000, 'z');
    struct Case {
        const char* dict;
        std::string raw;
        std::size_t budget, size;
        TPDFDecodeEnd end;
    } cases[] = {
        {"<< /Filter /FlateDecode >>", Zlib(text), 4096, 4096, TPDFDecodeEnd::LimitReached},
        {"<< /Filter /FlateDecode >>", Zlib(text), 200000, 100000, TPDFDecodeEnd::Complete},
        {"<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 9 >> >>",
         Zlib(std::string(10000, '\0')), 500, 450, TPDFDecodeEnd::LimitReached}, // 50 rows of 1 + 9 bytes
        {"<< /Filter [/ASCIIHexDecode /FlateDecode] >>", Hex(Zlib(text)), 200000, 100000, TPDFDecodeEnd::Complete},
        {"<< /Filter /ASCIIHexDecode >>", Hex(text), 10, 10, TPDFDecodeEnd::LimitReached},
        {"<< /Filter /RunLengthDecode >>", std::string(1000, '\x81') + "x", 300, 300, TPDFDecodeEnd::LimitReached},
        // Data without a filter to run keeps its size; reaching the budget is still told.
        {"<< >>", std::string(50, 'a'), 50, 50, TPDFDecodeEnd::LimitReached},
        {"<< /Filter /DCTDecode >>", std::string(50, 'a'), 51, 50, TPDFDecodeEnd::Complete},
        // The engine's bound is the budget's ceiling.
        {"<< /Filter /FlateDecode >>", Zlib(std::string(2 << 20, 'z')), SIZE_MAX, 1 << 20,
         TPDFDecodeEnd::LimitReached},
    };
    for (const auto& c : cases) {
        TPDFStructure pool;
        auto* dict = PDFCast<TPDFDictionary>(pool.ParseObject(c.dict));
        ASSERT_NE(dict, nullptr) << c.dict;
        // OutOfMemory is a starting value that no case expects, so every pass proves DecodeStream
        // set the end state.
        TPDFDecodeEnd end = TPDFDecodeEnd::OutOfMemory;
        const std::string data = DecodeStream(*pool.NewStreamOf(dict, c.raw), nullptr, c.budget, end);
        EXPECT_EQ(data.size(), c.size) << c.dict << " " << c.budget;
        EXPECT_EQ(end, c.end) << c.dict << " " << c.budget;
    }
}

// Image streams of real files against qpdf's decoding of the same objects.
TEST(Decode, CorpusImagesMatchQpdf) {
    if (!HaveTool("qpdf")) GTEST_SKIP() << "qpdf not installed";
    struct Case {
        const char* file;
        std::vector<int> objects;
    } cases[] = {
        // PNG 10-15, TIFF 8 and 16 bits, LZW with PNG predictor, LZW EarlyChange 0,
        // ASCII85 + Flate 16-bit PNG, ASCIIHex + Flate.
        {"gen__synth_predictors_lzw__tex-photo.pdf", {7, 8, 9, 10, 11, 12, 14, 15, 16, 17, 18, 19}},
        {"gen__synth_bitdepths_masks__tex-photo.pdf", {7, 8, 9, 10, 11, 12, 16, 17}},
    };
    for (const auto& c : cases) {
        const std::string path = CorpusPath(c.file);
        const std::string file = ReadFileBytes(path);
        ASSERT_FALSE(file.empty()) << path;
        // The raw scan finds each object's byte offset without reading the cross-reference table.
        // If a number appears more than once, the last one found wins.
        TNPLRawAnalyser scan(file);
        scan.AnalyseFile();
        for (int n : c.objects) {
            TPDFOffset offset = -1;
            for (const auto& f : scan.Found())
                if (f.Number == n) offset = f.Offset;
            ASSERT_GE(offset, 0) << c.file << " " << n;
            TPDFStructure pool;
            auto* stream = PDFCast<TPDFStream>(pool.ReadIndirectObject(file, n, 0, offset).Object);
            ASSERT_NE(stream, nullptr) << c.file << " " << n;
            // qpdf writes the stream data, decoded by its own filters, to standard output. That
            // output is the expected value.
            const std::string expected = RunCommand("qpdf --show-object=" + std::to_string(n) +
                                                    " --filtered-stream-data '" + path + "' 2>/dev/null");
            ASSERT_FALSE(expected.empty()) << c.file << " " << n;
            EXPECT_EQ(DecodeStream(*stream), expected) << c.file << " object " << n;
        }
    }
}
