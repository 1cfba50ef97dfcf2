// Image XObject decoding: one image (an XObject, an inline image, or another image's
// /Mask or /SMask) turned into a bitmap a canvas can draw.
//
// Contract:
// - One decoder per image use. Set the inputs (colour manager, resolver and stream hooks,
//   stencil colour, ImageOption, ICC carry, wanted device size), then LoadImage or
//   LoadInlineImage once; afterwards Error tells whether decoding failed, and DrawImage
//   paints the result any number of times (a cached decoder is drawn again).
// - Output: Bitmap() is 24-bit B, G, R for multi-component spaces, 8-bit with a 256-entry
//   palette for one-component spaces of 2 to 16 bits (gray, Indexed, Separation), 1-bit for
//   plain 1-bit gray images; image and mask merge into a 32-bit straight-alpha bitmap for
//   drawing. A stencil (/ImageMask) keeps only its coverage and paints the fill colour
//   handed to DrawImage through it. Read pixels through PixelRGB, whatever the depth.
// - Hostile input: Width x Height is checked in 64-bit arithmetic against PDFLimits()
//   before any pixel memory is taken; codec failures and crossed bounds set Error (they
//   never leave LoadImage). Image and mask are never enlarged past the pixel bound.
// - Borrowed: the image stream, the colour manager, the colour space list (when set),
//   the canvas. Owned: bitmaps, colour space objects it parses, the inline image's pool.
#pragma once

#include "canvas/VarnelPDFLibraryGenericCanvas.h"
#include "colour/VarnelPDFLibraryColorManagement.h"
#include "images/VarnelPDFLibraryDither.h"
#include "objects/VarnelPDFLibraryStructure.h"
#include "platform/VarnelPDFLibraryBitmap.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class TPDFImageCollection;

// An inline image as ParseInlineImage found it: the dictionary with full key and value
// names, and the data bytes.
struct TPDFInlineImage {
    TPDFDictionary* Dictionary = nullptr; // in the pool handed to ParseInlineImage
    std::string Data;
    std::size_t End = 0; // content offset just after "EI"
};

class TPDFImageDecoder {
public:
    enum : std::uint8_t { MaskNone = 0, MaskStencil = 1, MaskImage = 2, MaskSoft = 3, MaskColorKey = 4 };

    TPDFImageDecoder();
    ~TPDFImageDecoder();
    TPDFImageDecoder(const TPDFImageDecoder&) = delete;
    TPDFImageDecoder& operator=(const TPDFImageDecoder&) = delete;

    // Inputs.
    void SetColorManager(TPDFSimpleColorManager* manager);
    TPDFResolver Resolver;
    TPDFStreamHook BeforeStreamRead;
    TPDFStreamHook AfterStreamRead;
    bool ForEPS = false;
    std::uint8_t ImageOption = 0;
    bool IsMask = false;
    // The ICC carry: the last profile's data and object number (-1: none).
    std::string ICCData;
    std::int64_t ICCObject = -1;
    // Device pixels the image covers where it is drawn (0: unknown). An image far larger
    // is decoded at a reduced size where its codec allows.
    double WantedWidth = 0;
    double WantedHeight = 0;
    // An inline image's colour space found in the resources replaces its /ColorSpace.
    TPDFObject* ColorSpaceOverride = nullptr;
    // Where /SMask and /Mask images named by reference are looked up and kept (borrowed; may
    // be null), under the render settings' variant: a mask shared by several images is decoded
    // once.
    TPDFImageCollection* MaskCache = nullptr;
    std::uint32_t MaskVariant = 0;

    // Decoding.
    void LoadImage(TPDFStream* image);
    void LoadInlineImage(const TPDFInlineImage& image);
    // Reads "BI ... ID data EI" starting at position (just after "BI") in content; on
    // success fills image (its dictionary made in pool) and returns true. position moves
    // past the image in any case when the end was found.
    static bool ParseInlineImage(TPDFStructure& pool, std::string_view content, std::size_t& position,
                                 TPDFInlineImage& image);

