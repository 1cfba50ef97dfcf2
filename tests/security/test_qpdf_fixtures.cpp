// The handler against files encrypted by qpdf: every revision, user, owner, wrong and
// empty passwords, and the file key, permissions and key length qpdf reports.
#include "EncryptedFile.h"
#include "security/VarnelPDFLibraryAES.h"
#include "security/VarnelPDFLibraryEncrypt.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

using namespace corvane;
using namespace corvane::securitytest;
namespace fs = std::filesystem;

namespace {

// One qpdf-made file: its name, the qpdf encryption options used to make it, and its user and
// owner passwords. An empty User means the file opens with no password.
struct TFixture {
    const char* Name;
    const char* EncryptArgs; // qpdf options, up to and including "--encrypt ... --"
    const char* User;        // UTF-8
    const char* Owner;
};

// Each file is made by: qpdf --object-streams=disable --stream-data=preserve ARGS base.pdf NAME.pdf
const TFixture kFixtures[] = {
    {"rc4_40_R2", "--allow-weak-crypto --encrypt u-40 o-40 40 --", "u-40", "o-40"},
    {"rc4_40_R2_owneronly", "--allow-weak-crypto --encrypt '' o-only40 40 --", "", "o-only40"},
    {"rc4_128_R3", "--allow-weak-crypto --encrypt u-128 o-128 128 --use-aes=n --", "u-128", "o-128"},
    {"rc4_128_R3_restricted",
     "--allow-weak-crypto --encrypt u-r3r o-r3r 128 --use-aes=n --print=none --extract=n --modify=none "
     "--annotate=n --",
     "u-r3r", "o-r3r"},
    {"rc4_128_R3_latin1", "--allow-weak-crypto --encrypt 'pässwörd' 'Öwner-ß' 128 --use-aes=n --", "pässwörd",
     "Öwner-ß"},
    {"rc4_128_R4", "--allow-weak-crypto --encrypt u-r4rc4 o-r4rc4 128 --use-aes=n --force-V4 --", "u-r4rc4",
     "o-r4rc4"},
    {"aes_128_R4", "--encrypt u-aes128 o-aes128 128 --use-aes=y --", "u-aes128", "o-aes128"},
    {"aes_128_R4_cleartextmeta", "--encrypt u-m o-m 128 --use-aes=y --cleartext-metadata --", "u-m", "o-m"},
    {"aes_128_R4_owneronly", "--encrypt '' o-only128 128 --use-aes=y --", "", "o-only128"},
    {"aes_128_R4_samepw", "--encrypt same-pw same-pw 128 --use-aes=y --", "same-pw", "same-pw"},
    {"aes_256_R5", "--allow-weak-crypto --encrypt u-r5 o-r5 256 --force-R5 --", "u-r5", "o-r5"},
    {"aes_256_R6", "--encrypt u-r6 o-r6 256 --", "u-r6", "o-r6"},
    {"aes_256_R6_restricted", "--encrypt '' o-restr6 256 --print=low --extract=n --modify=none --", "",
     "o-restr6"},
    {"aes_256_R6_cleartextmeta", "--encrypt u-r6m o-r6m 256 --cleartext-metadata --", "u-r6m", "o-r6m"},
    {"aes_256_R6_utf8", "--encrypt 'pässwörd-ü' 'Öwner-ß-Ωμέγα-日本' 256 --", "pässwörd-ü",
     "Öwner-ß-Ωμέγα-日本"},
};

class QpdfFixtures : public ::testing::Test {
protected:
    // Makes every fixture once for the whole suite, in a directory named after the process id so
    // that runs at the same time do not share files. Without qpdf nothing is made and Dir stays
    // empty.
    static void SetUpTestSuite() {
        if (!HaveQpdf()) return;
        Dir = fs::temp_directory_path() / ("corvane-security-" + std::to_string(getpid()));
        fs::create_directories(Dir);
        WriteAll(Dir / "base.pdf", BasePDF());
        for (const TFixture& f : kFixtures) {
            const auto out = Dir / (std::string(f.Name) + ".pdf");
            RunShell("qpdf --object-streams=disable --stream-data=preserve " + std::string(f.EncryptArgs) +
                     " " + ShellQuote((Dir / "base.pdf").string()) + " " + ShellQuote(out.string()));
        }
    }
    // Dir is empty only when SetUpTestSuite returned early for lack of qpdf, so nothing is removed
    // then.
    static void TearDownTestSuite() {
        if (!Dir.empty()) fs::remove_all(Dir);
    }
    // Skips each test on its own when qpdf is missing, since the fixtures were never made.
    void SetUp() override {
        if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
    }
    static fs::path Dir;
};

fs::path QpdfFixtures::Dir;

// Maps qpdf's method name to the handler's CipherKind numbers: RC4 1, AESv2 2, AESv3 3, anything
// else 0.
int CipherKindOf(const std::string& qpdfMethod) {
    if (qpdfMethod == "RC4") return 1;
    if (qpdfMethod == "AESv2") return 2;
    if (qpdfMethod == "AESv3") return 3;
    return 0;
}

} // namespace

