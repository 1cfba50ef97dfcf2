// The printer path: page placement on the paper (printed to a file, read back with poppler),
// the page list, the job title, and whole jobs through a private cupsd with a cups-pdf queue.
#include "VarnelPDFLibrary1111.h"
#include "document/VarnelPDFLibraryDocument.h"
#include "pages/VarnelPDFLibraryPageTree.h"
#include "platform/CupsServer.h"
#include "print/VarnelPDFLibraryPrinting.h"
#include "support/Oracles.h"
#include "support/PdfBuilder.h"
#include "support/RunTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace corvane;
using namespace corvane::testing;

namespace {

bool HavePoppler() {
    return ToolAvailable("pdfinfo") && ToolAvailable("pdftoppm");
}

// A document with one page per entry: each page's box, /Rotate and content.
struct TPageSpec {
    double Width, Height;
    std::string Content;
    int Rotate = 0;
};

std::string BuildDocument(const std::vector<TPageSpec>& pages) {
    TPdfBuilder b;
    b.Set(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    int n = 3;
    for (const TPageSpec& p : pages) {
        std::ostringstream box;
        box << "[0 0 " << p.Width << " " << p.Height << "]";
        b.Set(n, "<< /Type /Page /Parent 2 0 R /MediaBox " + box.str() + " /Rotate " +
                     std::to_string(p.Rotate) + " /Contents " + std::to_string(n + 1) + " 0 R >>");
        b.Set(n + 1, TPdfBuilder::Stream("", p.Content));
        kids += std::to_string(n) + " 0 R ";
        n += 2;
    }
    b.Set(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    return b.BuildTable();
}

// A4 with margins of a quarter inch.
TPDFPrinterPaper A4() {
    TPDFPrinterPaper paper;
    paper.Media = "iso_a4_210x297mm";
    paper.Width = 595.28;
    paper.Height = 841.89;
    paper.Left = paper.Right = paper.Top = paper.Bottom = 18;
    return paper;
}

// Page `page` of a PDF file in grey at 72 dots per inch (1 pixel = 1 point).
bool Rasterise(const std::string& pdf, int page, TGreyImage& out) {
    out = PeerPages(TPeer::Pdftoppm, pdf, page, page, 72)[0];
    return !out.Empty();
}

struct TBox {
    double X0 = 0, Y0 = 0, X1 = 0, Y1 = 0; // paper points from the top-left corner
};

// The bounding box of the dark pixels; false when there are none.
bool DarkBox(const TGreyImage& g, TBox& box) {
    int x0 = g.Width, y0 = g.Height, x1 = -1, y1 = -1;
    for (int y = 0; y < g.Height; ++y)
        for (int x = 0; x < g.Width; ++x)
            if (g.At(x, y) < 128) {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x);
                y1 = std::max(y1, y);
            }
    if (x1 < 0) return false;
    box = {double(x0), double(y0), double(x1 + 1), double(y1 + 1)};
    return true;
}

// "Page    1 size: 595.28 x 841.89 pts" lines of pdfinfo for every page.
std::vector<std::pair<double, double>> PageSizes(const std::string& pdf) {
    std::vector<std::pair<double, double>> sizes;
    std::istringstream in(RunTool({"pdfinfo", "-f", "1", "-l", "9999", pdf}).Output);
    std::string line;
    while (std::getline(in, line)) {
        double w = 0, h = 0;
        int page = 0;
        if (std::sscanf(line.c_str(), "Page %d size: %lf x %lf", &page, &w, &h) == 3)
            sizes.emplace_back(w, h);
    }
    return sizes;
}

// Prints pages first..last of a document to a PDF file on paper; the file's name, empty when
// PrintPages failed (message says why).
class PrintToFile : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HavePoppler()) GTEST_SKIP() << "poppler-utils not installed";
        Folder = std::filesystem::temp_directory_path() / ("corvane-print-" + std::to_string(getpid()));
        std::filesystem::create_directories(Folder);
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(Folder, ec);
    }

    std::string Print(const std::string& pdfBytes, int first, std::int32_t settings, int last,
                      std::string& message, const TPDFPrinterPaper& paper = A4()) {
        const std::string out = (Folder / ("job" + std::to_string(++Jobs) + ".pdf")).string();
        TVarnelPDFLibrary1111 pdf;
        EXPECT_EQ(1, pdf.OpenDocumentStream(pdfBytes, u""));
        TNPLPrinter printer("NoSuchPrinterHere");
        printer.OutputFileName = Utf8ToWide(out);
        printer.SetPaper(paper);
        TPDFPrintRequest request;
        request.Tree = pdf.SelectedPageTree();
        request.Titles = {"first title"};
        const int ok = PrintPages(printer, request, first, settings, last, message);
        Title = printer.Title;
        return ok ? out : std::string();
    }

    std::filesystem::path Folder;
    int Jobs = 0;
    std::string Title;
};

} // namespace

