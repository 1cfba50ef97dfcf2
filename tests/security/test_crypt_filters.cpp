// Crypt filters other writers use: a filter named something other than StdCF, and /StmF or
// /StrF naming Identity. The files are qpdf's AES-128 output, edited byte for byte (no offset
// moves); qpdf opens each edited file with its password, and so must we.
#include "EncryptedFile.h"
#include "document/VarnelPDFLibraryDocument.h"
#include "filters/VarnelPDFLibraryFilters.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace corvane;
using namespace corvane::securitytest;
namespace fs = std::filesystem;

namespace {

// The user password, used both when encrypting with qpdf and when opening the edited files; the
// owner password is 'o-cf'.
const char* kUser = "u-cf";
// The same text as BasePDF's content stream; ClearContent writes it back over the encrypted data.
const std::string kContent = "BT /F1 12 Tf 72 700 Td (Corvane secret text) Tj ET\n";

// Offset of the header "N 0 obj" of object number (after a line end), or npos.
std::size_t HeaderOf(const std::string& bytes, std::uint32_t number) {
    // A match counts only at the start of the file or right after a line end, so a search for
    // object 1 skips '11 0 obj' and '21 0 obj'.
    const std::string header = std::to_string(number) + " 0 obj";
    for (std::size_t at = bytes.find(header); at != std::string::npos; at = bytes.find(header, at + 1))
        if (at == 0 || bytes[at - 1] == '\n' || bytes[at - 1] == '\r') return at;
    return std::string::npos;
}

// Replaces bytes [from, from + length) with text padded with spaces to the same length.
bool Overwrite(std::string& bytes, std::size_t from, std::size_t length, const std::string& text) {
    // Keeping the same length keeps every byte offset, so the cross-reference table still points
    // at the right objects. Text longer than the range, or an npos start, leaves the bytes as they
    // are and returns false. For example, replacing the 25-byte '/StmF /StdCF /StrF /StdCF' with
    // '/StmF/Identity' appends 11 spaces.
    if (from == std::string::npos || text.size() > length) return false;
    bytes.replace(from, length, text + std::string(length - text.size(), ' '));
    return true;
}

class CryptFilters : public ::testing::Test {
protected:
    // Runs once for the suite. Without qpdf it returns early and leaves both numbers at 0, and
    // SetUp then skips every test. The directory name carries the process id, so parallel runs do
    // not share files.
    static void SetUpTestSuite() {
        if (!HaveQpdf()) return;
        Dir = fs::temp_directory_path() / ("corvane-cryptfilters-" + std::to_string(getpid()));
        fs::create_directories(Dir);
        WriteAll(Dir / "base.pdf", BasePDF());
        // Encrypts with AES-128 and the user password kUser. Object streams are disabled so every
        // object has its own 'n 0 obj' header for TEncryptedFile and HeaderOf. Stream data is
        // preserved so the content stream stays unfiltered and can be replaced by its plain text.
        RunShell("qpdf --object-streams=disable --stream-data=preserve --encrypt " + std::string(kUser) +
                 " o-cf 128 --use-aes=y -- " + ShellQuote((Dir / "base.pdf").string()) + " " +
                 ShellQuote((Dir / "aes.pdf").string()));
        Original = ReadAll(Dir / "aes.pdf");
        TEncryptedFile file(Original);
        for (auto [number, object] : file.Objects) {
            auto* s = PDFCast<TPDFStream>(object);
            // Of BasePDF's streams only the content stream has no /Type; if several streams
            // matched, the one with the highest number would be kept.
            if (s && s->Dictionary()->TypeName().empty()) ContentNumber = number;
        }
        // The Info dictionary's number comes from the trailer's /Info entry, read unresolved as a
        // reference.
        if (auto* info = file.Trailer ? PDFCast<TPDFIndRef>(file.Trailer->GetValue("Info", false)) : nullptr)
            InfoNumber = info->TargetNumber;
    }
    static void TearDownTestSuite() {
        if (!Dir.empty()) fs::remove_all(Dir);
    }
    // Each case edits the exact text '/StmF /StdCF /StrF /StdCF', so the test stops if qpdf wrote
    // the dictionary differently or if setup failed.
    void SetUp() override {
        if (!HaveQpdf()) GTEST_SKIP() << "qpdf is not installed";
        ASSERT_NE(Original.find("/StmF /StdCF /StrF /StdCF"), std::string::npos);
        ASSERT_NE(ContentNumber, 0u);
        ASSERT_NE(InfoNumber, 0u);
    }

