// CCITT fax decoding (T.4 one- and two-dimensional, T.6) of CCITTFaxDecode image data, and
// the bilevel result the image decoder takes from this and the JBIG2 decoder.
//
// Every write goes into buffers sized by the decoder's own geometry: the caller's output is
// filled from them afterwards, cropped or padded to the image's size. No input makes the
// decoder read outside its data (bits past the end read as 0) or loop without consuming it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

// The CCITTFaxDecode parameters as the image decoder reads them (defaults as in PDF).
struct TPDFCCITTParms {
    std::int32_t K = 0;
    bool EndOfLine = false;
    bool EncodedByteAlign = false;
    std::int32_t Columns = 1728;
    std::int32_t Rows = 0;
    bool EndOfBlock = true;
    bool BlackIs1 = false;
    std::int32_t DamagedRowsBeforeError = 0;
};

// 1-bit rows, most significant bit first, ceil(Width / 8) bytes each, in the sense of the
// filter's output: a 0 bit is black (for CCITT with /BlackIs1 true, a 1 bit).
struct TPDFBilevelImage {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::size_t RowBytes = 0;
    std::vector<std::uint8_t> Bits;
};

// One decoder per image. Output rows are ceil(width / 8) bytes, a set bit for each pixel of
// a black run; the buffer is cleared and sized by the decoder (height rows).
class TNPLCCITTDecoder {
public:
    // bitOrder 1: most significant bit first; 2: least significant first. Anything else makes
    // every decode fail with "tag must be either 1 or 2.". bitsPerComponent is kept for the
    // caller's information only: exactly height rows are decoded whatever it says.
    TNPLCCITTDecoder(std::int32_t width, std::int32_t bitsPerComponent, bool fillBits, bool encodedByteAlign,
                     int bitOrder, std::int32_t height);

    // /K = 0. False when a row is damaged or the data ends early; rows decoded stay.
    bool DecodeGroup3OneD(const std::string& data, std::vector<std::uint8_t>& out);
    // /K > 0. Same contract: a corrupt row is a failure result, never an exception.
    bool DecodeGroup3TwoD(const std::string& data, std::vector<std::uint8_t>& out);
    // /K < 0.
    bool DecodeGroup4(const std::string& data, std::vector<std::uint8_t>& out);

    std::int32_t Width() const { return FWidth; }
    std::int32_t Height() const { return FHeight; }
    std::size_t RowBytes() const { return FRowBytes; }
    // Rows fully or partly written by the last decode, and rows found damaged on the way.
    std::int32_t RowsDecoded() const { return FRowsDecoded; }
    std::int32_t DamagedRows() const { return FDamagedRows; }
    // The first problem met by the last decode ("" when there was none).
    const std::string& LastError() const { return FLastError; }
    // Bits of the data the last decode read (its reading position at the end).
    std::uint64_t BitsConsumed() const { return BitPosition(); }
    // Damaged rows a Group 3 decode resynchronises over (at the next end-of-line code) and
    // still reports success for; past this count it reports failure, keeping the rows.
    void SetDamagedRowsBeforeError(std::int32_t n) { FDamagedRowsAllowed = n < 0 ? 0 : n; }
    // Stops decoding at an end-of-block (two end-of-line codes) instead of reading on.
    void SetEndOfBlock(bool on) { FEndOfBlock = on; }
    // Rows start as 1 bits and black runs clear theirs: the filter's own polarity, written
    // directly instead of flipped afterwards.
    void SetBlackIsZero(bool on) { FBlackIsZero = on; }

private:
    enum class TRowResult { Done, EndOfLine, Invalid, EndOfData };

    // Bit reader over the data; bits past the end read as 0.
    void StartReading(const std::string& data);
    std::uint32_t Peek(int n);
    void Skip(int n);
    std::uint64_t BitPosition() const { return std::uint64_t(FPos) * 8 - FBits; }
    bool PastEnd() const { return BitPosition() >= FDataBits; }
    void AlignToByte() { Skip(FBits % 8); }
    void SeekBit(std::uint64_t pos);
    int CountZeros(int limit);
    bool SkipEndOfLine();
    bool SeekEndOfLine();

    int ReadRun(bool black); // run length, -2 at an end-of-line code, -1 for an invalid code
    TRowResult DecodeRow1D();
    TRowResult DecodeRow2D(bool group4);
    bool RecordChange(std::int32_t pos);
    void FillBlack(std::int32_t from, std::int32_t to);
    void FinishRow();
    bool Prepare(std::vector<std::uint8_t>& out);
    bool DecodeGroup3(const std::string& data, std::vector<std::uint8_t>& out, bool twoD);
    bool Fail(const std::string& message);

    std::int32_t FWidth;
    std::int32_t FHeight;
    std::int32_t FBitsPerComponent;
    bool FFillBits;
    bool FEncodedByteAlign;
    int FBitOrder;
    std::size_t FRowBytes;
    std::int32_t FDamagedRowsAllowed = 0;
    bool FEndOfBlock = true;
    bool FBlackIsZero = false;

    const std::uint8_t* FData = nullptr;
    std::size_t FSize = 0;
    std::uint64_t FDataBits = 0;
    std::size_t FPos = 0;     // next byte to load into the bit buffer
    std::uint64_t FBuf = 0;   // bits not yet consumed, most significant first
    int FBits = 0;            // number of them
    std::string FReversed;    // the data in most-significant-first order for bit order 2

    std::vector<std::int32_t> FRef; // changing elements of the reference row, then sentinels
    std::vector<std::int32_t> FCur; // changing elements of the row being decoded
    std::int32_t FRefCount = 0;
    std::int32_t FCurCount = 0;
    std::uint8_t* FRow = nullptr; // the output row being written

    std::int32_t FRowsDecoded = 0;
    std::int32_t FDamagedRows = 0;
    std::string FLastError;
};

// The whole CCITTFaxDecode hand-off: decodes /Columns-wide rows with the decoder /K selects
// and, when that fails, lets libtiff try the same data inside a TIFF made by TPDFTIFFMaker.
// out gets width x height in the filter's polarity (/BlackIs1); columns past /Columns and
// rows the data does not cover are white. False only when nothing could be decoded or the
// size crosses PDFLimits(); error then says why.
bool DecodeCCITTImage(const std::string& data, const TPDFCCITTParms& parms, std::int32_t width,
                      std::int32_t height, TPDFBilevelImage& out, std::string* error = nullptr);

// True when no code of the built look-up tables shadows another (a check of the tables).
bool CCITTCodeTablesArePrefixFree();

} // namespace corvane