TEST(PrintSettings, PackedAsTheFacadeDoesAndReadBack) {
    TVarnelPDFLibrary1111 pdf;
    const std::int32_t s = pdf.PackPrintSettings(0, 1, u"Quarterly report");
    EXPECT_EQ(115216, s);
    EXPECT_EQ("Quarterly report", PrintJobTitle(s, pdf.PrintJobTitles));
    const std::int32_t t = pdf.PackPrintSettings(2, -1, u"second");
    EXPECT_EQ(2 + 16 + 32 + 451 * 256, t);
    EXPECT_EQ("second", PrintJobTitle(t, pdf.PrintJobTitles));
    const TPDFPrintOptions o = PrintOptionsOf(t);
    EXPECT_EQ(2, o.Scaling);
    EXPECT_TRUE(o.AutoRotateCenter);
    EXPECT_TRUE(o.RotateCounterClockwise);
    EXPECT_EQ(0, PrintOptionsOf(7).Scaling); // anything but 1 and 2 is none
    // Settings below the first title number, or naming a title never packed: the default title.
    EXPECT_EQ(kDefaultPrintJobTitle, PrintJobTitle(17, pdf.PrintJobTitles));
    EXPECT_EQ(kDefaultPrintJobTitle, PrintJobTitle(460 * 256, pdf.PrintJobTitles));
}

// Where a page filled black lands on A4 (18 pt margins) for each scaling and rotation choice.
TEST_F(PrintToFile, PagePlacementOnThePaper) {
    struct TCase {
        const char* What;
        double W, H;
        std::int32_t Settings;
        TBox Expected;
    } cases[] = {
        // Actual size: the page's top-left corner on the paper's.
        {"none", 300, 400, 0, {0, 0, 300, 400}},
        // Same orientation: not turned, but centred on the paper.
        {"none, centred", 300, 400, 16, {147.64, 220.95, 447.64, 620.95}},
        // US Letter on A4: the smaller ratio (width), from the printable area's corner.
        {"fit", 612, 792, 1, {18, 18, 18 + 559.28, 18 + 792 * 559.28 / 612}},
        {"shrink, large", 612, 792, 2, {18, 18, 18 + 559.28, 18 + 792 * 559.28 / 612}},
        {"shrink, small", 300, 400, 2, {18, 18, 318, 418}},
        // Landscape on portrait paper: turned, fitted and centred in the printable area.
        {"fit, turned", 792, 612, 1 + 16, {18, 420.945 - 361.9, 577.28, 420.945 + 361.9}},
    };
    for (const TCase& c : cases) {
        std::ostringstream content;
        content << "0 0 " << c.W << " " << c.H << " re f";
        std::string message;
        const std::string out = Print(BuildDocument({{c.W, c.H, content.str()}}), 1, c.Settings, 1, message);
        ASSERT_FALSE(out.empty()) << c.What << ": " << message;
        const auto sizes = PageSizes(out);
        ASSERT_EQ(1u, sizes.size()) << c.What;
        EXPECT_NEAR(595.28, sizes[0].first, 0.01) << c.What;
        EXPECT_NEAR(841.89, sizes[0].second, 0.01) << c.What;
        TGreyImage g;
        ASSERT_TRUE(Rasterise(out, 1, g)) << c.What;
        TBox box;
        ASSERT_TRUE(DarkBox(g, box)) << c.What;
        const TBox e = c.Expected;
        // Clipped to the paper, within the rounding of 1-point pixels.
        EXPECT_NEAR(std::max(0.0, e.X0), box.X0, 1.01) << c.What;
        EXPECT_NEAR(std::max(0.0, e.Y0), box.Y0, 1.01) << c.What;
        EXPECT_NEAR(std::min(595.28, e.X1), box.X1, 1.01) << c.What;
        EXPECT_NEAR(std::min(841.89, e.Y1), box.Y1, 1.01) << c.What;
    }
}