    // Drawing: the unit square through imageMatrix (top-left at (0, 1)).
    void DrawImage(TPDFGenericCanvas& canvas, const TPDFMatrix& imageMatrix, std::int32_t fillColour);
    // Whether a decode at reduced size still serves a use of that many device pixels.
    bool Covers(double wantedWidth, double wantedHeight) const;
    // Whether a fresh decode for a use of that many device pixels (0: full size) would give
    // this decoder's pixels: the codec would choose the same reduction.
    bool Serves(double wantedWidth, double wantedHeight) const;
    // Lets go of what only loading needs (colour manager, resolver, hooks, colour space
    // objects, profile data), so that the decoder can outlive the renderer that loaded it.
    void DropLoadContext();
    // Frees the drawing form (image and mask merged) when it is large and the larger part of
    // what the decoder holds; the next DrawImage builds it again.
    void ReleaseLargeDrawingForm();

    // Retained bytes (for the image cache).
    std::uint64_t EncodedSize() const;
    // The decoded bitmap as a BMP file (the image as it is drawn without its mask).
    std::string BitmapData() const;
    std::string EncodedData() const { return BitmapData(); }

    // Results.
    bool Error = false;
    std::string ErrorMessage;
    bool Decoded = false;
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::int32_t BitsPerComponent = 0;
    std::string ColorSpace;
    std::string Filters;
    std::string DecodeText;
    std::vector<double> DecodeArray; // the /Decode numbers as read (a stencil child's inverted)
    std::uint8_t MaskMode = MaskNone;
    bool Interpolate = true;
    const TPDFBitmap& Bitmap() const { return FBitmap; }
    // Coverage of the mask (8-bit gray: 255 opaque), or empty.
    const TPDFBitmap& MaskBitmap() const { return FMask; }

private:
    struct TSpace; // the image's colour space as read
    struct TCodec; // the image codec named by the filters

    void Load(TPDFStream* image, bool isInline);
    void ReadColorSpace(TPDFObject* cs, TSpace& space);
    std::string RunFilters(TPDFDictionary* dict, std::string data, TCodec& codec, std::size_t expected);
    void DecodeSamples(const std::string& data, const TSpace& space);
    // One Flate filter and samples whose rows are the bitmap's (8-bit palette, 1-bit gray).
    bool SamplesGoStraightIn(TPDFDictionary* dict, const TSpace& space, bool stencil) const;
    // Inflates the samples into FBitmap's rows (FSamplesInBitmap); DecodeSamples then works there.
    void InflateIntoBitmap(const std::string& raw, const TSpace& space);
    void DecodeJPEG(const std::string& data, const TSpace& space);
    void DecodeBilevel(const std::string& data, const TSpace& space, const TCodec& codec);
    void DecodeJPX(const std::string& data, const TSpace& space, TPDFDictionary* dict);
    void ApplyTint(const TSpace& space); // Lab, Separation and DeviceN after a codec
    void LoadMask(TPDFDictionary* dict, const TSpace& space, const std::string& data);
    void ColorKeyMask(const std::string& data, const TSpace& space, const std::vector<double>& key);
    TPDFObject* Resolve(TPDFObject* obj) const;
    std::string ReadStream(TPDFObject* item) const;
    void BuildDrawBitmap(std::int32_t fillColour);
    // The drawing form is over 1 MiB and larger than image and mask together.
    bool LargeDrawingForm() const;

    TPDFSimpleColorManager* FManager;
    std::unique_ptr<TPDFSimpleColorManager> FOwnManager;
    std::unique_ptr<TSpace> FSpace;
    TPDFBitmap FBitmap;
    TPDFBitmap FMask;
    std::string FMatte; // un-premultiply colour of a soft mask (B, G, R), empty when none
    TPDFBitmap FDraw;   // image and mask merged (32-bit), or the tinted stencil
    bool FDrawReady = false;
    bool FSamplesInBitmap = false; // FBitmap holds the samples already
    std::int32_t FDrawColour = -1;
    int FReduction = 0; // halvings applied by the codec
    // How the codec chose its reduction: 0 none, 1 JPEG scaling, 2 JPEG 2000 resolution levels;
    // the size it chose from and the reduction it asked for.
    std::uint8_t FReducer = 0;
    std::int32_t FCodecWidth = 0;
    std::int32_t FCodecHeight = 0;
    int FRequestedReduction = 0;
    int ReductionFor(double wantedWidth, double wantedHeight) const;
    std::int32_t FFullWidth = 0;
    std::int32_t FFullHeight = 0;
};

