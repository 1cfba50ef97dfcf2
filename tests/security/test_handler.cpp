// The handler's rules on hand-made encryption dictionaries: which combinations are
// supported, key lengths, password bytes, and which streams stay as stored.
#include "security/VarnelPDFLibraryAES.h"
#include "security/VarnelPDFLibraryEncrypt.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Entries every case shares; rows append /V, /R and crypt filter entries to it.
const char* kRC4 = "/Filter /Standard /O <00> /U <00> /P -4";
// Builds crypt filter entries with /StmF and /StrF both naming StdCF. For example, CF("AESV2",
// "/Length 16") yields ' /StmF /StdCF /StrF /StdCF /CF << /StdCF << /CFM /AESV2 /Length 16 >> >>'.
std::string CF(const char* cfm, const char* length = "") {
    return std::string(" /StmF /StdCF /StrF /StdCF /CF << /StdCF << /CFM /") + cfm + " " + length + " >> >>";
}

} // namespace

// State is 1 when the dictionary is supported and 2 when it is encrypted but unsupported. Kind is
// 1 for /V 1 or 2 and for /CFM /V2, 2 for /AESV2, 3 for /AESV3, and 0 when unsupported.
TEST(SecuritySetUp, SupportedCombinationsAndKeyLengths) {
    struct Case {
        std::string dict;
        // /V 1 /R 2 gives 40 bits whatever /Length says, but /R 3 takes /Length 128. With /V 2, a
        // missing /Length gives 40, 56 stays 56, 16 is read as bytes (16 x 8 = 128), and 4096 is
        // cut to 128. A crypt filter /Length of 5 likewise means 40 bits, while 40 is taken as
        // bits.
        int state, kind, bits;
    } cases[] = {
        {std::string("<< ") + kRC4 + " /V 1 /R 2 /Length 128 >>", 1, 1, 40},
        {std::string("<< ") + kRC4 + " /V 1 /R 3 /Length 128 >>", 1, 1, 128},
        {std::string("<< ") + kRC4 + " /V 2 /R 3 >>", 1, 1, 40},
        {std::string("<< ") + kRC4 + " /V 2 /R 3 /Length 56 >>", 1, 1, 56},
        {std::string("<< ") + kRC4 + " /V 2 /R 3 /Length 16 >>", 1, 1, 128}, // bytes: the 16-byte key
        {std::string("<< ") + kRC4 + " /V 2 /R 3 /Length 4096 >>", 1, 1, 128},
        {std::string("<< ") + kRC4 + " /V 4 /R 4" + CF("AESV2", "/Length 16") + " >>", 1, 2, 128},
        {std::string("<< ") + kRC4 + " /V 4 /R 4" + CF("AESV2", "/Length 128") + " >>", 1, 2, 128},
        {std::string("<< ") + kRC4 + " /V 4 /R 4" + CF("AESV2") + " >>", 1, 2, 128},
        {std::string("<< ") + kRC4 + " /V 4 /R 4" + CF("V2", "/Length 16") + " >>", 1, 1, 128},
        {std::string("<< ") + kRC4 + " /V 4 /R 4" + CF("V2", "/Length 5") + " >>", 1, 1, 40},
        {std::string("<< ") + kRC4 + " /V 4 /R 4" + CF("V2", "/Length 40") + " >>", 1, 1, 40}, // bits
        {std::string("<< ") + kRC4 + " /V 4 /R 4" + CF("V2") + " >>", 1, 1, 128},
        // AES-256 is 256 bits whatever the crypt filter says.
        {std::string("<< ") + kRC4 + " /V 5 /R 6" + CF("AESV3", "/Length 32") + " >>", 1, 3, 256},
        {std::string("<< ") + kRC4 + " /V 5 /R 6" + CF("AESV3") + " >>", 1, 3, 256},
        {std::string("<< ") + kRC4 + " /V 5 /R 5" + CF("AESV3", "/Length 16") + " >>", 1, 3, 256},
        // Identity leaves one kind of data as stored; the other filter may have any name.
        {std::string("<< ") + kRC4 +
             " /V 4 /R 4 /StmF /Identity /StrF /StdCF /CF << /StdCF << /CFM /AESV2 >> >> >>",
         1, 2, 128},
        {std::string("<< ") + kRC4 +
             " /V 4 /R 4 /StmF /MyCF /StrF /MyCF /CF << /MyCF << /CFM /AESV2 >> >> >>",
         1, 2, 128},
        {std::string("<< ") + kRC4 +
             " /V 4 /R 4 /StmF /Fx /StrF /Identity /CF << /Fx << /CFM /V2 /Length 5 >> >> >>",
         1, 1, 40},
        {std::string("<< ") + kRC4 + " /V 4 /R 4 /StmF /Identity /StrF /Identity >>", 1, 1, 128},
        {std::string("<< ") + kRC4 + " /V 5 /R 6 /StmF /Identity /StrF /Identity >>", 1, 3, 256},
        // Unsupported: everything else.
        {std::string("<< ") + kRC4 + " /V 3 /R 3 >>", 2, 0, 0},
        {std::string("<< ") + kRC4 + " /V 2 /R 4 >>", 2, 0, 0},
        {std::string("<< ") + kRC4 + " /V 1 /R 5 >>", 2, 0, 0},
        {std::string("<< ") + kRC4 + " /R 2 >>", 2, 0, 0},
        {std::string("<< ") + kRC4 +
             " /V 4 /R 4 /StmF /StdCF /StrF /StdCF /CF << /StdCF << /CFM /None >> >> >>",
         2, 0, 0},
        {std::string("<< ") + kRC4 + " /V 4 /R 4 /StmF /MyCF /StrF /StdCF /CF << /StdCF << /CFM /AESV2 >> >> >>",
         2, 0, 0},
        {std::string("<< ") + kRC4 +
             " /V 4 /R 4 /StmF /A /StrF /B /CF << /A << /CFM /AESV2 >> /B << /CFM /V2 >> >> >>",
         2, 0, 0},
        {std::string("<< ") + kRC4 + " /V 4 /R 4 /StmF /StdCF /StrF /StdCF >>", 2, 0, 0},
        {std::string("<< ") + kRC4 + " /V 4 /R 4" + CF("AESV3") + " >>", 2, 0, 0},
        {std::string("<< ") + kRC4 + " /V 5 /R 4" + CF("AESV3") + " >>", 2, 0, 0},
        {std::string("<< ") + kRC4 + " /V 5 /R 6" + CF("AESV2") + " >>", 2, 0, 0},
        {"<< /Filter /Other /V 2 /R 3 /O <00> /U <00> /P -4 >>", 2, 0, 0},
        {"<< /V 2 /R 3 /O <00> /U <00> /P -4 >>", 2, 0, 0},
        {"[ /Standard ]", 2, 0, 0},
    };
    // Unsupported rows include /V 3, /V and /R that do not fit together, a missing /V or /Filter,
    // and /CFM /None. Others are /StmF naming a filter absent from /CF, stream and string filters
    // with different methods, and an input that is not a dictionary. For all of these even the
    // empty password is refused and CanDecrypt is false.
    for (auto& c : cases) {
        TPDFStructure pool;
        TPDFSecurityHandler h;
        // An empty ID is passed; classifying the dictionary needs none.
        h.SetUp(pool.ParseObject(c.dict), "");
        EXPECT_EQ(h.EncryptionState(), c.state) << c.dict;
        EXPECT_EQ(h.CipherKind(), c.kind) << c.dict;
        EXPECT_EQ(h.KeyBits(), c.bits) << c.dict;
        if (c.state == 2) {
            EXPECT_FALSE(h.Authenticate(u"").Granted()) << c.dict;
            EXPECT_FALSE(h.CanDecrypt());
        }
    }
}

