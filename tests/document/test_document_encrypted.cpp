/*
 * Has qpdf encrypt a small document in several ways, loads each result with TPDFDocument and
 * checks that strings and streams come back decrypted with either password and that a wrong
 * password is refused. Encrypted writes the plain build to a per-process temporary folder, runs
 * qpdf without object streams or stream compression, and returns the encrypted bytes. Secret and
 * Content then reach the catalog's /Extra string and the first page's first content stream through
 * the catalog and page tree. Both tests skip when qpdf is not installed.
 */
#include "document/VarnelPDFLibraryDocument.h"
#include "filters/VarnelPDFLibraryFilters.h"
#include "platform/VarnelPDFLibraryPlatform.h"
#include "support/PdfBuilder.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace corvane;
using namespace corvane::testing;

namespace {

// The minimal document with a text string, encrypted by qpdf with the given arguments.
std::string Encrypted(const std::vector<std::string>& how) {
    // The process id in the name keeps parallel test processes apart; the folder is removed before
    // returning.
    auto dir = std::filesystem::temp_directory_path() / ("corvane-enc-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    TPdfBuilder b = TPdfBuilder::Minimal();
    b.Set(5, "(secret text)");
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R /Extra 5 0 R >>");
    EXPECT_TRUE(WriteFileAtomicallyUtf8((dir / "plain.pdf").string(), b.BuildTable()));
    // --allow-weak-crypto lets qpdf write the 40-bit and 128-bit RC4 cases; without object streams
    // and compression each object stays a plain encrypted one, and the content decodes to its
    // original bytes.
    std::vector<std::string> argv = {"qpdf", "--allow-weak-crypto", "--object-streams=disable", "--compress-streams=n", "--encrypt"};
    argv.insert(argv.end(), how.begin(), how.end());
    // "--" ends the --encrypt options; the input and output paths follow.
    argv.push_back("--");
    argv.push_back((dir / "plain.pdf").string());
    argv.push_back((dir / "enc.pdf").string());
    EXPECT_EQ(RunTool(argv).ExitCode, 0);
    std::string out;
    // If qpdf wrote nothing, out stays empty, which the caller catches with ASSERT_FALSE.
    ReadWholeFileUtf8((dir / "enc.pdf").string(), out);
    std::filesystem::remove_all(dir);
    return out;
}

// The catalog's /Extra string and the page's content, reached from the trailer
// (qpdf renumbers objects).
std::string Secret(TPDFDocument& doc) {
    auto* s = PDFCast<TPDFString>(doc.Catalog()->GetValue("Extra"));
    return s ? s->Bytes() : std::string("<none>");
}

std::string Content(TPDFDocument& doc) {
    auto* kids = doc.PageTreeRoot()->GetArray("Kids");
    auto* page = kids ? PDFCast<TPDFDictionary>(kids->ResolvedItem(0)) : nullptr;
    if (!page) return "<none>";
    // Loading a page may append a content stream of its own: take the first.
    TPDFObject* contents = page->GetValue("Contents");
    if (auto* a = PDFCast<TPDFArray>(contents)) contents = a->ResolvedItem(0);
    auto* content = PDFCast<TPDFStream>(contents);
    return content ? DecodeStream(*content) : std::string("<none>");
}

} // namespace

TEST(EncryptedDocument, PasswordsAndDecryptedObjects) {
    if (!ToolAvailable("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    struct Case {
        std::vector<std::string> how;
    } cases[] = {{{"user", "owner", "40"}}, {{"user", "owner", "128"}}, {{"user", "owner", "128", "--use-aes=y"}},
                 {{"user", "owner", "256"}}};
    for (auto& c : cases) {
        std::string file = Encrypted(c.how);
        ASSERT_FALSE(file.empty());
        for (const char16_t* pw : {u"user", u"owner"}) {
            TPDFDocument doc;
            ASSERT_EQ(doc.LoadDocument(file, pw), LoadOutcome::Loaded) << c.how[2];
            EXPECT_TRUE(doc.IsEncrypted());
            // Both passwords are non-empty, so the empty password must not open these files.
            EXPECT_FALSE(doc.OpensWithEmptyPassword());
            EXPECT_EQ(Secret(doc), "secret text") << c.how[2];
            EXPECT_EQ(Content(doc), "0 0 m 100 100 l S") << c.how[2];
        }
        TPDFDocument doc;
        EXPECT_EQ(doc.LoadDocument(file, u"wrong"), LoadOutcome::PasswordRefused);
        EXPECT_EQ(doc.Trailer()->Count(), 0); // reset after the refusal
    }
}

TEST(EncryptedDocument, WithoutIdIsDecryptedWhole) {
    if (!ToolAvailable("qpdf")) GTEST_SKIP() << "qpdf is not installed";
    // AES-256 keys do not depend on /ID, so the file still opens once /ID is gone.
    std::string file = Encrypted({"user", "owner", "256"});
    // /ID and /XD are both three bytes, so no offset moves.
    std::size_t id = file.find("/ID");
    ASSERT_NE(id, std::string::npos);
    file.replace(id, 3, "/XD");
    TPDFDocument doc;
    ASSERT_EQ(doc.LoadDocument(file, u"user"), LoadOutcome::Loaded);
    // Loading leaves the file counted as not encrypted, with /Encrypt gone from the trailer, yet
    // an /ID array is still found in the trailer although the file's own was renamed.
    EXPECT_FALSE(doc.IsEncrypted());
    EXPECT_EQ(doc.Trailer()->GetValue("Encrypt", false), nullptr);
    ASSERT_NE(doc.Trailer()->GetArray("ID"), nullptr);
    EXPECT_EQ(Secret(doc), "secret text");
}