TEST_F(QpdfFixtures, PasswordsKeysAndFactsMatchQpdf) {
    for (const TFixture& f : kFixtures) {
        SCOPED_TRACE(f.Name);
        const fs::path path = Dir / (std::string(f.Name) + ".pdf");
        ASSERT_TRUE(fs::exists(path));
        TEncryptedFile file(ReadAll(path));
        ASSERT_NE(file.EncryptValue(), nullptr);
        // Tries the user, owner, wrong and empty passwords on each file. For owner-only fixtures
        // the empty password is the user password, so qpdf and the handler must both accept it.
        for (const std::string& password :
             {std::string(f.User), std::string(f.Owner), std::string("wrong"), std::string()}) {
            SCOPED_TRACE("password '" + password + "'");
            // QpdfView has a value only when qpdf opened the file with this password, and that
            // value is what the handler's results are compared against.
            const auto oracle = QpdfView(path, password);
            // Both handler flavours must agree with qpdf on every fact below.
            for (auto flavour : {TPDFSecurityFlavour::Document, TPDFSecurityFlavour::DirectAccess}) {
                TPDFSecurityHandler h(flavour);
                h.SetUp(file.EncryptValue(), file.FirstID(), file.EncryptNumber());
                // SetUp alone marks the handler as encrypted, before any password is given.
                EXPECT_EQ(h.EncryptionState(), 1);
                const TPDFAccess access = h.Authenticate(Utf8ToWide(password));
                ASSERT_EQ(access.Granted(), oracle.has_value());
                EXPECT_EQ(h.OpensWithEmptyPassword(), std::string(f.User).empty());
                EXPECT_EQ(h.UserPasswordSet(), !std::string(f.User).empty());
                // A refused password must leave no file key behind and no means to decrypt.
                if (!oracle) {
                    EXPECT_TRUE(h.FileKey().empty());
                    EXPECT_FALSE(h.CanDecrypt());
                    continue;
                }
                EXPECT_EQ(access.User, oracle->User);
                EXPECT_EQ(access.Owner, oracle->Owner);
                EXPECT_EQ(ToHex(h.FileKey()), oracle->KeyHex);
                EXPECT_EQ(h.Permissions(), oracle->P);
                EXPECT_EQ(h.Revision(), oracle->R);
                EXPECT_EQ(h.Version(), oracle->V);
                EXPECT_EQ(h.KeyBits(), oracle->Bits);
                EXPECT_EQ(h.CipherKind(), CipherKindOf(oracle->Method));
                EXPECT_EQ(h.IsRevision6(), oracle->R == 6);
                // The handler must report an owner password as set exactly when this
                // authentication did not give both user and owner access.
                EXPECT_EQ(h.OwnerPasswordSet(), !(access.User && access.Owner));
            }
        }
    }
}

TEST_F(QpdfFixtures, DecryptedObjectsMatchQpdf) {
    for (const TFixture& f : kFixtures) {
        SCOPED_TRACE(f.Name);
        const fs::path path = Dir / (std::string(f.Name) + ".pdf");
        TEncryptedFile file(ReadAll(path));
        TPDFSecurityHandler h;
        h.SetUp(file.EncryptValue(), file.FirstID(), file.EncryptNumber());
        // The owner password opens every fixture, including those with an empty user password.
        ASSERT_TRUE(h.Authenticate(Utf8ToWide(f.Owner)).Owner);
        int streams = 0;
        for (auto [number, object] : file.Objects) {
            // The encryption dictionary's own object is never encrypted, so it has no object key
            // and is skipped.
            if (number == h.EncryptionObjectNumber()) {
                EXPECT_EQ(h.ObjectKey(number, 0), "");
                continue;
            }
            // Decrypts in place with the object's own number and generation.
            h.DecryptObject(object, number, object->GenNumber);
            if (auto* s = PDFCast<TPDFStream>(object)) {
                ++streams;
                EXPECT_EQ(s->RawData(), QpdfRawStream(path, f.Owner, number)) << "object " << number;
                // After decryption, /Length must equal the decrypted size, and the stream must not
                // be marked changed.
                EXPECT_EQ(s->Dictionary()->GetInteger("Length", -1), static_cast<int>(s->RawData().size()));
                EXPECT_FALSE(s->IsChanged());
            }
        }
        // Each fixture holds exactly two streams.
        EXPECT_EQ(streams, 2);
        // The Info strings must read as plain text once every object has been decrypted.
        auto* info = file.Trailer->GetDictionary("Info");
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->GetText("Title"), "Corvane title");
        EXPECT_EQ(info->GetText("Producer"), "corvane security test");
    }
}

