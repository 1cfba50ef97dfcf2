// Every colour space and function found in real files goes through the colour code: no
// engine error, the outputs a function promises, and Separation inks that show.
#include "colour/VarnelPDFLibraryColorManagement.h"
#include "colour/VarnelPDFLibraryFunctions.h"
#include "document/VarnelPDFLibraryDocument.h"
#include "objects/VarnelPDFLibraryExtra.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace corvane;

namespace {

// Reads in binary mode so the PDF bytes reach LoadDocument unchanged.
std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Only arrays led by one of these names are tried as colour spaces, so other name-led arrays in a
// file are not counted or resolved.
bool IsSpaceFamily(const std::string& n) {
    return n == "Separation" || n == "DeviceN" || n == "Indexed" || n == "Lab" || n == "ICCBased" ||
           n == "CalRGB" || n == "CalGray" || n == "Pattern";
}

} // namespace

// Each object of each corpus file, the direct entries one level down, and the resolved entries of
// a /ColorSpace dictionary are tried both as a colour space array and as a function. Engine errors
// are collected rather than failing at once, so a single run lists them all.
TEST(ColourCorpus, EverySpaceAndFunctionEvaluates) {
    const char* files[] = {
        "pdfjs__tracemonkey_annotation_on_page_8.pdf", "pdfjs__issue18911.pdf", "pdfjs__TAMReview.pdf",
        "pdfjs__chrome-text-selection-markedContent.pdf", "pdfjs__bug1703683_page2_reduced.pdf",
        "pdfcpu__VectorApple.pdf", "pdfjs__issue1985.pdf", "pdfjs__issue18032.pdf",
        "pdfjs__function_based_shading_cmyk.pdf", "gen__synth_bitdepths_masks__tex-photo.pdf",
        "pypdf__AutoCad_Diagram.pdf", "pdfjs__colorspace_cos.pdf", "ocrmypdf__jbig2_baddevicen.pdf",
        "gen__tk-logo.pdf", "ocrmypdf__palette.pdf", "qpdf__inline-image-colorspace-lookup-out.pdf",
    };
    // Totals across all files, checked against the minimums once the loop ends.
    int spaces = 0, functions = 0, filesRead = 0, separations = 0;
    std::vector<std::string> errors;
    for (const char* name : files) {
        std::filesystem::path path = std::filesystem::path(CORVANE_CORPUS_DIR) / name;
        // An absent file is skipped here; if none is found the test is skipped, and otherwise
        // every listed file must have been read.
        if (!std::filesystem::exists(path)) continue;
        TPDFDocument doc;
        // An ASSERT ends the whole test at the first file that does not load.
        ASSERT_EQ(doc.LoadDocument(ReadFile(path), u""), LoadOutcome::Loaded) << name;
        ++filesRead;
        // A new manager and list for each file keeps resolved spaces from one document out of the
        // next.
        TPDFSimpleColorManager manager;
        TPDFColorSpaceList list(&manager);
        TPDFStructure& pool = doc.Pool();
        const std::size_t count = doc.Objects().size();
        for (std::size_t i = 0; i < count; ++i) {
            TPDFObject* obj = doc.GetObject(doc.Objects()[i].get());
            std::vector<TPDFObject*> todo{obj};
            // Direct arrays and dictionaries one level down hold most colour spaces.
            if (auto* d = PDFCast<TPDFDictionary>(obj))
                for (auto& e : d->Entries()) todo.push_back(e.Value);
            // Entries of a /ColorSpace dictionary are resolved because resources usually hold them
            // as references, while the entries pushed just above stay as they are.
            if (auto* cs = PDFCast<TPDFDictionary>(obj) ? PDFCast<TPDFDictionary>(obj)->GetDictionary("ColorSpace")
                                                        : nullptr)
                for (auto& e : cs->Entries()) todo.push_back(PDFResolve(e.Value));
            for (TPDFObject* o : todo) {
                if (auto* a = PDFCast<TPDFArray>(o)) {
                    auto* family = PDFCast<TPDFName>(a->ResolvedItem(0));
                    if (!family || !IsSpaceFamily(family->Text())) continue;
                    // The array goes into a resources dictionary under the name X, so that
                    // ResolveColorSpace receives /X just as it would from a content stream
                    // operand.
                    auto* res = pool.NewDictionary();
                    auto* spacesDict = pool.NewDictionary();
                    spacesDict->SetValue("X", a);
                    res->SetValue("ColorSpace", spacesDict);
                    TPDFPaintColor fill;
                    std::string alternate;
                    const std::string where = std::string(name) + " " + a->ToText().substr(0, 80);
                    try {
                        fill.ColorSpace = list.ResolveColorSpace("/X", res);
                    } catch (const EPDFError& e) {
                        errors.push_back(where + ": " + e.what());
                        continue;
                    }
                    // Holds the RGB value after each of the four operand values, so index 0 is no
                    // tint and index 2 is a full tint of 1.
                    std::int32_t rgbAt[4] = {};
                    int step = 0;
                    for (const char* v : {"0", "0.5", "1", "255"}) {
                        // Five copies of the value give enough operands for any space of up to
                        // five components.
                        TPDFColorOperandList operands{v, v, v, v, v};
                        try {
                            list.SetColor(TPDFColorOperator::sc, operands, fill, alternate);
                        } catch (const EPDFError& e) {
                            errors.push_back(where + " at " + v + ": " + e.what());
                        }
                        // Whatever the operand, including 255, the result must fit in 24 bits.
                        EXPECT_EQ(fill.RGB & ~0xFFFFFF, 0) << name;
                        rgbAt[step++] = fill.RGB;
                    }
                    // A full tint of a named ink shows on paper; /None paints nothing.
                    auto* ink = PDFCast<TPDFName>(a->ResolvedItem(1));
                    // Only named inks count here, not None or All.
                    if (family->Text() == "Separation" && ink && ink->Text() != "None" && ink->Text() != "All") {
                        ++separations;
                        EXPECT_NE(rgbAt[2], 0xFFFFFF) << where << ": full tint drawn white";
                        EXPECT_NE(rgbAt[0], rgbAt[2]) << where << ": no tint and full tint alike";
                    }
                    ++spaces;
                }
                // A function is either a dictionary or a stream whose dictionary holds
                // FunctionType; anything else, including a space array already tried, moves on.
                TPDFDictionary* fd = PDFCast<TPDFDictionary>(o);
                if (auto* s = PDFCast<TPDFStream>(o)) fd = s->Dictionary();
                if (!fd || !fd->GetValue("FunctionType")) continue;
                auto f = CreateFunction(o);
                if (!f) continue;
                ++functions;
                TPDFDoubleArray in(static_cast<std::size_t>(f->InputCount())), out;
                // Five evenly spaced points across each input's Domain: for [0 1] that gives 0,
                // 0.25, 0.5, 0.75 and 1; for [-1 1] it gives -1, -0.5, 0, 0.5 and 1.
                for (int step = 0; step <= 4; ++step) {
                    for (std::size_t k = 0; k < in.size(); ++k)
                        in[k] = f->Domain()[2 * k] + (f->Domain()[2 * k + 1] - f->Domain()[2 * k]) * step / 4.0;
                    try {
                        f->Evaluate(in, out);
                    } catch (const EPDFError& e) {
                        errors.push_back(std::string(name) + " function: " + e.what());
                        continue;
                    }
                    // The output count is checked only when the function states a positive one.
                    if (f->OutputCount() > 0) {
                        EXPECT_EQ(out.size(), static_cast<std::size_t>(f->OutputCount())) << name;
                    }
                }
            }
        }
    }
    // The skip comes after the loop, so a partial corpus still runs and then fails the count
    // below.
    if (filesRead == 0) GTEST_SKIP() << "corpus not found";
    EXPECT_EQ(filesRead, int(std::size(files)));
    EXPECT_GE(spaces, 20);
    EXPECT_GE(functions, 10);
    EXPECT_GE(separations, 3);
    std::printf("colour spaces %d (%d Separation), functions %d in %d files\n", spaces, separations, functions,
                filesRead);
    std::string text;
    for (auto& e : errors) text += "\n  " + e;
    // Every collected error is printed on its own line.
    EXPECT_TRUE(errors.empty()) << errors.size() << " engine errors:" << text;
}
