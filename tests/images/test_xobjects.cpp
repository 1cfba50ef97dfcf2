// Do, BI, optional content and annotation appearances in the interpreter, on the recording canvas.
#include "render/RenderTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace corvane;
using namespace corvane::testing;

namespace {

// A page whose objects may refer to each other by number.
class TXPage {
public:
    // F provides the object pool and builds the page. Objects maps object numbers to parsed
    // objects for the resolver. R records every drawing call.
    TPageFixture F;
    std::map<std::uint32_t, TPDFObject*> Objects;
    TRecordingRenderer R;

    TXPage() {
        // References are resolved by object number alone. Numbers never set return nullptr, which
        // lets tests point at absent objects such as 6 0 R or 30 0 R.
        R.Resolver = [this](const TPDFIndRef* ref) -> TPDFObject* {
            auto it = Objects.find(ref->TargetNumber);
            return it == Objects.end() ? nullptr : it->second;
        };
    }
    // Parses text into the pool and replaces any earlier object under n.
    void Set(std::uint32_t n, const std::string& text) { Objects[n] = F.Pool.ParseObject(text); }
    void SetStream(std::uint32_t n, const std::string& dict, const std::string& data) {
        // The dictionary must parse. Otherwise ASSERT_NE returns from this function early and
        // nothing is stored under n.
        auto* d = PDFCast<TPDFDictionary>(F.Pool.ParseObject(dict));
        ASSERT_NE(d, nullptr) << dict;
        Objects[n] = F.Pool.NewStreamOf(d, data);
    }
    // The page dictionary is rebuilt on each call. Tests that render twice on one page count only
    // the latest run, so they rely on R.Calls holding just that run.
    TCalls Render(const std::string& content, const std::string& extra = "") {
        R.PageDictionary = F.LetterPage(content, extra);
        R.Render();
        return R.Calls;
    }
};

// Matches calls by prefix, so a name counts calls carrying any arguments after it.
std::size_t CountOf(const TCalls& calls, std::string_view name) {
    return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) {
        return std::string_view(c).substr(0, name.size()) == name;
    }));
}

// A 50×50 form box. kImage is a 1×1 8-bit gray image, so one data byte is its whole sample.
const char* const kForm = "<< /Type /XObject /Subtype /Form /BBox [0 0 50 50] >>";
const char* const kImage =
    "<< /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 >>";

} // namespace

TEST(XObjects, FormIsBracketedAndClippedToItsBox) {
    TXPage p;
    p.SetStream(5, kForm, "0 1 0 rg 0 0 5 5 re f");
    const TCalls calls =
        p.Render("1 0 0 rg /Fm1 Do 0 0 m 10 10 l 20 0 l f", "/Resources << /XObject << /Fm1 5 0 R >> >>");
    EXPECT_EQ(p.R.ErrorText, "");
    // The first kept call is EndPathNoPaint: the form's box is set as a clip without painting.
    const TCalls fills = Only(calls, {"SetFillColor", "FillPath", "EndPathNoPaint"});
    // The box clip, the form's green fill, then the caller's red again.
    ASSERT_GE(fills.size(), 4u);
    EXPECT_EQ(fills.front(), "EndPathNoPaint");
    EXPECT_NE(std::find(fills.begin(), fills.end(), "SetFillColor 00FF00"), fills.end());
    // The red from 1 0 0 rg is recorded as 0000FF, so the recorded colour text reverses red and
    // blue. It is set again just before the caller's final triangle fill, which shows the form's
    // green does not leak out.
    EXPECT_EQ(fills[fills.size() - 2], "SetFillColor 0000FF");
}

TEST(XObjects, FormNamesWithEscapesAndMissingEntriesAreHandled) {
    TXPage p;
    p.SetStream(5, kForm, "0 0 5 5 re f");
    // #20 in the name is an escape that matches the same escape in the resources, so the form is
    // found and fills once.
    EXPECT_EQ(CountOf(p.Render("/A#20B Do", "/Resources << /XObject << /A#20B 5 0 R >> >>"), "FillPath"), 1u);
    // /Nope has no resource entry and /Fm refers to an unset object. Neither draws, and the
    // content goes on without failing.
    EXPECT_EQ(CountOf(p.Render("/Nope Do /Fm Do", "/Resources << /XObject << /Fm 6 0 R >> >>"), "FillPath"),
              0u);
}

