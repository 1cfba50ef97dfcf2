// Page text: a page run through the interpreter with the text funnel as its target
// (CanvasMode 5), and the funnel's blocks written as lines (kind 8). Two roads: the current
// page of a loaded document's page tree, and a page read straight from a file through the
// direct-access reader.
//
// Contract: nothing here throws for what a page holds; a render that ends early (a bound was
// crossed, a fault in the content) keeps the text collected before it. The funnel is reset at
// the start of every page; its settings and area are the caller's.
#pragma once

#include "objects/VarnelPDFLibraryBuffer.h"
#include "objects/VarnelPDFLibraryStructure.h"
#include "text/VarnelPDFLibraryTextFunnel.h"

#include <memory>
#include <string>

namespace corvane {

class TPDFFontCollection;
class TPDFPageTree;
class TPDFRenderer;
class TSmartPDFDocument;

// The only extraction kind this system writes: plain lines.
inline constexpr int kTextKindLines = 8;

// Runs page through renderer in CanvasMode 5 onto funnel (reset first). The renderer's
// resolver and stream hooks are the caller's. The render's message, if any, is returned.
std::string RunTextExtraction(TPDFRenderer& renderer, TPDFDictionary* page, TPDFTextFunnel& funnel);

// Kind 8 text of the tree's current page (empty without one), with the document's text
// font collection (without one, a collection for this call).
TPDFWide PageText(TPDFPageTree& tree, TPDFTextFunnel& funnel, TPDFFontCollection* fonts = nullptr);

// A font collection for text extraction that reads its objects through the direct-access
// document (it must not outlive the document).
std::unique_ptr<TPDFFontCollection> CreateTextFonts(TSmartPDFDocument& document);

// Kind 8 text of page (a reference from the document's PageReference) read through the
// direct-access document; empty for other kinds, a missing page or an empty content. fonts:
// from CreateTextFonts, kept across the pages of one file (a collection for this call when
// nullptr).
TPDFWide ExtractPageText(TSmartPDFDocument& document, const TPDFIndRef* page, int kind,
                         const TPDFTextFunnelSettings& settings, TPDFFontCollection* fonts = nullptr);

} // namespace corvane