    // The stream data of the content stream replaced by the plain content (padded).
    static bool ClearContent(std::string& bytes) {
        // The data range runs from just after 'stream' and its newline to 'endstream', less the
        // line ends before 'endstream', which stay in place. The encrypted data is longer than
        // kContent because AES adds an initial vector and padding. The rest is filled with spaces
        // while /Length is unchanged, so the decoded content ends in spaces.
        const std::size_t header = HeaderOf(bytes, ContentNumber);
        const std::size_t data = bytes.find("stream\n", header) + 7;
        const std::size_t end = bytes.find("endstream", data);
        if (header == std::string::npos || end == std::string::npos) return false;
        std::size_t length = end - data;
        while (length > 0 && (bytes[data + length - 1] == '\n' || bytes[data + length - 1] == '\r')) --length;
        return Overwrite(bytes, data, length, kContent);
    }

    // The Info strings replaced by plain literal strings (padded).
    static bool ClearInfoStrings(std::string& bytes) {
        // Each key is searched from the Info header, so the order of /Title and /Producer in the
        // dictionary does not matter. The value runs from the next '<' or '(' to the next '>' or
        // ')', which covers a hex or literal encrypted string. It becomes a plain literal string
        // padded to the same length.
        const std::size_t header = HeaderOf(bytes, InfoNumber);
        for (auto [key, value] : {std::pair<std::string, std::string>{"/Title", "Corvane title"},
                                  {"/Producer", "corvane security test"}}) {
            const std::size_t at = bytes.find(key, header);
            const std::size_t open = bytes.find_first_of("<(", at);
            const std::size_t close = bytes.find_first_of(">)", open);
            if (at == std::string::npos || close == std::string::npos) return false;
            if (!Overwrite(bytes, open, close + 1 - open, "(" + value + ")")) return false;
        }
        return true;
    }

    // Load starts as Unreadable, so an outcome returned early reads as a failure.
    struct TOutcome {
        LoadOutcome Load = LoadOutcome::Unreadable;
        std::string Content;
        std::string Title;
    };
    // Opens the bytes with this library using the user password and decodes the content stream
    // through its filters. It also turns the Info title from PDF text encoding into UTF-8.
    static TOutcome Ours(const std::string& bytes) {
        TOutcome o;
        TPDFDocument doc;
        o.Load = doc.LoadDocument(bytes, Utf8ToWide(kUser));
        if (o.Load != LoadOutcome::Loaded) return o;
        if (auto* s = PDFCast<TPDFStream>(doc.GetObjectByNumber(ContentNumber))) o.Content = DecodeStream(*s);
        o.Title = WideToUtf8(PDFTextToWide(doc.InfoEntryBytes("Title")));
        return o;
    }
    // qpdf opens the same bytes from a file in Dir, and statuses 0 and 3 count as loaded. Its
    // filtered stream output becomes the content.
    static TOutcome Peers(const std::string& bytes) {
        TOutcome o;
        const fs::path path = Dir / "edited.pdf";
        WriteAll(path, bytes);
        auto [status, content] = RunShell("qpdf --password=" + std::string(kUser) + " --show-object=" +
                                          std::to_string(ContentNumber) + " --filtered-stream-data " +
                                          ShellQuote(path.string()));
        if (status != 0 && status != 3) return o;
        o.Load = LoadOutcome::Loaded;
        o.Content = content;
        // qpdf is the oracle for strings too: poppler takes /StmF /Identity for the strings.
        auto [infoStatus, info] = RunShell("qpdf --password=" + std::string(kUser) + " --show-object=" +
                                           std::to_string(InfoNumber) + " " + ShellQuote(path.string()));
        // The title is the literal string after '/Title (' up to the next ')' in qpdf's object
        // dump, so it stays empty unless qpdf prints the title that way.
        const std::size_t t = info.find("/Title (");
        if (infoStatus == 0 && t != std::string::npos) o.Title = info.substr(t + 8, info.find(')', t) - t - 8);
        return o;
    }