TEST_F(QpdfFixtures, EmptyPasswordNeverOwnsRevision6) {
    // qpdf takes the empty owner password as proof of ownership; we do not.
    const fs::path path = Dir / "aes_256_R6_bothempty.pdf";
    // Both passwords are empty, which qpdf accepts for AES-256.
    RunShell("qpdf --object-streams=disable --encrypt '' '' 256 -- " +
             ShellQuote((Dir / "base.pdf").string()) + " " + ShellQuote(path.string()));
    TEncryptedFile file(ReadAll(path));
    TPDFSecurityHandler h;
    h.SetUp(file.EncryptValue(), file.FirstID(), file.EncryptNumber());
    // The empty password opens the file as user but never as owner, yet the file key must still
    // match qpdf's.
    const TPDFAccess access = h.Authenticate(u"");
    EXPECT_TRUE(access.User);
    EXPECT_FALSE(access.Owner);
    EXPECT_FALSE(h.UserPasswordSet());
    EXPECT_TRUE(h.OwnerPasswordSet());
    EXPECT_EQ(ToHex(h.FileKey()), QpdfView(path, "")->KeyHex);
}

TEST_F(QpdfFixtures, PasswordOutsideWindows1252OpensOnlyAES256) {
    // An RC4 file's password is taken as Windows-1252 bytes: a letter outside it cannot match.
    const fs::path base = Dir / "base.pdf";
    // Ω is not in Windows-1252, while the owner password "owner-x" is ASCII and opens both files.
    const std::string password = "Ωmega";
    struct Case {
        const char* args;
        bool opens;
    } cases[] = {
        {"--encrypt 'Ωmega' owner-x 256 --", true},
        {"--allow-weak-crypto --encrypt 'Ωmega' owner-x 128 --use-aes=n --", false},
    };
    for (auto& c : cases) {
        // Both cases write to the same path, and each run of qpdf replaces the file from the case
        // before.
        const fs::path path = Dir / "omega.pdf";
        RunShell("qpdf --object-streams=disable " + std::string(c.args) + " " + ShellQuote(base.string()) +
                 " " + ShellQuote(path.string()));
        TEncryptedFile file(ReadAll(path));
        TPDFSecurityHandler h;
        h.SetUp(file.EncryptValue(), file.FirstID(), file.EncryptNumber());
        EXPECT_EQ(h.Authenticate(Utf8ToWide(password)).User, c.opens) << c.args;
        EXPECT_TRUE(h.Authenticate(u"owner-x").Owner) << c.args;
    }
}

TEST_F(QpdfFixtures, EditedDictionariesKeepTheirKeys) {
    // One entry of a qpdf-made encryption dictionary rewritten as other writers put it;
    // the file key must stay qpdf's key of the unedited file.
    struct Case {
        const char* fixture;
        const char* from;
        const char* to;
        int bits;
        std::int32_t p;
    } cases[] = {
        {"rc4_128_R3", "/P -4", "/P 4294967292", 128, -4},
        {"rc4_128_R4", "/CFM /V2 /Length 16", "/CFM /V2", 128, -4},
        {"rc4_128_R4", "/CFM /V2 /Length 16", "/CFM /V2 /Length 128", 128, -4},
        {"aes_128_R4", "/CFM /AESV2 /Length 16", "/CFM /AESV2 /Length 128", 128, -4},
        {"aes_256_R6", "/CFM /AESV3 /Length 32", "/CFM /AESV3", 256, -4},
        {"aes_256_R6", "/CFM /AESV3 /Length 32", "/CFM /AESV3 /Length 16", 256, -4},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + ": " + c.to);
        const fs::path path = Dir / (std::string(c.fixture) + ".pdf");
        std::string bytes = ReadAll(path);
        // Only the first occurrence of the text is replaced.
        const std::size_t at = bytes.find(c.from);
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at, std::strlen(c.from), c.to);
        // Picks the user password of the fixture being edited.
        const std::string user = c.fixture == std::string("rc4_128_R3")   ? "u-128"
                                 : c.fixture == std::string("rc4_128_R4") ? "u-r4rc4"
                                 : c.fixture == std::string("aes_128_R4") ? "u-aes128"
                                                                          : "u-r6";
        TEncryptedFile file(bytes);
        TPDFSecurityHandler h;
        h.SetUp(file.EncryptValue(), file.FirstID(), file.EncryptNumber());
        EXPECT_TRUE(h.Authenticate(Utf8ToWide(user)).User);
        // QpdfView reads the unedited file on disk, so its key is the reference the edited copy
        // must reproduce.
        EXPECT_EQ(ToHex(h.FileKey()), QpdfView(path, user)->KeyHex);
        EXPECT_EQ(h.KeyBits(), c.bits);
        // 4294967292 is 2^32 − 4, the unsigned form of −4, and it must read back as −4.
        EXPECT_EQ(h.Permissions(), c.p);
    }
}

