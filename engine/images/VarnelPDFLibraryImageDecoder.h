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
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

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
    std::string RunFilters(TPDFDictionary* dict, std::string data, TCodec& codec);
    void DecodeSamples(const std::string& data, const TSpace& space);
    void DecodeJPEG(const std::string& data, const TSpace& space);
    void DecodeBilevel(const std::string& data, const TSpace& space, const TCodec& codec);
    void DecodeJPX(const std::string& data, const TSpace& space, TPDFDictionary* dict);
    void ApplyTint(const TSpace& space); // Lab, Separation and DeviceN after a codec
    void LoadMask(TPDFDictionary* dict, const TSpace& space, const std::string& data);
    void ColorKeyMask(const std::string& data, const TSpace& space, const std::vector<double>& key);
    TPDFObject* Resolve(TPDFObject* obj) const;
    std::string ReadStream(TPDFObject* item) const;
    void BuildDrawBitmap(std::int32_t fillColour);

    TPDFSimpleColorManager* FManager;
    std::unique_ptr<TPDFSimpleColorManager> FOwnManager;
    std::unique_ptr<TSpace> FSpace;
    TPDFBitmap FBitmap;
    TPDFBitmap FMask;
    std::string FMatte; // un-premultiply colour of a soft mask (B, G, R), empty when none
    TPDFBitmap FDraw;   // image and mask merged (32-bit), or the tinted stencil
    bool FDrawReady = false;
    std::int32_t FDrawColour = -1;
    int FReduction = 0; // halvings applied by the codec
    std::int32_t FFullWidth = 0;
    std::int32_t FFullHeight = 0;
};

// Decoded image XObjects of one render, keyed by object number x 2^32 + generation.
// Owns its decoders. The whole collection is dropped at once when a bound is passed.
class TPDFImageCollection {
public:
    static constexpr std::uint64_t MaxBytes = 100'000'000;
    static constexpr std::size_t MaxEntries = 100;

    static std::uint64_t KeyOf(const TPDFIndRef& ref) {
        return (std::uint64_t(ref.TargetNumber) << 32) | ref.TargetGeneration;
    }
    TPDFImageDecoder* Find(std::uint64_t key) const;
    // Recomputes the retained bytes; above MaxBytes or with more than MaxEntries entries
    // everything is freed first. Then adds the entry and returns the decoder.
    TPDFImageDecoder* Add(std::uint64_t key, std::unique_ptr<TPDFImageDecoder> decoder);
    // Frees the entry of key (a decoder that no longer serves its use).
    void Remove(std::uint64_t key);
    void Clear();
    std::size_t Count() const { return FEntries.size(); }
    // The sum of the cached decoders' retained sizes, as of the last Add.
    std::uint64_t Bytes() const { return FBytes; }

private:
    struct TEntry {
        std::uint64_t Key;
        std::unique_ptr<TPDFImageDecoder> Decoder;
    };
    std::vector<TEntry> FEntries;
    std::uint64_t FBytes = 0;
};

} // namespace corvane