// TSmartPDFCrypt reports some dictionaries differently. /V 3 and a filter other than /Standard
// give state 2 for the document handler but 1 for it. /V 0 or no /V gives 2 for both.
TEST(SecuritySetUp, DirectAccessStateFollowsV) {
    struct Case {
        const char* dict;
        int document, direct;
    } cases[] = {
        {"<< /Filter /Standard /V 2 /R 3 /O <00> /U <00> /P -4 >>", 1, 1},
        {"<< /Filter /Standard /V 3 /R 3 /O <00> /U <00> /P -4 >>", 2, 1},
        {"<< /Filter /Other /V 2 /R 3 >>", 2, 1},
        {"<< /Filter /Standard /V 0 /R 2 >>", 2, 2},
        {"<< /Filter /Standard /R 2 >>", 2, 2},
    };
    for (auto& c : cases) {
        TPDFStructure pool;
        TPDFSecurityHandler doc;
        TSmartPDFCrypt direct;
        doc.SetUp(pool.ParseObject(c.dict), "");
        direct.SetUp(pool.ParseObject(c.dict), "");
        EXPECT_EQ(doc.EncryptionState(), c.document) << c.dict;
        EXPECT_EQ(direct.EncryptionState(), c.direct) << c.dict;
    }
    // With no encryption dictionary the state is 0 and neither password counts as set.
    TPDFSecurityHandler none;
    none.SetUp(nullptr, "");
    EXPECT_EQ(none.EncryptionState(), 0);
    EXPECT_FALSE(none.UserPasswordSet());
    EXPECT_FALSE(none.OwnerPasswordSet());
}