// Decoded image XObjects kept between their uses: within a page, across the pages of a
// request, or for as long as a document is open (the facade's cache).
// - Key: object and generation number, and Variant: the render settings that change the
//   decoded pixels (ImageOption, exact CMYK). One object may be held at several reduced
//   sizes; an entry answers only a use for which a fresh decode would give the same pixels
//   (TPDFImageDecoder::Serves), so what a page looks like never depends on what was drawn
//   before it.
// - Bounded by a byte budget (64-bit sum of EncodedSize) and an entry count: the least
//   recently used entries go first; a decoder larger than the whole budget is not kept. A
//   large drawing form (image and mask merged) is not kept but built again at each use.
// - Owns the decoders it keeps. A kept decoder has let go of the renderer's colour manager,
//   resolver and hooks (TPDFImageDecoder::DropLoadContext), so the cache may outlive them.
class TPDFImageCollection {
public:
    static constexpr std::uint64_t DefaultBudget = std::uint64_t(64) << 20;
    static constexpr std::size_t MaxEntries = 100;
    // Set in a key's variant for an image decoded as another image's mask.
    static constexpr std::uint32_t MaskVariantBit = 0x10000;

    struct TKey {
        std::uint32_t Object = 0;
        std::uint32_t Generation = 0;
        std::uint32_t Variant = 0;
        bool operator==(const TKey&) const = default;
    };
    struct TStatistics {
        std::uint64_t Lookups = 0; // Find calls
        std::uint64_t Hits = 0;    // ... that found a decoder
        std::uint64_t Kept = 0;    // decoders taken by Keep
        std::uint64_t Refused = 0; // decoders larger than the budget, freed by Keep
        std::uint64_t Evicted = 0; // entries freed to make room
    };

    explicit TPDFImageCollection(std::uint64_t budgetBytes = DefaultBudget) : FBudget(budgetBytes) {}
    TPDFImageCollection(const TPDFImageCollection&) = delete;
    TPDFImageCollection& operator=(const TPDFImageCollection&) = delete;

    static TKey KeyOf(const TPDFIndRef& ref, std::uint32_t variant = 0) {
        return {ref.TargetNumber, ref.TargetGeneration, variant};
    }
    // The decoder of key that serves a use of wantedWidth x wantedHeight device pixels (0: the
    // image's own size), now the most recently used; nullptr when there is none.
    TPDFImageDecoder* Find(const TKey& key, double wantedWidth, double wantedHeight);
    // Takes a loaded decoder once it has been drawn (its retained size is then final). Least
    // recently used entries are freed until it fits; a decoder larger than the budget is freed
    // instead. True when it was kept.
    bool Keep(const TKey& key, std::unique_ptr<TPDFImageDecoder> decoder);
    void Clear();
    // A new budget; entries are freed until the cache fits it.
    void SetBudget(std::uint64_t bytes);
    std::uint64_t Budget() const { return FBudget; }
    std::size_t Count() const { return FEntries.size(); }
    // The sum of the kept decoders' retained sizes.
    std::uint64_t Bytes() const { return FBytes; }
    const TStatistics& Statistics() const { return FStatistics; }
    // The keys, most recently used first.
    std::vector<TKey> Keys() const;

private:
    struct TEntry {
        TKey Key;
        std::unique_ptr<TPDFImageDecoder> Decoder;
        std::uint64_t Bytes = 0;
    };
    void EvictUntil(std::uint64_t bytes, std::size_t entries);

    std::list<TEntry> FEntries; // most recently used first
    std::uint64_t FBytes = 0;
    std::uint64_t FBudget;
    TStatistics FStatistics;
};

} // namespace corvane