// A landscape page's top-left corner goes top-right when turned clockwise (+90), bottom-left
// when turned the other way; /Rotate is added to before the turn.
TEST_F(PrintToFile, TurnDirectionFollowsTheSettings) {
    const std::string corner = "20 542 50 50 re f"; // near the top-left corner of a 792 x 612 page
    struct TCase {
        const char* What;
        int Rotate;
        std::int32_t Settings;
        int SampleX, SampleY; // paper points where the corner must be dark
    } cases[] = {
        {"clockwise", 0, 16, 560, 70},
        {"counter-clockwise", 0, 16 + 32, 35, 770},
        // Already /Rotate 90: portrait, so not turned again; its top-left corner is top-right.
        {"page rotated", 90, 16, 560, 70},
    };
    for (const TCase& c : cases) {
        std::string message;
        const std::string out =
            Print(BuildDocument({{792, 612, corner, c.Rotate}}), 1, c.Settings, 1, message);
        ASSERT_FALSE(out.empty()) << c.What << ": " << message;
        TGreyImage g;
        ASSERT_TRUE(Rasterise(out, 1, g)) << c.What;
        EXPECT_LT(g.At(c.SampleX, c.SampleY), 128) << c.What;
        TBox box;
        ASSERT_TRUE(DarkBox(g, box)) << c.What;
        EXPECT_NEAR(50, box.X1 - box.X0, 1.5) << c.What;
        EXPECT_NEAR(50, box.Y1 - box.Y0, 1.5) << c.What;
    }
}

// The page list: ranges are clamped as the printer path says; each page of the document
// carries a square at x = 100 x its number, so the printed pages can be told apart.
TEST_F(PrintToFile, PageRangesAndTheirFailures) {
    std::vector<TPageSpec> pages;
    for (int p = 1; p <= 3; ++p)
        pages.push_back({300, 400, std::to_string(100 * p - 50) + " 340 40 40 re f"});
    const std::string doc = BuildDocument(pages);
    struct TCase {
        int First, Last;
        std::vector<int> Printed;
    } cases[] = {{3, 1, {3}}, {0, 2, {1, 2}}, {2, 99, {2, 3}}};
    for (const TCase& c : cases) {
        std::string message;
        const std::string out = Print(doc, c.First, 0, c.Last, message);
        ASSERT_FALSE(out.empty()) << c.First << "-" << c.Last << ": " << message;
        ASSERT_EQ(c.Printed.size(), PageSizes(out).size()) << c.First << "-" << c.Last;
        for (std::size_t i = 0; i < c.Printed.size(); ++i) {
            TGreyImage g;
            ASSERT_TRUE(Rasterise(out, static_cast<int>(i) + 1, g));
            TBox box;
            ASSERT_TRUE(DarkBox(g, box));
            EXPECT_NEAR(100 * c.Printed[i] - 50, box.X0, 1.01)
                << c.First << "-" << c.Last << " sheet " << i + 1;
        }
    }
    // A first page beyond the document prints nothing and says so.
    std::string message;
    EXPECT_TRUE(Print(doc, 4, 0, 9, message).empty());
    EXPECT_NE(std::string::npos, message.find("nothing was printed")) << message;
    EXPECT_FALSE(std::filesystem::exists(Folder / ("job" + std::to_string(Jobs) + ".pdf")));
}

// Pages are drawn as vectors: no image in the printed file, the marks as paths.
TEST_F(PrintToFile, PagesAreVectorsAndCarryTheTitle) {
    if (!ToolAvailable("pdfimages")) GTEST_SKIP() << "pdfimages not installed";
    std::string message;
    const std::string out =
        Print(BuildDocument({{612, 792, "0.5 w 10 10 m 600 780 l S 100 100 200 200 re f"}}), 1, 450 * 256, 1,
              message);
    ASSERT_FALSE(out.empty()) << message;
    const std::string list = RunTool({"pdfimages", "-list", out}).Output;
    // The header and its rule, nothing else.
    EXPECT_EQ(2, std::count(list.begin(), list.end(), '\n')) << list;
    EXPECT_EQ("first title", Title);
    EXPECT_NE(std::string::npos, RunTool({"pdfinfo", out}).Output.find("first title"));
}

// Boxes without size, fitted or shrunk: a page is still printed, with nothing divided by 0.
TEST_F(PrintToFile, ZeroSizeBoxes) {
    for (std::int32_t settings : {1, 2, 1 + 16}) {
        std::string message;
        TPdfBuilder b = TPdfBuilder::Minimal("0 0 10 10 re f");
        b.Set(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 0 0] /Contents 4 0 R >>");
        const std::string out = Print(b.BuildTable(), 1, settings, 1, message);
        ASSERT_FALSE(out.empty()) << settings << ": " << message;
        EXPECT_EQ(1u, PageSizes(out).size());
    }
}

