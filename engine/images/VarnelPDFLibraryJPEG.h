// JPEG reading and writing over libjpeg-turbo.
//
// Contract:
// - LoadFromStream keeps the compressed bytes and reads only the header; Bitmap() decodes
//   on first use and keeps the result. Decoded output is a TPDFBitmap in memory order
//   B, G, R (24 bits), or 8 bits with a palette for gray and quantised output.
// - Four-component (CMYK/YCCK) data goes through the colour manager; with Inverted set
//   and the file's Adobe marker present, samples are read as 1 - v.
// - libjpeg's fatal errors never unwind through the library: they come back through
//   setjmp/longjmp and are then thrown here as EJPEGError (an EPDFError). Truncated data
//   is a warning: what was decoded stays. Image size is checked against PDFLimits()
//   before any pixel memory is taken, and progressive files may hold at most
//   MaxJpegScans scans.
// - Borrowed: the colour manager set by SetColorManager (it must outlive the image).
#pragma once

#include "colour/VarnelPDFLibraryColorManagement.h"
#include "objects/VarnelPDFLibraryExtra.h"
#include "platform/VarnelPDFLibraryBitmap.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace corvane {

class EJPEGError : public EPDFError {
public:
    using EPDFError::EPDFError;
};

enum class TJPEGPerformance : std::uint8_t { BestQuality, BestSpeed };
enum class TJPEGPixelFormat : std::uint8_t { Bit24, Bit8 };

class TPDFJPEGImage {
public:
    // Scans a progressive file may have before it is refused.
    static constexpr int MaxJpegScans = 1000;

    TPDFJPEGImage();
    ~TPDFJPEGImage();
    TPDFJPEGImage(const TPDFJPEGImage&) = delete;
    TPDFJPEGImage& operator=(const TPDFJPEGImage&) = delete;

    int Quality = 90; // 0..100, for writing
    int Density = 96; // dots per inch in the JFIF header
    bool GrayScale = false;
    TJPEGPerformance Performance = TJPEGPerformance::BestQuality;
    TJPEGPixelFormat PixelFormat = TJPEGPixelFormat::Bit24;
    bool ProgressiveEncoding = false; // set from the file
    int Scale = 0;                    // decode at 1 / 2^Scale (0..3)
    bool Smoothing = true;
    bool Inverted = false;
    // Inverted applies only to files with the Adobe marker; off: it applies to every file.
    bool FollowAdobeMarker = true;

    // Keeps bytes and reads the header: false (and EJPEG state untouched) when there is no
    // readable header. Drops any decoded bitmap.
    bool LoadFromStream(std::string_view bytes);
    void SetColorManager(TPDFColorManager* manager);
    // Drops the decoded bitmap, sets Inverted and decodes again.
    const TPDFBitmap& DecodeInverted();
    // The decoded bitmap (decoded now on first use). Throws EJPEGError or EPDFLimitExceeded.
    const TPDFBitmap& Bitmap();
    // The decoded bitmap moved out (decoded now when it was not); the image holds none after.
    TPDFBitmap TakeBitmap();
    // The compressed bytes, or the bitmap encoded when there are none. Throws EJPEGError.
    std::string SaveToStream();
    // Replaces the content with a copy of bitmap (to be encoded by SaveToStream).
    void Assign(const TPDFBitmap& bitmap);
    void AssignTo(TPDFBitmap& out) { out = Bitmap(); }

    // Header facts (after LoadFromStream).
    std::int32_t Width() const { return FWidth; }
    std::int32_t Height() const { return FHeight; }
    int Components() const { return FComponents; }
    bool HasAdobeMarker() const { return FAdobe; }
    bool Empty() const { return FData.empty() && FBitmap.Empty(); }
    const std::string& CompressedData() const { return FData; }

    // The smallest Scale (0..3) whose output still covers wanted pixels in both directions.
    static int ScaleFor(std::int32_t width, std::int32_t height, double wantedWidth, double wantedHeight);

private:
    void Decode();
    std::string Encode() const;

    std::string FData;
    TPDFBitmap FBitmap;
    bool FDecoded = false;
    std::int32_t FWidth = 0;
    std::int32_t FHeight = 0;
    int FComponents = 0;
    bool FAdobe = false;
    TPDFColorManager* FManager;
    std::unique_ptr<TPDFSimpleColorManager> FOwnManager;
};

} // namespace corvane
