// Pages built in a pool and rendered onto the recording canvas: content in, the list of
// canvas calls out.
#pragma once

#include "canvas/VarnelPDFLibraryRecordingCanvas.h"
#include "render/VarnelPDFLibraryRenderer.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::testing {

using TCalls = std::vector<std::string>;

// The calls whose name is one of names, in order.
inline TCalls Only(const TCalls& calls, std::initializer_list<std::string_view> names) {
    TCalls out;
    for (const auto& c : calls) {
        const std::string_view name = std::string_view(c).substr(0, c.find(' '));
        for (auto n : names)
            if (name == n) {
                out.push_back(c);
                break;
            }
    }
    return out;
}

// The path calls only.
inline TCalls PathCalls(const TCalls& calls) {
    return Only(calls, {"NewPath", "MoveTo", "LineTo", "CurveTo", "ClosePath", "StrokePath", "FillPath",
                        "FillStrokePath", "EndPathNoPaint"});
}

class TPageFixture {
public:
    TPDFStructure Pool;

    // A page dictionary from PDF text (direct objects only), with a content stream.
    TPDFDictionary* Page(const std::string& dict, const std::string& content) {
        auto* page = PDFCast<TPDFDictionary>(Pool.ParseObject(dict));
        EXPECT_NE(page, nullptr) << dict;
        if (page) page->SetValue("Contents", Pool.NewStream(content));
        return page;
    }
    TPDFDictionary* LetterPage(const std::string& content, const std::string& extra = "") {
        return Page("<< /Type /Page /MediaBox [0 0 612 792] " + extra + " >>", content);
    }
};

// A recording canvas that hands its calls to a list when it is freed.
class TKeptRecording : public TPDFRecordingCanvas {
public:
    explicit TKeptRecording(TCalls& sink) : TPDFRecordingCanvas(3), Sink(sink) {}
    ~TKeptRecording() override { Sink = Calls; }

private:
    TCalls& Sink;
};

// A renderer whose RenderPage draws on a recording canvas; Calls keeps what it got.
class TRecordingRenderer : public TPDFRenderer {
public:
    TRecordingRenderer() {
        CanvasFactory = [this] { return std::make_unique<TKeptRecording>(Calls); };
    }
    TCalls Calls;

    void Render() {
        Calls.clear();
        RenderPage();
    }
};

} // namespace corvane::testing