// The facade's "print to file": the asked pages on the given paper, no destination needed;
// what cannot be printed writes nothing.
TEST_F(PrintToFile, FacadeWritesTheJobToAFile) {
    TVarnelPDFLibrary1111 pdf;
    ASSERT_EQ(1, pdf.OpenDocumentStream(BuildDocument({{300, 400, "0 0 50 50 re f"}, {300, 400, ""}, {300, 400, ""}}),
                                        u""));
    pdf.ChoosePage(3);
    const std::int32_t settings = pdf.PackPrintSettings(0, 1, u"to a file");
    const std::string out = (Folder / "facade.pdf").string();
    ASSERT_EQ(1, pdf.SendPagesToFile(Utf8ToWide(out), 1, settings, 2, 500, 700)) << pdf.RenderMessage;
    EXPECT_EQ(3, pdf.CurrentPageNumber());
    const auto sizes = PageSizes(out);
    ASSERT_EQ(2u, sizes.size());
    EXPECT_NEAR(500, sizes[0].first, 0.5);
    EXPECT_NEAR(700, sizes[0].second, 0.5);

    struct TCase {
        const char* Name;
        int First, Last;
        double Width, Height;
    };
    for (const TCase& c : {TCase{"empty name", 1, 1, 500, 700}, TCase{"no width", 1, 1, 0, 700},
                           TCase{"NaN height", 1, 1, 500, std::nan("")}, TCase{"huge paper", 1, 1, 1e9, 700},
                           TCase{"beyond the pages", 4, 5, 500, 700}}) {
        const std::string name = (Folder / (std::string(c.Name) + ".pdf")).string();
        EXPECT_EQ(0, pdf.SendPagesToFile(std::string(c.Name) == "empty name" ? TPDFWide() : Utf8ToWide(name), c.First,
                                         settings, c.Last, c.Width, c.Height))
            << c.Name;
        EXPECT_FALSE(pdf.RenderMessage.empty()) << c.Name;
        EXPECT_FALSE(std::filesystem::exists(name)) << c.Name;
    }
    // A folder that does not exist.
    EXPECT_EQ(0, pdf.SendPagesToFile(Utf8ToWide((Folder / "missing" / "x.pdf").string()), 1, settings, 1, 500, 700));
    EXPECT_NE(std::string::npos, pdf.RenderMessage.find("Cannot write")) << pdf.RenderMessage;
    EXPECT_EQ(0u, LivePrinterCount());
}

// Whole jobs through CUPS: the facade, a cups-pdf queue, the file it writes.
TEST(PrintCups, FacadeJobsOnACupsPdfQueue) {
    if (!HavePoppler()) GTEST_SKIP() << "poppler-utils not installed";
    TCupsServer server;
    if (!server.IsReady()) GTEST_SKIP() << server.WhyNot();

    TVarnelPDFLibrary1111 pdf;
    EXPECT_TRUE(pdf.PrinterIsKnown(u"CORVANETESTPDF"));
    EXPECT_TRUE(pdf.PrinterIsKnown(u"corvanetestpdf"));
    EXPECT_FALSE(pdf.PrinterIsKnown(u"CorvaneTestPDF2"));
    EXPECT_FALSE(pdf.PrinterIsKnown(u""));
    const auto listed = pdf.InstalledPrinters();
    ASSERT_EQ(1u, listed.size());
    EXPECT_EQ(TCupsServer::Queue, listed[0].Name);

    TPDFPrinterPaper paper;
    ASSERT_TRUE(PrinterPaper(TCupsServer::Queue, paper));

    // Page 1 portrait with a square at its top-left; page 2 landscape with one at its top-left.
    const std::string doc = BuildDocument({{300, 400, "0 350 50 50 re f"}, {792, 612, "0 562 50 50 re f"}});
    ASSERT_EQ(1, pdf.OpenDocumentStream(doc, u""));
    const std::string title = "corvane print " + std::to_string(getpid());
    const std::int32_t settings = pdf.PackPrintSettings(0, 1, Utf8ToWide(title));
    ASSERT_EQ(1, pdf.SendPagesToPrinter(u"corvanetestpdf", 1, settings, 2)) << pdf.RenderMessage;
    const std::string out = TCupsServer::WaitForOutput("corvane_print_" + std::to_string(getpid()));
    ASSERT_FALSE(out.empty()) << "cups-pdf wrote no file";
    const auto sizes = PageSizes(out);
    ASSERT_EQ(2u, sizes.size());
    for (const auto& s : sizes) {
        EXPECT_NEAR(paper.Width, s.first, 0.5);
        EXPECT_NEAR(paper.Height, s.second, 0.5);
    }
    TGreyImage g;
    ASSERT_TRUE(Rasterise(out, 1, g));
    TBox box;
    ASSERT_TRUE(DarkBox(g, box));
    // Centred on the paper at actual size.
    EXPECT_NEAR((paper.Width - 300) / 2, box.X0, 1.01);
    EXPECT_NEAR((paper.Height - 400) / 2, box.Y0, 1.01);
    // The landscape page turned clockwise: its top-left corner at the paper's top-right.
    ASSERT_TRUE(Rasterise(out, 2, g));
    ASSERT_TRUE(DarkBox(g, box));
    EXPECT_GT(box.X0, paper.Width / 2);
    EXPECT_LT(box.Y1, paper.Height / 2);
    std::filesystem::remove(out);
    EXPECT_EQ(0u, LivePrinterCount());

    // An unknown printer prints nothing.
    EXPECT_EQ(0, pdf.SendPagesToPrinter(u"NoSuchPrinter", 1, settings, 2));
    EXPECT_NE(std::string::npos, pdf.RenderMessage.find("not installed"));
}