TEST(XObjects, FormThatDrawsItselfStopsAtTheNestingBound) {
    TXPage p;
    // The form's resources name the form itself, so each Do recurses. The run must stop with an
    // error mentioning nesting.
    p.SetStream(5, "<< /Subtype /Form /BBox [0 0 50 50] /Resources << /XObject << /Me 5 0 R >> >> >>",
                "0 0 1 1 re f /Me Do");
    p.Render("/Me Do", "/Resources << /XObject << /Me 5 0 R >> >>");
    EXPECT_NE(p.R.ErrorText.find("Nesting"), std::string::npos) << p.R.ErrorText;
}

TEST(XObjects, OptionalContentHidesFormsAndInlineImages) {
    struct Case {
        const char* Name;
        std::string Content;
        std::size_t Fills;
    } cases[] = {
        {"form in a hidden BDC", "/OC /Off BDC /Fm Do EMC", 0},
        {"form with its own hidden /OC", "/Hidden Do", 0},
        {"hidden BDC, form /OC on", "/OC /Off BDC /Shown Do EMC", 1},
        {"nested: on inside hidden", "/OC /Off BDC /OC /On BDC /Fm Do EMC EMC", 0},
        {"nested: OCMD inside hidden takes its result", "/OC /Off BDC /OC /AllOff BDC /Fm Do EMC EMC", 1},
        {"after EMC visible again", "/OC /Off BDC EMC /Fm Do", 1},
        {"EMC without BDC makes visible", "/OC /Off BDC EMC EMC /Fm Do", 1},
        {"other tags leave it", "/Span << /MCID 0 >> BDC /Fm Do EMC", 1},
        {"inline image hidden", "/OC /Off BDC BI /W 1 /H 1 /CS /G /BPC 8 ID x EI EMC", 0},
    };
    for (const Case& c : cases) {
        TXPage p;
        p.Set(10, "<< /Type /OCG /Name (off) >>");
        p.Set(11, "<< /Type /OCG /Name (on) >>");
        p.Set(12, "<< /Type /OCMD /OCGs [] /P /AllOff >>");
        p.SetStream(5, kForm, "0 0 5 5 re f");
        p.SetStream(6, "<< /Subtype /Form /BBox [0 0 50 50] /OC 10 0 R >>", "0 0 5 5 re f");
        p.SetStream(7, "<< /Subtype /Form /BBox [0 0 50 50] /OC 11 0 R >>", "0 0 5 5 re f");
        // States are keyed by reference: group 10 off, group 11 on. Any other group has no entry.
        p.R.OCGStates = {{PDFCast<TPDFIndRef>(p.F.Pool.ParseObject("10 0 R")), false},
                         {PDFCast<TPDFIndRef>(p.F.Pool.ParseObject("11 0 R")), true}};
        const TCalls calls =
            p.Render(c.Content, "/Resources << /XObject << /Fm 5 0 R /Hidden 6 0 R /Shown 7 0 R >> "
                                "/Properties << /Off 10 0 R /On 11 0 R /AllOff 12 0 R >> >>");
        EXPECT_EQ(CountOf(calls, "FillPath") + CountOf(calls, "DrawImagePoints"), c.Fills) << c.Name;
    }
}

TEST(XObjects, MembershipPolicies) {
    struct Case {
        const char* Dict;
        bool Visible;
    } cases[] = {
        {"<< /Type /OCMD /OCGs [10 0 R 11 0 R] >>", true}, // AnyOn
        {"<< /Type /OCMD /OCGs [10 0 R 11 0 R] /P /AllOn >>", false},
        {"<< /Type /OCMD /OCGs [10 0 R 11 0 R] /P /AnyOff >>", true},
        {"<< /Type /OCMD /OCGs 10 0 R /P /AllOff >>", true},
        {"<< /Type /OCMD /OCGs [10 0 R] /P /Odd >>", false},
        {"<< /Type /OCMD /OCGs [] /P /AllOn >>", true},
        {"<< /Type /OCMD /OCGs [13 0 R] /P /AllOn >>", true}, // not in the list: on
    };
    for (const Case& c : cases) {
        TXPage p;
        p.Set(10, "<< /Type /OCG >>");
        p.Set(11, "<< /Type /OCG >>");
        p.Set(13, "<< /Type /OCG >>");
        p.Set(12, c.Dict);
        p.SetStream(5, "<< /Subtype /Form /BBox [0 0 50 50] /OC 12 0 R >>", "0 0 5 5 re f");
        p.R.OCGStates = {{PDFCast<TPDFIndRef>(p.F.Pool.ParseObject("10 0 R")), false},
                         {PDFCast<TPDFIndRef>(p.F.Pool.ParseObject("11 0 R")), true}};
        EXPECT_EQ(CountOf(p.Render("/Fm Do", "/Resources << /XObject << /Fm 5 0 R >> >>"), "FillPath"),
                  c.Visible ? 1u : 0u)
            << c.Dict;
    }
}

