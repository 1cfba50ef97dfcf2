// The encrypted files of the shared corpus (made by qpdf, passwords in its manifest):
// both passwords open them with qpdf's file key, a wrong one does not, and decrypted
// streams equal qpdf's.
#include "EncryptedFile.h"
#include "security/VarnelPDFLibraryEncrypt.h"
#include "support/Corpus.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::securitytest;
namespace fs = std::filesystem;

namespace {

// One corpus file and both of its passwords, as the manifest gives them.
struct TCorpusEntry {
    std::string File, User, Owner;
};

// qpdf's encrypted copies, whose passwords are all known.
std::vector<TCorpusEntry> EncryptedCorpusFiles() {
    std::vector<TCorpusEntry> out;
    // rfind with position 0 is a prefix test: only names starting with 'gen__enc_' whose user and
    // owner passwords are both known are kept.
    for (const auto& f : corvane::testing::ReadCorpusManifest())
        if (f.Name.rfind("gen__enc_", 0) == 0 && f.UserKnown && f.OwnerKnown)
            out.push_back({f.Name, f.UserPassword, f.OwnerPassword});
    return out;
}

} // namespace

TEST(CorpusEncrypted, OpensWithQpdfKeys) {
    if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
    const auto entries = EncryptedCorpusFiles();
    // An empty manifest means there is no corpus, and the test skips. Otherwise at least 15
    // encrypted files must be present, so a shrinking corpus fails instead of passing with nothing
    // checked.
    if (corvane::testing::ReadCorpusManifest().empty()) GTEST_SKIP() << "no corpus at " << CORVANE_CORPUS_DIR;
    ASSERT_GE(entries.size(), 15u);
    for (const auto& e : entries) {
        SCOPED_TRACE(e.File);
        const fs::path path = fs::path(CORVANE_CORPUS_DIR) / e.File;
        TEncryptedFile file(ReadAll(path));
        ASSERT_NE(file.EncryptValue(), nullptr);
        // Each password is checked against qpdf's report for that same password. Which passwords
        // matched, the file key, permissions, key length and revision must all agree.
        for (const std::string& password : {e.User, e.Owner}) {
            const auto oracle = QpdfView(path, password);
            ASSERT_TRUE(oracle.has_value());
            TPDFSecurityHandler h;
            // SetUp takes the /Encrypt value, the first /ID string and the /Encrypt object number,
            // and runs before Authenticate. The manifest's UTF-8 passwords are widened with
            // Utf8ToWide.
            h.SetUp(file.EncryptValue(), file.FirstID(), file.EncryptNumber());
            const TPDFAccess access = h.Authenticate(Utf8ToWide(password));
            EXPECT_EQ(access.User, oracle->User);
            EXPECT_EQ(access.Owner, oracle->Owner);
            EXPECT_EQ(ToHex(h.FileKey()), oracle->KeyHex);
            EXPECT_EQ(h.Permissions(), oracle->P);
            EXPECT_EQ(h.KeyBits(), oracle->Bits);
            EXPECT_EQ(h.Revision(), oracle->R);
        }
        // A fresh handler is set up for the wrong password, so nothing granted earlier carries
        // over.
        TPDFSecurityHandler wrong;
        wrong.SetUp(file.EncryptValue(), file.FirstID(), file.EncryptNumber());
        EXPECT_FALSE(wrong.Authenticate(u"not-the-password").Granted());

        TPDFSecurityHandler h;
        h.SetUp(file.EncryptValue(), file.FirstID(), file.EncryptNumber());
        // The owner password must grant access before any stream is decrypted.
        ASSERT_TRUE(h.Authenticate(Utf8ToWide(e.Owner)).Owner);
        int checked = 0;
        // std::map iterates in ascending object number, so the first four streams are compared.
        // DecryptObject changes the stream in place, and its RawData must then equal qpdf's raw
        // data for the same object.
        for (auto [number, object] : file.Objects) {
            auto* s = PDFCast<TPDFStream>(object);
            if (!s || checked >= 4) continue;
            h.DecryptObject(s, number, s->GenNumber);
            EXPECT_EQ(s->RawData(), QpdfRawStream(path, e.Owner, number)) << "object " << number;
            ++checked;
        }
        // Fails a file in which no stream was found.
        EXPECT_GT(checked, 0);
    }
}
