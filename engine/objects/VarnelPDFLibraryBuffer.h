// Basic data types shared by the whole engine.
//
// PDF bytes are std::string (any byte, including 0). Wide text crossing the facade
// (file names, document texts) is UTF-16 in std::u16string. File offsets are 64-bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

using TPDFBytes = std::string;
using TPDFWide = std::u16string;
using TPDFOffset = std::int64_t;

using TNPLByteArray = std::vector<std::uint8_t>;
using TNPLIntegerArray = std::vector<std::int32_t>;
using TNPLDoubleArray = std::vector<double>;

// UTF-8 <-> UTF-16. Invalid input becomes U+FFFD; never throws.
TPDFWide Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::u16string_view wide);

// Case-insensitive ASCII comparison (the engine's string lists ignore case by default).
bool SameTextAscii(std::string_view a, std::string_view b);

// A checked reader over untrusted bytes: every access is bounds-checked and
// reading past the end gives 0 and sets the overrun flag instead of touching memory.
class TNPLByteReader {
public:
    TNPLByteReader() = default;
    TNPLByteReader(const std::uint8_t* data, std::size_t size) : Data(data), Size(size) {}
    explicit TNPLByteReader(std::string_view s)
        : Data(reinterpret_cast<const std::uint8_t*>(s.data())), Size(s.size()) {}

    std::size_t Position() const { return Pos; }
    std::size_t Length() const { return Size; }
    std::size_t Remaining() const { return Pos < Size ? Size - Pos : 0; }
    bool AtEnd() const { return Pos >= Size; }
    bool Overrun() const { return Overran; }
    void Seek(std::size_t p) { Pos = p <= Size ? p : Size; }
    void Skip(std::size_t n) {
        if (n > Remaining()) {
            Overran = true;
            Pos = Size;
        } else {
            Pos += n;
        }
    }
    std::uint8_t PeekByte(std::size_t ahead = 0) const {
        return ahead < Remaining() ? Data[Pos + ahead] : 0;
    }
    std::uint8_t ReadByte() {
        if (Pos >= Size) {
            Overran = true;
            return 0;
        }
        return Data[Pos++];
    }
    std::uint16_t ReadU16BE() {
        std::uint16_t hi = ReadByte();
        return static_cast<std::uint16_t>((hi << 8) | ReadByte());
    }
    std::uint32_t ReadU32BE() {
        std::uint32_t v = ReadU16BE();
        return (v << 16) | ReadU16BE();
    }
    std::uint16_t ReadU16LE() {
        std::uint16_t lo = ReadByte();
        return static_cast<std::uint16_t>(lo | (ReadByte() << 8));
    }
    std::uint32_t ReadU32LE() {
        std::uint32_t v = ReadU16LE();
        return v | (static_cast<std::uint32_t>(ReadU16LE()) << 16);
    }
    // Bytes [Position, Position + n) when all are present, else an empty view (and overrun).
    std::string_view ReadBytes(std::size_t n) {
        if (n > Remaining()) {
            Overran = true;
            Pos = Size;
            return {};
        }
        std::string_view v(reinterpret_cast<const char*>(Data + Pos), n);
        Pos += n;
        return v;
    }

private:
    const std::uint8_t* Data = nullptr;
    std::size_t Size = 0;
    std::size_t Pos = 0;
    bool Overran = false;
};

// Growable byte buffer with geometric growth and an optional size cap.
// Appending beyond the cap keeps what fits and sets Truncated.
class TNPLBuffer {
public:
    explicit TNPLBuffer(std::size_t cap = SIZE_MAX) : Cap(cap) {}
    void Append(const void* p, std::size_t n);
    void Append(std::string_view s) { Append(s.data(), s.size()); }
    void AppendByte(std::uint8_t b) {
        if (Bytes.size() >= Cap) {
            Truncated = true;
            return;
        }
        Bytes.push_back(static_cast<char>(b));
    }
    bool Full() const { return Bytes.size() >= Cap; }
    bool IsTruncated() const { return Truncated; }
    std::size_t Size() const { return Bytes.size(); }
    std::string& Data() { return Bytes; }
    std::string Take() { return std::move(Bytes); }

private:
    std::string Bytes;
    std::size_t Cap;
    bool Truncated = false;
};

} // namespace corvane