// ReadEncryption starts from a trailer: /Encrypt is resolved through the pool's OnResolve, which
// here knows only object 9, and the reference's number is recorded.
TEST(SecuritySetUp, ReadEncryptionFromTrailer) {
    TPDFStructure pool;
    auto* enc = pool.ParseObject("<< /Filter /Standard /V 2 /R 3 /Length 128 /O <00> /U <00> /P -4 >>");
    pool.OnResolve = [&](const TPDFIndRef*, std::uint32_t n, std::uint32_t) -> TPDFObject* {
        return n == 9 ? enc : nullptr;
    };
    TPDFSecurityHandler h;
    h.ReadEncryption(PDFCast<TPDFDictionary>(pool.ParseObject("<< /Encrypt 9 0 R /ID [<ABCD> <EF>] >>")));
    EXPECT_EQ(h.EncryptionState(), 1);
    EXPECT_EQ(h.EncryptionObjectNumber(), 9u);
    EXPECT_EQ(h.KeyBits(), 128);
    // Each call replaces the previous result, so one handler can be reused across trailers.
    h.ReadEncryption(PDFCast<TPDFDictionary>(pool.ParseObject("<< /Encrypt 10 0 R >>")));
    EXPECT_EQ(h.EncryptionState(), 2); // a reference to nothing is still encryption
    h.ReadEncryption(PDFCast<TPDFDictionary>(pool.ParseObject("<< /Size 3 >>")));
    EXPECT_EQ(h.EncryptionState(), 0);
}

// /P is kept as 32 bits. 4294967292 is 2^32 - 4 and reads as -4, 3.6 rounds to 4, and a non-number
// gives 0. 99999999999, beyond 32 bits, is clamped to 2147483647.
TEST(SecuritySetUp, UnsignedPermissionsKeepTheirBits) {
    struct Case {
        const char* p;
        std::int32_t value;
    } cases[] = {{"-4", -4}, {"4294967292", -4}, {"-3904", -3904},
                 {"3.6", 4}, {"/None", 0},       {"99999999999", 2147483647}};
    for (auto& c : cases) {
        TPDFStructure pool;
        TPDFSecurityHandler h;
        h.SetUp(pool.ParseObject(std::string("<< /Filter /Standard /V 1 /R 2 /P ") + c.p + " >>"), "");
        EXPECT_EQ(h.Permissions(), c.value) << c.p;
    }
}

// Passwords become Windows-1252 bytes: U+20AC, U+2122 and U+0178 map to 0x80, 0x99 and 0x9F.
// U+0080 has no byte because 0x80 is the euro sign. A character outside the code page, such as
// omega, gives nullopt.
TEST(Passwords, Windows1252Bytes) {
    struct Case {
        std::u16string wide;
        std::optional<std::string> bytes;
    } cases[] = {
        {u"abc", "abc"},
        {u"p\u00e4ss", "p\xe4ss"},
        {u"\u20ac\u2122\u0178", "\x80\x99\x9f"},
        {u"\u0081\u008d", "\x81\x8d"}, // unassigned bytes stand for themselves
        {u"\u0080", std::nullopt},
        {u"\u03a9mega", std::nullopt},
        {u"", ""},
    };
    for (auto& c : cases) EXPECT_EQ(PasswordToWindows1252(c.wide), c.bytes);
}