TEST(XObjects, MembershipWrittenInPlaceDecidesTooButAGroupMustBeReferenced) {
    struct Case {
        const char* OC;
        bool Visible;
    } cases[] = {
        {"<< /Type /OCMD /OCGs 10 0 R >>", false}, // the only group is off
        {"<< /Type /OCMD /OCGs [10 0 R 11 0 R] >>", true},
        {"<< /Type /OCMD /OCGs [10 0 R] /P /AllOff >>", true},
        {"<< /Type /OCG /Name (off) >>", true}, // a group without a number matches no state
    };
    for (const Case& c : cases) {
        TXPage p;
        p.Set(10, "<< /Type /OCG >>");
        p.Set(11, "<< /Type /OCG >>");
        p.SetStream(5, std::string("<< /Subtype /Form /BBox [0 0 50 50] /OC ") + c.OC + " >>", "0 0 5 5 re f");
        p.R.OCGStates = {{PDFCast<TPDFIndRef>(p.F.Pool.ParseObject("10 0 R")), false},
                         {PDFCast<TPDFIndRef>(p.F.Pool.ParseObject("11 0 R")), true}};
        EXPECT_EQ(CountOf(p.Render("/Fm Do", "/Resources << /XObject << /Fm 5 0 R >> >>"), "FillPath"),
                  c.Visible ? 1u : 0u)
            << c.OC;
    }
}

TEST(XObjects, ImageIsDecodedOnceAndTheCacheDropsTheLeastRecentPastItsBound) {
    TXPage p;
    p.SetStream(5, kImage, "\x80");
    const TCalls calls =
        p.Render("q 10 0 0 10 0 0 cm /Im Do Q /Im Do /Im Do", "/Resources << /XObject << /Im 5 0 R >> >>");
    EXPECT_EQ(CountOf(calls, "DrawImagePoints"), 3u);
    EXPECT_EQ(p.R.ImageCache().Count(), 1u);

    TXPage many;
    std::string names, content;
    for (int i = 0; i < 102; ++i) {
        many.SetStream(100 + i, kImage, "\x80");
        names += "/I" + std::to_string(i) + " " + std::to_string(100 + i) + " 0 R ";
        content += "/I" + std::to_string(i) + " Do ";
    }
    // Draws 102 distinct images through a cache bounded by MaxEntries.
    const TCalls drawn = many.Render(content, "/Resources << /XObject << " + names + ">> >>");
    EXPECT_EQ(CountOf(drawn, "DrawImagePoints"), 102u);
    // The first two went to make room; the latest are kept.
    EXPECT_EQ(many.R.ImageCache().Count(), TPDFImageCollection::MaxEntries);
    // Keys run from most to least recently used: the last image drawn (201) is first, and 102 is
    // the oldest kept.
    EXPECT_EQ(many.R.ImageCache().Keys().front().Object, 201u);
    EXPECT_EQ(many.R.ImageCache().Keys().back().Object, 102u);
    // Releasing page objects empties the cache.
    many.R.ReleasePageObjects();
    EXPECT_EQ(many.R.ImageCache().Count(), 0u);
}

TEST(XObjects, BrokenImageGivesTheImageMessageAndContentGoesOn) {
    TXPage p;
    // The stream claims DCT data but holds junk, so decoding fails.
    p.SetStream(5, "<< /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceRGB /Filter /DCTDecode >>",
                "junk");
    const TCalls calls = p.Render("/Im Do 0 0 5 5 re f", "/Resources << /XObject << /Im 5 0 R >> >>");
    // The failure is reported with this exact text, and the fill after the Do still happens.
    EXPECT_EQ(p.R.ErrorText, "Error rendering image");
    EXPECT_EQ(CountOf(calls, "FillPath"), 1u);
}

TEST(XObjects, InlineImageIsDrawnAndTheContentContinues) {
    TXPage p;
    const TCalls calls = p.Render(std::string("BI /W 2 /H 1 /CS /RGB /BPC 8 ID ") +
                                  std::string("\xFF\x00\x00\x00\xFF\x00", 6) + "\nEI 0 0 5 5 re f");
    EXPECT_EQ(CountOf(calls, "DrawImagePoints"), 1u);
    EXPECT_EQ(CountOf(calls, "FillPath"), 1u);
    EXPECT_EQ(p.R.ImageCache().Count(), 0u); // inline images are never cached
}

