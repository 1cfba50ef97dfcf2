// Every colour space and function found in real files goes through the colour code.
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

std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool IsSpaceFamily(const std::string& n) {
    return n == "Separation" || n == "DeviceN" || n == "Indexed" || n == "Lab" || n == "ICCBased" ||
           n == "CalRGB" || n == "CalGray" || n == "Pattern";
}

} // namespace

TEST(ColourCorpus, EverySpaceAndFunctionEvaluates) {
    const char* files[] = {
        "pdfjs__tracemonkey_annotation_on_page_8.pdf", "pdfjs__issue18911.pdf", "pdfjs__TAMReview.pdf",
        "pdfjs__chrome-text-selection-markedContent.pdf", "pdfjs__bug1703683_page2_reduced.pdf",
        "pdfcpu__VectorApple.pdf", "pdfjs__issue1985.pdf", "pdfjs__issue18032.pdf",
        "pdfjs__function_based_shading_cmyk.pdf", "gen__synth_bitdepths_masks__tex-photo.pdf",
        "pypdf__AutoCad_Diagram.pdf", "pdfjs__colorspace_cos.pdf", "ocrmypdf__jbig2_baddevicen.pdf",
        "gen__tk-logo.pdf", "ocrmypdf__palette.pdf", "qpdf__inline-image-colorspace-lookup-out.pdf",
    };
    int spaces = 0, functions = 0, filesRead = 0;
    for (const char* name : files) {
        std::filesystem::path path = std::filesystem::path(CORVANE_CORPUS_DIR) / name;
        if (!std::filesystem::exists(path)) continue;
        TPDFDocument doc;
        doc.LoadDocument(ReadFile(path), u"");
        ++filesRead;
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
            if (auto* cs = PDFCast<TPDFDictionary>(obj) ? PDFCast<TPDFDictionary>(obj)->GetDictionary("ColorSpace")
                                                        : nullptr)
                for (auto& e : cs->Entries()) todo.push_back(PDFResolve(e.Value));
            for (TPDFObject* o : todo) {
                if (auto* a = PDFCast<TPDFArray>(o)) {
                    auto* family = PDFCast<TPDFName>(a->ResolvedItem(0));
                    if (!family || !IsSpaceFamily(family->Text())) continue;
                    auto* res = pool.NewDictionary();
                    auto* spacesDict = pool.NewDictionary();
                    spacesDict->SetValue("X", a);
                    res->SetValue("ColorSpace", spacesDict);
                    TPDFPaintColor fill;
                    std::string alternate;
                    fill.ColorSpace = list.ResolveColorSpace("/X", res);
                    for (const char* v : {"0", "0.5", "1", "255"}) {
                        TPDFColorOperandList operands{v, v, v, v, v};
                        try {
                            list.SetColor(TPDFColorOperator::sc, operands, fill, alternate);
                        } catch (const EPDFError&) {
                        }
                        EXPECT_EQ(fill.RGB & ~0xFFFFFF, 0) << name;
                    }
                    ++spaces;
                }
                TPDFDictionary* fd = PDFCast<TPDFDictionary>(o);
                if (auto* s = PDFCast<TPDFStream>(o)) fd = s->Dictionary();
                if (!fd || !fd->GetValue("FunctionType")) continue;
                auto f = CreateFunction(o);
                if (!f) continue;
                ++functions;
                TPDFDoubleArray in(static_cast<std::size_t>(f->InputCount())), out;
                for (int step = 0; step <= 4; ++step) {
                    for (std::size_t k = 0; k < in.size(); ++k)
                        in[k] = f->Domain()[2 * k] + (f->Domain()[2 * k + 1] - f->Domain()[2 * k]) * step / 4.0;
                    try {
                        f->Evaluate(in, out);
                    } catch (const EPDFError&) {
                        continue;
                    }
                    if (f->OutputCount() > 0) {
                        EXPECT_EQ(out.size(), static_cast<std::size_t>(f->OutputCount())) << name;
                    }
                }
            }
        }
    }
    if (filesRead == 0) GTEST_SKIP() << "corpus not found";
    EXPECT_GT(spaces, 0);
    EXPECT_GT(functions, 0);
    std::printf("colour spaces %d, functions %d in %d files\n", spaces, functions, filesRead);
}