    // State shared by the suite setup and every test: the directory, the untouched encrypted file,
    // and the numbers of the content stream and Info dictionary.
    static fs::path Dir;
    static std::string Original;
    static std::uint32_t ContentNumber, InfoNumber;
};

fs::path CryptFilters::Dir;
std::string CryptFilters::Original;
std::uint32_t CryptFilters::ContentNumber = 0;
std::uint32_t CryptFilters::InfoNumber = 0;

} // namespace

TEST_F(CryptFilters, EditedFilesOpenLikeThePeersOpenThem) {
    struct Case {
        const char* name;
        const char* filters; // replaces "/StmF /StdCF /StrF /StdCF" (same length)
        bool streamsClear, stringsClear;
        const char* rename;  // every "StdCF" becomes this (same length), or nullptr
    } cases[] = {
        {"the filter under another name", "/StmF /StdCF /StrF /StdCF", false, false, "MyOwn"},
        {"streams stored as they are", "/StmF/Identity/StrF/StdCF", true, false, nullptr},
        {"strings stored as they are", "/StmF/StdCF/StrF/Identity", false, true, nullptr},
        {"nothing encrypted (no /StrF means Identity)", "/StmF/Identity", true, true, nullptr},
    };
    // Each case starts from the untouched file and rewrites the filter entries. Where a kind of
    // data is declared stored as is, that data is replaced with plain bytes. Both this library and
    // qpdf must then open the file and agree on content and title.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = Original;
        const std::size_t at = bytes.find("/StmF /StdCF /StrF /StdCF");
        ASSERT_TRUE(Overwrite(bytes, at, 25, c.filters));
        // 'MyOwn' is five bytes like 'StdCF', so renaming keeps offsets. The search resumes at p,
        // where the replaced text no longer matches.
        if (c.rename)
            for (std::size_t p = bytes.find("StdCF"); p != std::string::npos; p = bytes.find("StdCF", p))
                bytes.replace(p, 5, c.rename);
        if (c.streamsClear) {
            ASSERT_TRUE(ClearContent(bytes));
        }
        if (c.stringsClear) {
            ASSERT_TRUE(ClearInfoStrings(bytes));
        }

        const TOutcome ours = Ours(bytes);
        ASSERT_EQ(ours.Load, LoadOutcome::Loaded);
        EXPECT_EQ(ours.Title, "Corvane title");
        // Only a prefix is compared because cleared content is padded with spaces.
        EXPECT_EQ(ours.Content.substr(0, kContent.size()), kContent);
        const TOutcome peers = Peers(bytes);
        ASSERT_EQ(peers.Load, LoadOutcome::Loaded);
        EXPECT_EQ(ours.Content, peers.Content);
        EXPECT_EQ(ours.Title, peers.Title);
    }
    // The wrong password is still refused.
    std::string bytes = Original;
    // With streams declared unencrypted, a wrong password must still be refused: the password
    // check does not depend on the crypt filters.
    ASSERT_TRUE(Overwrite(bytes, bytes.find("/StmF /StdCF /StrF /StdCF"), 25, "/StmF/Identity/StrF/StdCF"));
    TPDFDocument doc;
    EXPECT_EQ(doc.LoadDocument(bytes, u"wrong"), LoadOutcome::PasswordRefused);
}