TEST(Annotations, PassesFlagsAndAppearancePlacement) {
    TXPage p;
    p.SetStream(20, "<< /BBox [0 0 100 50] >>", "0 0 m 100 50 l S");
    p.Set(21, "<< /Subtype /Highlight /Rect [0 0 10 10] /AP << /N 20 0 R >> >>");
    p.Set(22, "<< /Subtype /Square /Rect [200 300 400 400] /AP << /N 20 0 R >> >>");
    // Flag 32 (NoView) and flag 2 (Hidden) each keep that annotation from drawing at all.
    p.Set(23, "<< /Subtype /Square /Rect [0 0 10 10] /F 32 /AP << /N 20 0 R >> >>"); // NoView
    p.Set(24, "<< /Subtype /Square /Rect [0 0 10 10] /F 2 /AP << /N 20 0 R >> >>");  // Hidden
    const TCalls calls =
        Only(p.Render("1 1 m 2 2 l S", "/Annots [21 0 R 22 0 R 23 0 R 24 0 R]"), {"MoveTo", "LineTo"});
    // Highlight first (under the content), then the content, then the square scaled by 2 to its Rect.
    const TCalls expected = {"MoveTo 0.000 792.000",   "LineTo 0.000 782.000",   "LineTo 10.000 782.000",
                             "LineTo 10.000 792.000",  "MoveTo 0.000 792.000",   "LineTo 10.000 782.000",
                             "MoveTo 1.000 791.000",   "LineTo 2.000 790.000",   "MoveTo 200.000 492.000",
                             "LineTo 200.000 392.000", "LineTo 400.000 392.000", "LineTo 400.000 492.000",
                             "MoveTo 200.000 492.000", "LineTo 400.000 392.000"};
    EXPECT_EQ(calls, expected);
}

TEST(Annotations, AppearanceStatesAndFormFieldsOnly) {
    TXPage p;
    p.SetStream(20, "<< /BBox [0 0 10 10] >>", "0 0 5 5 re f");
    // /AS On picks stream 20 from the state dictionary. Stream 30 is never set.
    p.Set(21, "<< /Subtype /Widget /FT /Btn /Rect [0 0 10 10] /AS /On /AP << /N << /On 20 0 R /Off 30 0 R >> "
              ">> >>");
    // With no /AS the widget picks no state and draws nothing.
    p.Set(22, "<< /Subtype /Widget /FT /Btn /Rect [0 0 10 10] /AP << /N << /On 20 0 R >> >> >>"); // no /AS
    p.R.Settings.FormFieldsOnly = 1;
    // FormFieldsOnly skips the page content. The single fill comes from widget 21's appearance.
    const TCalls calls = p.Render("0 0 50 50 re f", "/Annots [21 0 R 22 0 R]");
    EXPECT_EQ(CountOf(calls, "FillPath"), 1u); // the widget's appearance, not the page content
    p.R.Settings.FormFieldsOnly = 0;
    // With form fields off, only the page's own fill is drawn.
    p.R.Settings.DrawFormFields = 0;
    EXPECT_EQ(CountOf(p.Render("0 0 50 50 re f", "/Annots [21 0 R]"), "FillPath"), 1u); // content only
}

TEST(Annotations, LinkBordersWithoutAppearance) {
    struct Case {
        const char* Extra;
        std::size_t Strokes;
        const char* Dashes; // expected SetPenDashes call or ""
    } cases[] = {
        {"", 1, ""},
        {"/Border [0 0 0]", 0, ""},
        {"/Border [0 0 1 [3]]", 1, "SetPenDashes [3.000 3.000]"},
        {"/BS << /W 2 /D [2 1] >> /Border [0 0 0]", 1, "SetPenDashes [2.000 1.000]"},
        {"/C []", 0, ""},
    };
    for (const Case& c : cases) {
        TXPage p;
        p.Set(21, std::string("<< /Subtype /Link /Rect [10 10 20 20] ") + c.Extra + " >>");
        const TCalls calls = p.Render("", "/Annots [21 0 R]");
        EXPECT_EQ(CountOf(calls, "StrokePath"), c.Strokes) << c.Extra;
        // An empty Dashes string skips the dash check.
        if (*c.Dashes) {
            const TCalls dashes = Only(calls, {"SetPenDashes"});
            ASSERT_FALSE(dashes.empty()) << c.Extra;
            EXPECT_EQ(dashes.back().substr(0, std::string(c.Dashes).size()), c.Dashes) << c.Extra;
        }
    }
}