TEST_F(QpdfFixtures, AESStringsWithBadPaddingBecomeEmpty) {
    TEncryptedFile file(ReadAll(Dir / "aes_128_R4.pdf"));
    TPDFSecurityHandler h;
    h.SetUp(file.EncryptValue(), file.FirstID(), file.EncryptNumber());
    ASSERT_TRUE(h.Authenticate(u"u-aes128").User);
    // For AES-128 the object key is 16 bytes.
    const std::string key = h.ObjectKey(6, 0);
    ASSERT_EQ(key.size(), 16u);
    const std::string iv(16, '\x07');
    // One-block strings: a final 0x01 is one pad byte and is removed. Pad bytes 0x02 0x03 0x03
    // disagree, and '!' (0x21) is above 16, so both give "". Input shorter than an IV also gives
    // "".
    EXPECT_EQ(h.DecryptString(6, 0, iv + AESEncryptCBC(key, iv, "fifteen bytes!!\x01")), "fifteen bytes!!");
    EXPECT_EQ(h.DecryptString(6, 0, iv + AESEncryptCBC(key, iv, "thirteen byte\x02\x03\x03")), "");
    EXPECT_EQ(h.DecryptString(6, 0, iv + AESEncryptCBC(key, iv, "sixteen bytes!!!")), "");
    EXPECT_EQ(h.DecryptString(6, 0, "short"), "");
    // Our own encryption reads back, with a fresh IV each time.
    const std::string sealed = h.EncryptBytes(key, "round trip");
    // Two encryptions of the same text differ, because each draws its own IV.
    EXPECT_NE(sealed, h.EncryptBytes(key, "round trip"));
    EXPECT_EQ(h.DecryptString(6, 0, sealed), "round trip");
}

TEST_F(QpdfFixtures, EncryptObjectMirrorsDecryptObject) {
    for (const char* name : {"rc4_128_R3", "aes_128_R4", "aes_256_R6"}) {
        SCOPED_TRACE(name);
        TEncryptedFile file(ReadAll(Dir / (std::string(name) + ".pdf")));
        TPDFSecurityHandler h;
        h.SetUp(file.EncryptValue(), file.FirstID(), file.EncryptNumber());
        bool opened = false;
        // Each file opens with only one of these passwords. The || stops calling Authenticate
        // after the first success, so the handler is left in the state of the password that
        // worked.
        for (const char* pw : {"u-128", "u-aes128", "u-r6"})
            opened = opened || h.Authenticate(Utf8ToWide(pw)).User;
        ASSERT_TRUE(opened);
        TPDFStructure pool;
        TPDFObject* obj = pool.ParseObject("<< /A (alpha) /B [ (beta) << /C (gamma) >> ] /N 5 >>");
        TPDFStream* stream = pool.NewStreamOf(pool.NewDictionary(), "stream data");
        const std::string before = obj->ToText();
        // One key from object 12 is used both ways, so encrypting and then decrypting must be
        // exact inverses.
        const std::string key = h.ObjectKey(12, 0);
        h.EncryptObject(obj, key);
        h.EncryptObject(stream, key);
        EXPECT_NE(obj->ToText(), before);
        EXPECT_NE(stream->RawData(), "stream data");
        h.DecryptObject(obj, key);
        h.DecryptObject(stream, key);
        EXPECT_EQ(obj->ToText(), before);
        EXPECT_EQ(stream->RawData(), "stream data");
        // Decryption sets /Length back to the 11 bytes of "stream data".
        EXPECT_EQ(stream->Dictionary()->GetInteger("Length", -1), 11);
    }
}