// corvane printers and corvane print against the queue; copies reach the job.
TEST(PrintCups, CommandLine) {
    if (!HavePoppler()) GTEST_SKIP() << "poppler-utils not installed";
    const std::string corvane = std::string(CORVANE_BIN_DIR) + "/corvane";
    if (!std::filesystem::exists(corvane)) GTEST_SKIP() << "corvane not built";
    TCupsServer server;
    if (!server.IsReady()) GTEST_SKIP() << server.WhyNot();

    const std::string listing = RunTool({corvane, "printers"}).Output;
    EXPECT_NE(std::string::npos, listing.find("printer CorvaneTestPDF is idle.")) << listing;

    const std::string file =
        std::filesystem::temp_directory_path() / ("corvane-cli-print-" + std::to_string(getpid()) + ".pdf");
    {
        std::ofstream(file, std::ios::binary)
            << BuildDocument({{300, 400, "0 0 300 400 re f"}, {300, 400, ""}});
    }
    const std::string title = "corvane cli " + std::to_string(getpid());
    auto run = RunTool({corvane, "print", file, "--printer", "corvanetestpdf", "--pages", "1", "--copies",
                        "2", "--fit", "--title", title},
                       true);
    EXPECT_EQ(0, run.ExitCode) << run.Output;
    const std::string out = TCupsServer::WaitForOutput("corvane_cli_" + std::to_string(getpid()));
    ASSERT_FALSE(out.empty()) << "cups-pdf wrote no file";
    EXPECT_EQ(1u, PageSizes(out).size());
    std::filesystem::remove(out);
    if (ToolAvailable("ipptool")) {
        // cups-pdf writes one copy whatever is asked: the copies (and the media named
        // explicitly) are read from the job itself.
        const std::string test = file + ".test";
        std::ofstream(test) << "{\nOPERATION Get-Jobs\nGROUP operation-attributes-tag\n"
                               "ATTR charset attributes-charset utf-8\n"
                               "ATTR naturalLanguage attributes-natural-language en\n"
                               "ATTR uri printer-uri $uri\nATTR keyword which-jobs all\n"
                               "ATTR keyword requested-attributes job-name,copies,media\n"
                               "DISPLAY job-name\nDISPLAY copies\nDISPLAY media\n}\n";
        std::string socket = std::getenv("CUPS_SERVER");
        std::string host;
        for (char c : socket) host += c == '/' ? std::string("%2F") : std::string(1, c);
        const std::string jobs =
            RunTool({"ipptool", "-tv", "ipp://" + host + "/printers/" + TCupsServer::Queue, test}, true)
                .Output;
        EXPECT_NE(std::string::npos, jobs.find("copies (integer) = 2")) << jobs;
        EXPECT_NE(std::string::npos, jobs.find("media (keyword) = ")) << jobs;
        std::filesystem::remove(test);
    }

    run = RunTool({corvane, "print", file, "--printer", "NoSuchPrinter"}, true);
    EXPECT_EQ(1, run.ExitCode);
    EXPECT_NE(std::string::npos, run.Output.find("not installed")) << run.Output;
    run = RunTool({corvane, "print", file, "--printer", "corvanetestpdf", "--pages", "5"}, true);
    EXPECT_EQ(1, run.ExitCode);
    EXPECT_NE(std::string::npos, run.Output.find("nothing was printed")) << run.Output;
    std::filesystem::remove(file);
}