// The UTF-8 form drops a leading U+FEFF. Unpaired surrogates and noncharacters such as U+FDD0,
// U+FFFF and U+1FFFE become U+FFFD (EF BF BD). A surrogate pair is encoded as four bytes, and the
// result is cut to 127 bytes.
TEST(Passwords, Utf8Bytes) {
    struct Case {
        std::u16string wide;
        std::string bytes;
    } cases[] = {
        {u"p\u00e4ss", "p\xc3\xa4ss"},
        {u"\ufeffab", "ab"},
        {std::u16string({u'a', 0xD800, u'b'}), "a\xef\xbf\xbd"
                                               "b"},
        {std::u16string({u'a', 0xDC00}), "a\xef\xbf\xbd"},
        {u"\ufdd0\uffff", "\xef\xbf\xbd\xef\xbf\xbd"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
        {u"\U0001FFFE", "\xef\xbf\xbd"},
        {std::u16string(200, u'a'), std::string(127, 'a')},
        {std::u16string({0xE703, 0xF800}) + u"abcd", "abc"},
        {std::u16string({0xE709, 0xF800}) + u"ab", "ab"},
    };
    for (auto& c : cases) EXPECT_EQ(PasswordToUtf8(c.wide), c.bytes);
}

// Streams whose /Type is XRef stay as stored, and metadata streams stay as stored only when
// /EncryptMetadata is false. A /Crypt first filter keeps a stream as stored unless its /Name is
// StdCF. A /Crypt that is not the first filter has no such effect.
TEST(StreamRules, WhichStreamsStayStored) {
    struct Case {
        const char* dict;
        bool metadataEncrypted; // /EncryptMetadata
        bool encrypted;
    } cases[] = {
        {"<< /Length 3 >>", true, true},
        {"<< /Type /XRef /W [1 2 1] >>", true, false},
        {"<< /Type /Metadata /Subtype /XML >>", true, true},
        {"<< /Type /Metadata /Subtype /XML >>", false, false},
        {"<< /Filter /Crypt >>", true, false},
        {"<< /Filter /Crypt /DecodeParms << /Name /Identity >> >>", true, false},
        {"<< /Filter /Crypt /DecodeParms << /Name /StdCF >> >>", true, true},
        {"<< /Filter [/Crypt /FlateDecode] /DecodeParms [<< /Name /Identity >> null] >>", true, false},
        {"<< /Filter [/Crypt /FlateDecode] /DecodeParms [<< /Name /StdCF >> null] >>", true, true},
        {"<< /Filter [/FlateDecode /Crypt] >>", true, true},
    };
    for (auto& c : cases) {
        TPDFStructure pool;
        TPDFSecurityHandler h;
        h.SetUp(pool.ParseObject(std::string("<< /Filter /Standard /V 4 /R 4 /P -4 /EncryptMetadata ") +
                                 (c.metadataEncrypted ? "true" : "false") + CF("AESV2") + " >>"),
                "");
        EXPECT_EQ(h.StreamIsEncrypted(PDFCast<TPDFDictionary>(pool.ParseObject(c.dict))), c.encrypted)
            << c.dict << " EncryptMetadata " << c.metadataEncrypted;
    }
}

// After a refused password, ObjectKey stays empty, and strings pass through DecryptString and
// DecryptObject unchanged.
TEST(StreamRules, NothingHappensWithoutAccess) {
    TPDFStructure pool;
    TPDFSecurityHandler h;
    h.SetUp(pool.ParseObject(std::string("<< ") + kRC4 + " /V 2 /R 3 >>"), "");
    EXPECT_FALSE(h.Authenticate(u"guess").Granted());
    EXPECT_EQ(h.ObjectKey(1, 0), "");
    EXPECT_EQ(h.DecryptString(1, 0, "stored"), "stored");
    auto* s = pool.ParseObject("(stored)");
    h.DecryptObject(s, 1, 0);
    EXPECT_EQ(PDFCast<TPDFString>(s)->Bytes(), "stored");
}
