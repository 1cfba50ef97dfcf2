// The CUPS layer against a private cupsd with a cups-pdf queue.
#include "CupsServer.h"
#include "platform/VarnelPDFLibraryCups.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::testing;

namespace {

// One page of 200 x 100 points with a word on it.
std::string SmallPDF() {
    // The page's content stream sets "Corvane" in font F1 at 24 points, starting at 20,40; F1 is
    // object 5, a standard Type1 Helvetica needing no embedded file.
    std::string content = "BT /F1 24 Tf 20 40 Td (Corvane) Tj ET";
    // Objects are numbered by their place here, from 1: catalog, page tree, page, content, font;
    // the /Length is taken from the content itself, so the stream's length always matches.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R /Resources << /Font << /F1 5 0 "
        "R >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string pdf = "%PDF-1.4\n";
    // Each object's byte offset is recorded before it is appended, so it points at its "N 0 obj"
    // line for the cross-reference table.
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    std::size_t xref = pdf.size();
    // One entry more than objects: entry 0 is the free head with generation 65535, so five objects
    // give "0 6".
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (auto o : offsets) {
        char line[32];
        // Entries are a ten-digit offset, a five-digit generation, "n", a space and a newline;
        // offset 9 gives "0000000009 00000 n \n".
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace

TEST(Cups, PrintersPaperAndAJobThroughCupsPdf) {
    TCupsServer server;
    // Without a running private cupsd the test skips with the reason.
    if (!server.IsReady()) GTEST_SKIP() << server.WhyNot();

    auto printers = ListPrinters();
    ASSERT_EQ(1u, printers.size());
    EXPECT_EQ(TCupsServer::Queue, printers[0].Name);
    std::string canonical;
    EXPECT_TRUE(FindPrinter("corvanetestpdf", &canonical));
    EXPECT_EQ(TCupsServer::Queue, canonical);
    EXPECT_FALSE(FindPrinter("NoSuchPrinter"));

    TPDFPrinterPaper paper;
    ASSERT_TRUE(PrinterPaper(TCupsServer::Queue, paper));
    EXPECT_GT(paper.Width, 500);
    EXPECT_GT(paper.Height, 700);
    EXPECT_FALSE(PrinterPaper("NoSuchPrinter", paper));

    std::string title = "corvane cups " + std::to_string(getpid());
    TPDFPrintJob job{TCupsServer::Queue, title, "", 1};
    std::string error;
    EXPECT_GT(SubmitPrintJob(job, SmallPDF(), &error), 0) << error;
    std::string out = TCupsServer::WaitForOutput("corvane_cups_" + std::to_string(getpid()));
    ASSERT_FALSE(out.empty()) << "cups-pdf wrote no file";
    // The text check only runs where pdftotext is installed.
    if (ToolAvailable("pdftotext")) {
        EXPECT_NE(std::string::npos, RunTool({"pdftotext", out, "-"}).Output.find("Corvane"));
    }
    std::remove(out.c_str());

    // The same job on an unknown queue returns 0 and says why.
    job.Printer = "NoSuchPrinter";
    EXPECT_EQ(0, SubmitPrintJob(job, SmallPDF(), &error));
    EXPECT_NE(std::string::npos, error.find("not installed"));
}
