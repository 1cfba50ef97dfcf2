// XObjects (forms and images), inline images, optional content and annotation appearances.
#include "render/VarnelPDFLibraryRenderer.h"

#include "images/VarnelPDFLibraryImageDecoder.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// Succeeds only for an array of exactly count entries where each entry resolves to a finite
// number. On failure, out may already hold some values.
bool ReadNumbers(TPDFObject* obj, std::size_t count, double* out, const TPDFRenderer& r) {
    auto* array = PDFCast<TPDFArray>(r.ResolveObject(obj));
    if (!array || array->Count() != static_cast<int>(count)) return false;
    for (std::size_t i = 0; i < count; ++i) {
        auto* n = PDFCast<TPDFNumeric>(r.ResolveObject(array->Item(static_cast<int>(i))));
        if (!n || !std::isfinite(n->Value())) return false;
        out[i] = n->Value();
    }
    return true;
}

// A resource name with its #xx escapes decoded (what parsing the operand as a name gives).
std::string NameOfOperand(std::string_view operand) {
    // Starts at index 1 to skip the leading '/'. "#xx" is decoded only when both characters after
    // '#' are hex digits, so "/A#20B" gives "A B", while a '#' too close to the end is kept as
    // written.
    std::string out;
    for (std::size_t i = 1; i < operand.size(); ++i) {
        const char c = operand[i];
        if (c == '#' && i + 2 < operand.size() &&
            PDFHexValue(static_cast<unsigned char>(operand[i + 1])) >= 0 &&
            PDFHexValue(static_cast<unsigned char>(operand[i + 2])) >= 0) {
            out += static_cast<char>(PDFHexValue(static_cast<unsigned char>(operand[i + 1])) * 16 +
                                     PDFHexValue(static_cast<unsigned char>(operand[i + 2])));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

// m := step then m, unless the result leaves the finite range.
void PrependStep(TPDFMatrix& m, const TPDFMatrix& step) {
    // If the result is not finite, m keeps its old value instead of taking NaN or infinity.
    TPDFMatrix r;
    ConcatMatrix(r, step, m);
    if (MatrixIsFinite(r)) m = r;
}

} // namespace

// ---------------------------------------------------------------- optional content

bool TPDFRenderer::GroupState(const TPDFIndRef& group, bool current) const {
    // Looks through every entry in OCGStates, and the last one that matches both object number and
    // generation decides. Null entries are skipped. With no match, the result is current.
    bool visible = current;
    for (const auto& [ref, on] : OCGStates)
        if (ref && ref->TargetNumber == group.TargetNumber && ref->TargetGeneration == group.TargetGeneration)
            visible = on;
    return visible;
}

// /OCGs may be one reference or an array. Only references that resolve to dictionaries are
// counted, and a group with no recorded state counts as on. The policy defaults to AnyOn, and an
// unknown policy hides the content. With no members, AllOn and AllOff give true, while AnyOn and
// AnyOff give false.
bool TPDFRenderer::EvaluateMembership(TPDFDictionary* membership) {
    std::vector<const TPDFIndRef*> members;
    TPDFObject* ocgs = membership->GetValue("OCGs", false);
    if (auto* ref = PDFCast<TPDFIndRef>(ocgs)) {
        if (PDFCast<TPDFDictionary>(ResolveObject(ref))) members.push_back(ref);
    } else if (auto* array = PDFCast<TPDFArray>(ResolveObject(ocgs))) {
        for (int i = 0; i < array->Count(); ++i)
            if (auto* ref = PDFCast<TPDFIndRef>(array->Item(i)))
                if (PDFCast<TPDFDictionary>(ResolveObject(ref))) members.push_back(ref);
    }
    auto* policyName = PDFCast<TPDFName>(ResolveObject(membership->GetValue("P", false)));
    const std::string policy = policyName ? policyName->Text() : "AnyOn";
    std::size_t on = 0, off = 0;
    for (const TPDFIndRef* ref : members) {
        if (GroupState(*ref, true))
            ++on;
        else
            ++off;
    }
    const std::size_t n = members.size();
    if (policy == "AllOn") return on == n;
    if (policy == "AnyOn") return on > 0;
    if (policy == "AllOff") return off == n;
    if (policy == "AnyOff") return off > 0;
    return false;
}

// The visibility an /OC entry gives: a reference to a group or a membership dictionary, or a
// membership dictionary written in place (it names its groups by reference, so it needs no
// number of its own: writers put it inline, and the other readers honour it).
bool TPDFRenderer::OptionalContentVisible(TPDFObject* oc, bool current) {
    // A dictionary written in place is evaluated only when it is an OCMD. Anything else in place
    // leaves visibility as it was.
    if (auto* inlineDict = PDFCast<TPDFDictionary>(oc))
        return inlineDict->GetName("Type") == "OCMD" ? EvaluateMembership(inlineDict) : current;
    auto* ref = PDFCast<TPDFIndRef>(oc);
    if (!ref) return current;
    auto* dict = PDFCast<TPDFDictionary>(ResolveObject(ref));
    if (!dict) return current;
    const std::string type = dict->GetName("Type");
    if (type == "OCG") return GroupState(*ref, current);
    if (type == "OCMD") return EvaluateMembership(dict);
    return current;
}

// The old visibility is pushed before any change, so EndMarkedContent can restore it. An
// ActualText span starts only in TextFunnel mode and only when no span is already open. Its Depth
// is the stack size after the push.
void TPDFRenderer::BeginMarkedContent(TRun& run, std::string_view tag, std::string_view properties) {
    run.VisibilityStack.push_back(run.ContentVisible);
    if (CanvasMode == TPDFCanvasMode::TextFunnel && !run.ActualText.Active && !properties.empty()) {
        // A span's replacement text (ligatures, emoji drawn as pictures, hyphenation): the
        // properties come inline or by name from the resources.
        TPDFStructure pool;
        TPDFDictionary* dict = nullptr;
        if (properties[0] == '/' && run.Resources) {
            if (auto* props = PDFCast<TPDFDictionary>(ResolveObject(run.Resources->GetValue("Properties", false))))
                dict = PDFCast<TPDFDictionary>(ResolveObject(props->GetValue(NameOfOperand(properties), false)));
        } else if (properties.substr(0, 2) == "<<") {
            dict = PDFCast<TPDFDictionary>(pool.ParseObject(properties));
        }
        if (auto* text = dict ? PDFCast<TPDFString>(ResolveObject(dict->GetValue("ActualText", false))) : nullptr) {
            run.ActualText = {};
            run.ActualText.Active = true;
            run.ActualText.Depth = run.VisibilityStack.size();
            run.ActualText.Text = PDFTextToWide(text->Bytes());
        }
    }
    // Visibility changes only for /OC with a named property. A properties dictionary written
    // inline affects ActualText only.
    if (tag != "/OC" || properties.size() < 2 || properties[0] != '/' || !run.Resources) return;
    auto* props = PDFCast<TPDFDictionary>(ResolveObject(run.Resources->GetValue("Properties", false)));
    if (!props) return;
    TPDFObject* entry = props->GetValue(NameOfOperand(properties), false);
    auto* ref = PDFCast<TPDFIndRef>(entry);
    auto* dict = ref ? PDFCast<TPDFDictionary>(ResolveObject(ref)) : nullptr;
    if (!dict) return;
    const std::string type = dict->GetName("Type");
    // A group is ANDed with the current visibility, so content inside hidden content stays hidden.
    // A membership dictionary replaces the visibility outright.
    if (type == "OCG")
        run.ContentVisible = run.ContentVisible && GroupState(*ref, true);
    else if (type == "OCMD")
        run.ContentVisible = EvaluateMembership(dict);
}

void TPDFRenderer::EndMarkedContent(TRun& run) {
    // Inner EMCs leave a larger stack, so only the EMC that matches the span's BDC, where the size
    // equals Depth, closes it.
    if (run.ActualText.Active && run.VisibilityStack.size() <= run.ActualText.Depth) {
        TRun::TActualText& a = run.ActualText;
        a.Active = false;
        auto* target = dynamic_cast<TPDFTextRunTarget*>(&run.Canvas);
        TPDFMatrix inverse;
        // The replacement text is emitted only on a text-run canvas, only when glyphs were seen
        // inside the span, and only when the span's matrix can be inverted.
        if (target && a.Seen && !a.Text.empty() && InvertMatrix(a.Matrix, inverse)) {
            // The span's width along its first run's baseline.
            const double endX = inverse.A * a.EndX + inverse.C * a.EndY + inverse.E;
            const double width = std::isfinite(endX) ? std::max(0.0, endX - a.StartX) : 0;
            const std::size_t n = a.Text.size();
            std::vector<double> offsets(n);
            // Characters are spread evenly along the width. For example, a width of 30 with 3
            // characters gives offsets 0, 10 and 20.
            for (std::size_t i = 0; i < n; ++i) offsets[i] = width * static_cast<double>(i) / static_cast<double>(n);
            target->AddTextRun(a.Matrix, a.Text, offsets, a.Height, width, a.StartY, a.StartX, a.FontHeight,
                               a.FontName, a.Colour);
            target->SetMergeAllowed(true);
        }
    }
    // An EMC with no matching BMC or BDC makes the content visible again instead of popping an
    // empty stack.
    if (run.VisibilityStack.empty()) {
        run.ContentVisible = true;
        return;
    }
    run.ContentVisible = run.VisibilityStack.back();
    run.VisibilityStack.pop_back();
}

// ---------------------------------------------------------------- Do

void TPDFRenderer::ClipToRectangle(TRun& run, double x1, double y1, double x2, double y2, bool upFirst) {
    // The PostScript canvas takes page coordinates, while the raster takes device points from
    // DevicePoint. If a path is already open, the rectangle is added to it instead of starting a
    // new one.
    if (run.PostScript) {
        // Page space on the PostScript page, under its own matrix.
        TPDFPostScriptCanvas& ps = *run.PostScript;
        if (!run.PathOpen) ps.NewPathDirect();
        TPDFPoint p[4] = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
        // upFirst swaps the second and fourth corners, which reverses the winding to (x1,y1),
        // (x1,y2), (x2,y2), (x2,y1).
        if (upFirst) std::swap(p[1], p[3]);
        ps.MoveToDirect(p[0].X, p[0].Y);
        for (int i = 1; i < 4; ++i) ps.LineToDirect(p[i].X, p[i].Y);
        ps.ClosePathDirect();
        ps.Clip(false);
        ps.NewPathDirect();
        run.PathOpen = false;
        return;
    }
    if (!run.Raster) return;
    TPDFPicasso& c = *run.Raster;
    if (!run.PathOpen) c.NewPath();
    TPDFPoint p[4] = {DevicePoint(x1, y1), DevicePoint(x2, y1), DevicePoint(x2, y2), DevicePoint(x1, y2)};
    if (upFirst) std::swap(p[1], p[3]);
    c.MoveTo(p[0].X, p[0].Y);
    for (int i = 1; i < 4; ++i) c.LineTo(p[i].X, p[i].Y);
    c.ClosePath();
    c.SetClipPending(2);
    c.EndPathNoPaint();
    run.PathOpen = false;
}

void TPDFRenderer::DrawXObject(TRun& run, std::string_view operand) {
    if (!run.Resources || operand.size() < 2 || operand[0] != '/') return;
    auto* xobjects = PDFCast<TPDFDictionary>(ResolveObject(run.Resources->GetValue("XObject", false)));
    if (!xobjects) return;
    // The reference is kept only to key the image cache. A stream written directly has no
    // reference, so its decoder is never kept.
    TPDFObject* entry = xobjects->GetValue(NameOfOperand(operand), false);
    auto* reference = PDFCast<TPDFIndRef>(entry);
    auto* stream = PDFCast<TPDFStream>(ResolveObject(entry));
    if (!stream || !stream->Dictionary()) return;
    TPDFDictionary* dict = stream->Dictionary();
    // An XObject hidden by its /OC is skipped entirely, form or image.
    if (!OptionalContentVisible(dict->GetValue("OC", false), run.ContentVisible)) return;
    const std::string subtype = dict->GetName("Subtype");

    if (subtype == "Form") {
        double box[4];
        const bool hasBox = ReadNumbers(dict->GetValue("BBox", false), 4, box, *this);
        // The q before the form matrix and the Q after the form restore the caller's matrix and
        // clip.
        Execute(run, TPDFContentOp::q);
        double m[6];
        if (ReadNumbers(dict->GetValue("Matrix", false), 6, m, *this)) {
            PrependStep(CTM, {m[0], m[1], m[2], m[3], m[4], m[5]});
            // The PostScript canvas gets the matrix only when its determinant is not near zero.
            // CTM still takes it through PrependStep, which refuses non-finite results.
            if (run.PostScript && std::fabs(m[0] * m[3] - m[1] * m[2]) > 1e-12)
                run.PostScript->Concat(m[0], m[1], m[2], m[3], m[4], m[5]);
        }
        // These are set just before RunContent, so the form runs with the caller's resources and
        // graphics state on hand.
        FallbackResources = run.Resources;
        PresetState = run.State;
        UsePresetState = true;
        // The clip comes after the form matrix, so the BBox is taken in form space.
        if (hasBox) ClipToRectangle(run, box[0], box[1], box[2], box[3]);
        const std::string savedError = ErrorText;
        RunContent(run.Canvas, stream);
        UsePresetState = false;
        // A form's own fault ends only the form; an earlier message of the page stays.
        if (ErrorText.empty()) ErrorText = savedError;
        Execute(run, TPDFContentOp::Q);
        // A stop requested during the form also stops the page.
        if (!FContext.StopReason.empty()) StopRender(FContext.StopReason);
        return;
    }
    // Subtypes other than Form and Image are ignored. The text funnel never decodes images.
    if (subtype != "Image" || CanvasMode == TPDFCanvasMode::TextFunnel) return;

    // EPS pages keep the image's own resolution (0: no reduction).
    const bool full = CanvasMode == TPDFCanvasMode::EPS;
    // These are the device lengths of the image's unit sides. A CTM that scales the image to 200
    // by 100 gives 200 and 100.
    const double wantW = full ? 0 : std::hypot(CTM.A, CTM.B), wantH = full ? 0 : std::hypot(CTM.C, CTM.D);
    TPDFImageCollection::TKey key;
    TPDFImageDecoder* decoder = nullptr;
    if (reference) {
        // The key joins the reference with the settings variant, so decodings made under different
        // settings are not shared.
        key = TPDFImageCollection::KeyOf(*reference, ImageVariant());
        decoder = FImageCache.Find(key, wantW, wantH);
    }
    run.Canvas.SetMatrix(CTM);
    std::unique_ptr<TPDFImageDecoder> fresh;
    if (!decoder) {
        fresh = PrepareDecoder(run);
        fresh->WantedWidth = wantW;
        fresh->WantedHeight = wantH;
        if (BeforeStreamRead) BeforeStreamRead(stream, reference);
        fresh->LoadImage(stream);
        if (AfterStreamRead) AfterStreamRead(stream, reference);
        // The ICC data goes back to the run before the error check, so later decoders receive it
        // even when this image fails.
        run.ICCData = std::move(fresh->ICCData);
        run.ICCObject = fresh->ICCObject;
        // A failed image records both messages and draws nothing. Its decoder is dropped, not
        // cached.
        if (fresh->Error) {
            ErrorText = "Error rendering image";
            LastImageError = fresh->ErrorMessage;
            return;
        }
        decoder = fresh.get();
    }
    if (run.PostScript) {
        // The reference names the image: "12 0 R" becomes 12.0.R.
        std::string name = reference ? reference->ToText() : "Direct";
        std::replace(name.begin(), name.end(), ' ', '.');
        DrawPostScriptImage(run, *decoder, name);
    } else {
        decoder->DrawImage(run.Canvas, CTM, run.State.FillRGB);
    }
    // Kept once drawn: the drawing form it builds on first use counts in its size, unless it is
    // too large to keep (then a later use builds it again, and frees it again).
    if (fresh && reference)
        FImageCache.Keep(key, std::move(fresh));
    else if (!fresh)
        decoder->ReleaseLargeDrawingForm();
}

// The low bits hold ImageOption and 0x100 marks ExactCMYK. For example, option 2 with ExactCMYK
// gives 0x102.
std::uint32_t TPDFRenderer::ImageVariant() const {
    return std::uint32_t(Settings.ImageOption) | (Settings.ExactCMYK ? 0x100u : 0u);
}

// Each decoder receives the run's ICC data and the shared cache for masks, under the same variant
// as the images.
std::unique_ptr<TPDFImageDecoder> TPDFRenderer::PrepareDecoder(TRun& run) {
    auto d = std::make_unique<TPDFImageDecoder>();
    d->SetColorManager(&FColorManager);
    d->Resolver = Resolver;
    d->BeforeStreamRead = BeforeStreamRead;
    d->AfterStreamRead = AfterStreamRead;
    d->ForEPS = CanvasMode == TPDFCanvasMode::EPS;
    d->ImageOption = Settings.ImageOption;
    d->ICCData = run.ICCData;
    d->ICCObject = run.ICCObject;
    d->MaskCache = &FImageCache;
    d->MaskVariant = ImageVariant();
    return d;
}

// ---------------------------------------------------------------- BI

void TPDFRenderer::DrawInlineImage(TRun& run) {
    TPDFStructure pool; // the inline image's dictionary lives only while it is drawn
    TPDFInlineImage image;
    // ParseInlineImage moves position past the image data. The tokenizer is moved there before the
    // visibility check, so even a hidden image's bytes are never read as operators.
    std::size_t position = run.Tokens.Offset();
    const std::size_t tokenPosition = run.Tokens.TokenPosition();
    const bool parsed = TPDFImageDecoder::ParseInlineImage(pool, run.Tokens.Text(), position, image);
    run.Tokens.SetOffset(position);
    if (!parsed || !run.ContentVisible || CanvasMode == TPDFCanvasMode::TextFunnel) return;
    std::unique_ptr<TPDFImageDecoder> d = PrepareDecoder(run);
    // A colour space named by the resources.
    if (auto* cs = PDFCast<TPDFName>(image.Dictionary->GetValue("ColorSpace", false)); cs && run.Resources) {
        if (auto* spaces =
                PDFCast<TPDFDictionary>(ResolveObject(run.Resources->GetValue("ColorSpace", false)))) {
            std::string name = cs->Text();
            // The resource key is the name without its leading '/'.
            if (!name.empty() && name[0] == '/') name.erase(0, 1);
            if (TPDFObject* found = spaces->GetValue(name, false))
                d->ColorSpaceOverride = ResolveObject(found);
        }
    }
    if (CanvasMode != TPDFCanvasMode::EPS) {
        d->WantedWidth = std::hypot(CTM.A, CTM.B);
        d->WantedHeight = std::hypot(CTM.C, CTM.D);
    }
    d->LoadInlineImage(image);
    run.ICCData = std::move(d->ICCData);
    run.ICCObject = d->ICCObject;
    if (run.PostScript) {
        // Token positions repeat across content streams: a count keeps the keys apart, or a
        // later image would reuse an earlier one's data.
        DrawPostScriptImage(run, *d,
                            "Inline" + std::to_string(tokenPosition) + "." + std::to_string(++FInlineImages));
        return;
    }
    run.Canvas.SetMatrix(CTM);
    d->DrawImage(run.Canvas, CTM, run.State.FillRGB);
}

// ---------------------------------------------------------------- annotations

void TPDFRenderer::DrawPageAnnotations(TRun& run, int pass) {
    // Pass 1 draws only highlights and every other pass draws only the other annotations, so
    // highlights can be drawn apart from the rest.
    if (!PageDictionary) return;
    auto* annots = PDFCast<TPDFArray>(ResolveObject(PageDictionary->GetValue("Annots", false)));
    if (!annots) return;
    for (int i = 0; i < annots->Count(); ++i) {
        auto* ref = PDFCast<TPDFIndRef>(annots->Item(i));
        auto* annot = ref ? PDFCast<TPDFDictionary>(ResolveObject(ref)) : nullptr;
        if (!annot) continue;
        auto* flags = PDFCast<TPDFNumeric>(ResolveObject(annot->GetValue("F", false)));
        const std::int32_t f = flags ? flags->AsInteger() : 0;
        // An annotation counts as a form field when its dictionary has an /FT key.
        const bool field = annot->IndexOfKey("FT") >= 0;
        if (field && !Settings.DrawFormFields) continue;
        if (!field && (!Settings.DrawAnnotations || Settings.FormFieldsOnly)) continue;
        const bool highlight = annot->GetName("Subtype") == "Highlight";
        if ((pass == 1) != highlight) continue;
        // These are the standard annotation flag bits: 2 is Hidden, 4 is Print and 32 is NoView.
        // The printer needs Print set and Hidden clear, while other modes need Hidden and NoView
        // both clear.
        const bool shown = CanvasMode == TPDFCanvasMode::Printer ? (f & 2) == 0 && (f & 4) != 0
                                                                 : (f & 2) == 0 && (f & 32) == 0;
        if (!shown) continue;
        // Each appearance starts from the page's base matrix, and the reset afterwards keeps one
        // annotation from moving the next.
        CTM = BaseCTM;
        DrawAppearance(run, annot);
        CTM = BaseCTM;
        if (!FContext.StopReason.empty()) StopRender(FContext.StopReason);
    }
}

void TPDFRenderer::DrawAppearance(TRun& run, TPDFDictionary* annot) {
    double rect[4];
    if (!ReadNumbers(annot->GetValue("Rect", false), 4, rect, *this)) return;
    auto* ap = PDFCast<TPDFDictionary>(ResolveObject(annot->GetValue("AP", false)));
    // Without /AP, only links get a drawn border and the others are skipped.
    if (!ap) {
        if (annot->GetName("Subtype") == "Link") DrawLinkBorder(run, annot, rect);
        return; // built-in stamp artwork is not drawn
    }
    TPDFObject* normal = ap->GetValue("N", false);
    TPDFStream* stream = nullptr;
    // For a direct dictionary of states, /AS chooses the entry, and only a referenced stream is
    // accepted.
    if (auto* states = PDFCast<TPDFDictionary>(ResolveObject(normal));
        states && !PDFCast<TPDFIndRef>(normal)) {
        const std::string state = annot->GetName("AS");
        if (!state.empty()) {
            TPDFObject* chosen = states->GetValue(state, false);
            if (PDFCast<TPDFIndRef>(chosen)) stream = PDFCast<TPDFStream>(ResolveObject(chosen));
        }
    } else if (PDFCast<TPDFIndRef>(normal)) {
        stream = PDFCast<TPDFStream>(ResolveObject(normal));
        if (!stream) {
            // /N by reference to a dictionary of states.
            if (auto* states = PDFCast<TPDFDictionary>(ResolveObject(normal))) {
                const std::string state = annot->GetName("AS");
                TPDFObject* chosen = state.empty() ? nullptr : states->GetValue(state, false);
                if (PDFCast<TPDFIndRef>(chosen)) stream = PDFCast<TPDFStream>(ResolveObject(chosen));
            }
        }
    }
    if (!stream || !stream->Dictionary()) return;
    TPDFDictionary* dict = stream->Dictionary();
    double bbox[4];
    if (!ReadNumbers(dict->GetValue("BBox", false), 4, bbox, *this)) return;
    // Rect corners may come in any order, so they are sorted into x1 < x2 and y1 < y2.
    const double x1 = std::min(rect[0], rect[2]), x2 = std::max(rect[0], rect[2]);
    const double y1 = std::min(rect[1], rect[3]), y2 = std::max(rect[1], rect[3]);
    TPDFMatrix M;
    double mv[6];
    if (ReadNumbers(dict->GetValue("Matrix", false), 6, mv, *this))
        M = {mv[0], mv[1], mv[2], mv[3], mv[4], mv[5]};
    // L, R, B and T bound the two BBox corners after /Matrix. An empty or inverted box gives up.
    const TPDFPoint c0 = TransformPoint(M, {bbox[0], bbox[1]}), c1 = TransformPoint(M, {bbox[2], bbox[3]});
    const double L = std::min(c0.X, c1.X), R = std::max(c0.X, c1.X);
    const double B = std::min(c0.Y, c1.Y), T = std::max(c0.Y, c1.Y);
    if (!(R - L > 0) || !(T - B > 0)) return;
    // The transformed box is scaled onto the rect. For example, a BBox of 0 0 100 50 with a rect
    // of 10 20 210 120 gives sx = sy = 2 and a translation of (10 - 0, 120 - 100) = (10, 20).
    const double sx = (x2 - x1) / (R - L), sy = (y2 - y1) / (T - B);
    TPDFMatrix A;
    ConcatMatrix(A, M, {sx, 0, 0, sy, x1 - L * sx, y2 - T * sy});
    if (!MatrixIsFinite(A)) return;

    Execute(run, TPDFContentOp::q);
    // The clip to the rect comes before the appearance matrix, so it is in page space.
    ClipToRectangle(run, x1, y1, x2, y2, true);
    const TPDFMatrix saved = CTM;
    PrependStep(CTM, A);
    // Appearances fall back to the page's inherited resources, not to the resources of the content
    // that was running.
    FallbackResources = PDFCast<TPDFDictionary>(InheritedEntry(PageDictionary, "Resources"));
    DrawingAppearance = true;
    const std::string savedError = ErrorText;
    RunContent(run.Canvas, stream);
    if (ErrorText.empty()) ErrorText = savedError;
    DrawingAppearance = false;
    // CTM is restored directly as well as by the Q that follows.
    CTM = saved;
    Execute(run, TPDFContentOp::Q);
}

// Draws only on the raster, stroking the rect in the /C colour with the width and dashes from /BS
// or /Border.
void TPDFRenderer::DrawLinkBorder(TRun& run, TPDFDictionary* annot, const double rect[4]) {
    if (!run.Raster) return;
    TPDFPicasso& c = *run.Raster;
    Execute(run, TPDFContentOp::q);
    double r = 0, g = 0, b = 0;
    double width = 1;
    if (auto* colour = PDFCast<TPDFArray>(ResolveObject(annot->GetValue("C", false)))) {
        auto num = [&](int i) { return colour->NumberAt(i, 0); };
        // One entry is gray, three are RGB and four are CMYK. An empty array means no border, and
        // any other count stays black.
        if (colour->Count() == 1) {
            r = g = b = num(0);
        } else if (colour->Count() == 3) {
            r = num(0), g = num(1), b = num(2);
        } else if (colour->Count() == 4) {
            FColorManager.CMYKToRGB(num(0), num(1), num(2), num(3), r, g, b);
        } else if (colour->Count() == 0) {
            width = 0;
        }
    }
    std::vector<float> dashes;
    // Reads at most 64 entries as integers. An odd count has each value doubled, so [3] becomes
    // [3, 3] and [2, 1, 4] becomes [2, 2, 1, 1, 4, 4].
    auto readDashes = [&](TPDFArray* d) {
        for (int i = 0; i < d->Count() && i < 64; ++i) {
            auto* n = PDFCast<TPDFNumeric>(ResolveObject(d->Item(i)));
            dashes.push_back(static_cast<float>(n ? n->AsInteger() : 0));
        }
        if (dashes.size() % 2 == 1) {
            std::vector<float> twice;
            for (float v : dashes) twice.insert(twice.end(), {v, v});
            dashes = std::move(twice);
        }
    };
    // /BS takes precedence over /Border.
    if (auto* bs = PDFCast<TPDFDictionary>(ResolveObject(annot->GetValue("BS", false)))) {
        if (auto* w = PDFCast<TPDFNumeric>(ResolveObject(bs->GetValue("W", false)))) width = w->Value();
        if (auto* d = PDFCast<TPDFArray>(ResolveObject(bs->GetValue("D", false)))) readDashes(d);
    } else if (auto* border = PDFCast<TPDFArray>(ResolveObject(annot->GetValue("Border", false)))) {
        // The third entry of /Border is the width. A fourth entry that is not an array removes the
        // border.
        if (border->Count() >= 3) width = border->NumberAt(2, 0);
        if (border->Count() >= 4) {
            if (auto* d = PDFCast<TPDFArray>(ResolveObject(border->Item(3))))
                readDashes(d);
            else
                width = 0;
        }
    }
    if (!std::isfinite(width) || width < 0) width = 0;
    // Dashes of zero length everywhere would stop the painter: drawn solid instead.
    if (std::all_of(dashes.begin(), dashes.end(), [](float v) { return v <= 0; })) dashes.clear();
    run.State.StrokeRGB = FColorManager.PackRGB(r, g, b);
    // The pen width is capped at 1000.
    c.SetPenWidth(std::min(width, 1000.0));
    if (!dashes.empty()) c.SetPenDashes(dashes, 0);
    c.SetStrokeColor(run.State.StrokeRGB);
    c.NewPath();
    const TPDFPoint p[4] = {DevicePoint(rect[0], rect[1]), DevicePoint(rect[0], rect[3]),
                            DevicePoint(rect[2], rect[3]), DevicePoint(rect[2], rect[1])};
    c.MoveTo(p[0].X, p[0].Y);
    for (int i = 1; i < 4; ++i) c.LineTo(p[i].X, p[i].Y);
    c.ClosePath();
    c.SetClipPending(2);
    // A zero width still closes the path, but paints nothing.
    if (width != 0)
        c.StrokePath();
    else
        c.EndPathNoPaint();
    Execute(run, TPDFContentOp::Q);
}

} // namespace corvane
