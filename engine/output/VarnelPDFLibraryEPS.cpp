/*
 * Turns canvas calls into lines of PostScript text held in Output, one string per line, which
 * WriteEPS later joins with CR LF. Path and state methods append the one- and two-letter operators
 * that the prolog from BeginEPSPage defines. Colour lines are skipped when they repeat
 * LastColorLine, which SaveState and RestoreState keep on ColorStack to match gsave and grestore.
 * Separation colours are collected in CustomColors, and EndEPSPage turns them into header
 * comments. Images are compressed, ASCII85-encoded and stored once per page as reusable named
 * streams, then drawn by rewinding them.
 */
#include "output/VarnelPDFLibraryEPS.h"

#include "filters/VarnelPDFLibraryFlate.h"
#include "objects/VarnelPDFLibraryNumbers.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace corvane {

std::string EPSNumber(double value) {
    // Infinite and NaN values become "0", and magnitudes are clamped to 1e12 before formatting, so
    // 2e13 is written as 1000000000000.
    if (!std::isfinite(value)) return "0";
    // PostScript reals: keep clear of values no interpreter takes.
    constexpr double Largest = 1e12;
    if (value > Largest) value = Largest;
    if (value < -Largest) value = -Largest;
    return PDFNumberText(value, 4);
}

std::string EncodeASCII85(std::string_view data) {
    std::string out;
    // Allows five output characters per four input bytes, plus a rough allowance for line breaks
    // and the trailer.
    out.reserve(data.size() * 5 / 4 + data.size() / 35 + 8);
    std::size_t lineLength = 0;
    // The line check runs only after a whole group has been added, so a group is never split
    // across lines, and a line can reach 75 characters.
    auto endGroup = [&] {
        if (lineLength > 70) {
            out += "\r\n";
            lineLength = 0;
        }
    };
    std::size_t i = 0;
    for (; i + 4 <= data.size(); i += 4) {
        std::uint32_t v = (std::uint32_t(static_cast<unsigned char>(data[i])) << 24) |
                          (std::uint32_t(static_cast<unsigned char>(data[i + 1])) << 16) |
                          (std::uint32_t(static_cast<unsigned char>(data[i + 2])) << 8) |
                          std::uint32_t(static_cast<unsigned char>(data[i + 3]));
        // A full group of four zero bytes becomes the single character 'z'. The partial tail below
        // never uses this shortcut.
        if (v == 0) {
            out.push_back('z');
            ++lineLength;
        } else {
            char group[5];
            // Base-85 digits are produced from least significant upward but stored from the end,
            // so they come out most significant first. For example, the bytes 0,0,0,1 give v=1 and
            // the output "!!!!\"".
            for (int k = 4; k >= 0; --k) {
                group[k] = static_cast<char>('!' + v % 85);
                v /= 85;
            }
            out.append(group, 5);
            lineLength += 5;
        }
        endGroup();
    }
    // One to three leftover bytes are padded with zeros to a full group, and only rest+1 digits
    // are kept. For example, a single byte 0xFF gives "rr".
    std::size_t rest = data.size() - i;
    if (rest > 0) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k)
            v = (v << 8) | (k < rest ? static_cast<unsigned char>(data[i + k]) : 0u);
        char group[5];
        for (int k = 4; k >= 0; --k) {
            group[k] = static_cast<char>('!' + v % 85);
            v /= 85;
        }
        out.append(group, rest + 1);
        lineLength += rest + 1;
        endGroup();
    }
    out += "~>";
    return out;
}

std::string EscapePostScriptString(std::string_view text) {
    std::string out;
    for (unsigned char ch : text) {
        if (ch == '(' || ch == ')' || ch == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(ch));
        } else if (ch < 32 || ch > 126) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", ch);
            out += buf;
        } else {
            out.push_back(static_cast<char>(ch));
        }
    }
    return out;
}

namespace {

// A PostScript name part made only of characters every interpreter reads as one name.
std::string SafeNamePart(std::string_view key) {
    std::string out;
    for (unsigned char ch : key) {
        // Any other byte becomes '-' and two hex digits, for example a space becomes "-20".
        // Because '-' itself is encoded as "-2D", two different keys never give the same name
        // part.
        if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_' ||
            ch == '.') {
            out.push_back(static_cast<char>(ch));
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "-%02X", ch);
            out += buf;
        }
    }
    return out;
}

// This is 64-bit FNV-1a with its usual offset basis and prime. Passing an earlier result as h
// continues that hash, which lets DrawEPSImage chain the mask bytes onto the data hash.
std::uint64_t Fnv1a(std::string_view data, std::uint64_t h = 1469598103934665603ull) {
    for (unsigned char ch : data) {
        h ^= ch;
        h *= 1099511628211ull;
    }
    return h;
}

// Position of the ")" that closes the string literal opening at open (escapes skipped).
std::size_t StringEnd(const std::string& line, std::size_t open) {
    // A backslash skips the character after it, so an escaped ")" never ends the literal. Without
    // a closing parenthesis the result is npos.
    for (std::size_t i = open + 1; i < line.size(); ++i) {
        if (line[i] == '\\')
            ++i;
        else if (line[i] == ')')
            return i;
    }
    return std::string::npos;
}

} // namespace

std::string TPDFEPSExport::CustomColorLine(double c, double m, double y, double k, std::string_view name,
                                           double tint) {
    // Produces exactly the form that SetColorLine detects through "findcmykcustomcolor" and from
    // which EndEPSPage reads the parenthesised name.
    return EPSNumber(c) + " " + EPSNumber(m) + " " + EPSNumber(y) + " " + EPSNumber(k) + " (" +
           EscapePostScriptString(name) + ") findcmykcustomcolor " + EPSNumber(tint) + " setcustomcolor";
}

void TPDFEPSExport::Point(std::string& line, double x, double y) const {
    // Each coordinate is followed by a space, so an operator letter can be appended right after
    // the last point.
    line += EPSNumber(x);
    line += ' ';
    line += EPSNumber(y);
    line += ' ';
}

void TPDFEPSExport::NewPath() {
    Put("n");
}

void TPDFEPSExport::MoveTo(double x, double y) {
    std::string line;
    Point(line, x, y);
    Put(line + "m");
    // Records the current point for QuadCurveTo. The Direct variants leave it unchanged.
    CurrentX = x;
    CurrentY = y;
}

void TPDFEPSExport::LineTo(double x, double y) {
    std::string line;
    Point(line, x, y);
    Put(line + "l");
    CurrentX = x;
    CurrentY = y;
}

void TPDFEPSExport::CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) {
    std::string line;
    Point(line, x1, y1);
    Point(line, x2, y2);
    Point(line, x3, y3);
    Put(line + "c");
    CurrentX = x3;
    CurrentY = y3;
}

void TPDFEPSExport::QuadCurveTo(double xc, double yc, double x, double y) {
    TPDFPoint c1, c2;
    // The quadratic starts at the point last set through MoveTo, LineTo or CurveTo, and is written
    // as an equivalent cubic.
    QuadraticToCubic({CurrentX, CurrentY}, {xc, yc}, {x, y}, c1, c2);
    CurveTo(c1.X, c1.Y, c2.X, c2.Y, x, y);
}

void TPDFEPSExport::ClosePath() {
    Put("h");
}
void TPDFEPSExport::StrokePath() {
    Put("s");
}
void TPDFEPSExport::FillPath() {
    Put("f");
}

void TPDFEPSExport::FillStrokePath() {
    // fill consumes the path, so the fill runs inside gsave/grestore; grestore brings the path
    // back for the stroke.
    Put("q");
    Put("f");
    Put("Q");
    Put("s");
}

void TPDFEPSExport::BeginEPSPage(double x1, double y1, double x2, double y2) {
    // Clears every piece of per-page state, so image names and custom colours from an earlier page
    // are never reused.
    Output.clear();
    CustomColors.clear();
    ColorStack.clear();
    WrittenImages.clear();
    // PostScript starts in black: claiming another colour as written would drop the first
    // use of that colour (a page's first green would come out black).
    LastColorLine = "0 setgray";
    // Bounding box values are rounded to whole numbers, clamped to ±1e9, and non-finite values
    // become 0. For example, 612.4 becomes "612".
    auto whole = [](double v) {
        if (!std::isfinite(v)) return std::string("0");
        v = std::nearbyint(v);
        if (v > 1e9) v = 1e9;
        if (v < -1e9) v = -1e9;
        return std::to_string(static_cast<long long>(v));
    };
    Put("%!PS-Adobe-3.0 EPSF-3.0");
    Put("%%BoundingBox: " + whole(x1) + " " + whole(y1) + " " + whole(x2) + " " + whole(y2));
    Put("%%Creator: (Norra PDF Library DVer)");
    Put("%%DocumentProcessColors: (Cyan) (Magenta) (Yellow) (Black)");
    Put("%%EndComments");
    Put("%%VarnelPDFLibrary-Start");
    for (const char* def :
         {"/c { curveto } def", "/cm { concat } def", "/cp { currentpoint } def", "/f { fill } def",
          "/f* { eofill } def", "/h { closepath } def", "/j { setlinejoin } def", "/J { setlinecap } def",
          "/l { lineto } def", "/m { moveto } def", "/M { setmiterlimit } def", "/n { newpath } def",
          "/q { gsave } def", "/Q { grestore } def", "/s { stroke } def", "/w { setlinewidth } def",
          "/W { clip } def", "/W* { eoclip } def"})
        Put(def);
    // Level 1 interpreters lack the custom colour operators the separation colours use.
    Put("/findcmykcustomcolor where { pop } { /findcmykcustomcolor { 5 array astore } bind def } ifelse");
    // The fallback unpacks the array made by findcmykcustomcolor, multiplies each of c, m, y and k
    // by the tint, drops the tint and sets CMYK. For example, 0 1 1 0 at tint 0.5 becomes 0 0.5
    // 0.5 0.
    Put("/setcustomcolor where { pop } { /setcustomcolor { exch aload pop pop "
        "4 { 4 index mul 4 1 roll } repeat 5 -1 roll pop setcmykcolor } bind def } ifelse");
    Put("%%VarnelPDFLibrary-End");
}

void TPDFEPSExport::EndEPSPage() {
    if (!CustomColors.empty()) {
        std::vector<std::string> comments;
        for (std::size_t i = 0; i < CustomColors.size(); ++i) {
            const std::string& line = CustomColors[i];
            // The name is taken from the first "(" to its closing ")", with the parentheses kept.
            // If either is missing, the entry has an empty name.
            std::size_t open = line.find('(');
            std::size_t close = open == std::string::npos ? open : StringEnd(line, open);
            std::string name = open == std::string::npos || close == std::string::npos
                                   ? std::string()
                                   : line.substr(open, close - open + 1);
            comments.push_back((i == 0 ? "%%DocumentCustomColors: " : "%%+ ") + name);
        }
        for (std::size_t i = 0; i < CustomColors.size(); ++i) {
            const std::string& line = CustomColors[i];
            std::size_t open = line.find('(');
            std::size_t close = open == std::string::npos ? open : StringEnd(line, open);
            // This comment line holds the colour line cut just after the name, "c m y k (Name)".
            // Without a closing parenthesis, the whole line is used.
            comments.push_back((i == 0 ? "%%CMYKCustomColor: " : "%%+ ") +
                               (close == std::string::npos ? line : line.substr(0, close + 1)));
        }
        // The comments are inserted before the first %%EndComments so that they land in the
        // header. If that line is absent, nothing is inserted.
        for (std::size_t i = 0; i < Output.size(); ++i)
            if (Output[i] == "%%EndComments") {
                Output.insert(Output.begin() + static_cast<std::ptrdiff_t>(i), comments.begin(),
                              comments.end());
                break;
            }
    }
    Put("%%EOF");
}

// Appends to stream and does not clear it first.
void TPDFEPSExport::WriteEPS(std::string& stream) const {
    for (const auto& line : Output) {
        stream += line;
        stream += "\r\n";
    }
}

void TPDFEPSExport::AddLine(std::string_view text) {
    // Removes at most one trailing space.
    if (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    Put(std::string(text));
}

void TPDFEPSExport::SetColorLine(std::string_view text) {
    // Repeated colours are dropped. This stays correct across grestore only because SaveState and
    // RestoreState keep LastColorLine in step.
    if (text == LastColorLine) return;
    LastColorLine = std::string(text);
    Put(LastColorLine);
    // Separation lines are recorded once each, compared as whole lines, so the same name at
    // another tint is a separate entry.
    if (text.find("findcmykcustomcolor") != std::string_view::npos) {
        for (const auto& c : CustomColors)
            if (c == text) return;
        CustomColors.emplace_back(text);
    }
}

void TPDFEPSExport::Concat(double a, double b, double c, double d, double e, double f) {
    std::string line = "[ ";
    for (double v : {a, b, c, d, e, f}) line += EPSNumber(v) + " ";
    Put(line + "] cm");
}

void TPDFEPSExport::Fill(bool evenOdd) {
    Put(evenOdd ? "f*" : "f");
}
void TPDFEPSExport::Clip(bool evenOdd) {
    Put(evenOdd ? "W*" : "W");
}
void TPDFEPSExport::Stroke() {
    Put("s");
}

void TPDFEPSExport::SaveState() {
    Put("q");
    // Saves the colour that gsave saves, so that after grestore the deduplication in SetColorLine
    // matches the interpreter's colour.
    ColorStack.push_back(LastColorLine);
}

void TPDFEPSExport::RestoreState() {
    Put("Q");
    // An unmatched restore still writes Q, but LastColorLine is left as it is.
    if (!ColorStack.empty()) {
        LastColorLine = ColorStack.back();
        ColorStack.pop_back();
    }
}

void TPDFEPSExport::SetLineCap(int cap) {
    Put(std::to_string(cap) + " J");
}
void TPDFEPSExport::SetLineJoin(int join) {
    Put(std::to_string(join) + " j");
}

void TPDFEPSExport::SetLineWidth(double width) {
    // Widths above 1000 are written as 1.
    Put((width > 1000 ? std::string("1") : EPSNumber(width)) + " w");
}

void TPDFEPSExport::SetDash(const std::vector<double>& dashes, double phase) {
    std::string line = "[ ";
    for (double d : dashes) line += EPSNumber(d) + " ";
    Put(line + "] " + EPSNumber(phase) + " setdash");
}

void TPDFEPSExport::SetMiterLimit(double limit) {
    Put(EPSNumber(limit) + " M");
}

void TPDFEPSExport::MoveToDirect(double x, double y) {
    std::string line;
    Point(line, x, y);
    Put(line + "m");
}

void TPDFEPSExport::LineToDirect(double x, double y) {
    std::string line;
    Point(line, x, y);
    Put(line + "l");
}

void TPDFEPSExport::CurveToDirect(double x1, double y1, double x2, double y2, double x3, double y3) {
    std::string line;
    Point(line, x1, y1);
    Point(line, x2, y2);
    Point(line, x3, y3);
    Put(line + "c");
}

void TPDFEPSExport::CurveFromCurrent(double x2, double y2, double x3, double y3) {
    // "cp" pushes the current point as the first control point, so the operands match curveto.
    std::string line = "cp ";
    Point(line, x2, y2);
    Point(line, x3, y3);
    Put(line + "c");
}

void TPDFEPSExport::CurveToEnd(double x1, double y1, double x3, double y3) {
    std::string line;
    Point(line, x1, y1);
    Point(line, x3, y3);
    // The second control point repeats the end point.
    Point(line, x3, y3);
    Put(line + "c");
}

void TPDFEPSExport::NewPathDirect() {
    Put("n");
}
void TPDFEPSExport::ClosePathDirect() {
    Put("h");
}

void TPDFEPSExport::WriteImageStream(const std::string& data, const std::string& name) {
    // Filters apply in reverse order: the data read from the file is first decoded from ASCII85,
    // then inflated. ReusableStreamDecode makes the stream rewindable for resetfile.
    Put("currentfile /ASCII85Decode filter /FlateDecode filter");
    Put("/ReusableStreamDecode filter");
    std::string encoded = EncodeASCII85(DeflateBytes(data));
    std::size_t start = 0;
    // Splits at the CR LF breaks made by EncodeASCII85, so each text line becomes its own Output
    // line, and WriteEPS adds the breaks back. After the last piece, start passes the end of the
    // text and the loop stops.
    while (start < encoded.size()) {
        std::size_t end = encoded.find("\r\n", start);
        if (end == std::string::npos) end = encoded.size();
        Put(encoded.substr(start, end - start));
        start = end + 2;
    }
    Put("/" + name + " exch def");
}

void TPDFEPSExport::DrawEPSImage(const TPDFBitmap& bitmap, const TPDFBitmap* mask, bool decodeFlag,
                                 std::string_view key) {
    const std::int32_t w = bitmap.Width(), h = bitmap.Height();
    // A zero-sized picture writes nothing at all.
    if (w <= 0 || h <= 0) return;
    // An empty mask is treated as no mask.
    if (mask && mask->Empty()) mask = nullptr;
    const int bits = bitmap.BitsPerPixel();

    // Samples as PostScript reads them.
    std::string data;
    if (bits == 1) {
        // 1-bit rows are copied still packed, at (w+7)/8 bytes per row. For example, a width of 10
        // gives 2 bytes.
        std::size_t rowBytes = (static_cast<std::size_t>(w) + 7) / 8;
        for (std::int32_t y = 0; y < h; ++y)
            data.append(reinterpret_cast<const char*>(bitmap.ScanLine(y)), rowBytes);
    } else if (bits == 8) {
        // 8-bit pictures contribute the low byte of PixelRGB for each pixel.
        for (std::int32_t y = 0; y < h; ++y)
            for (std::int32_t x = 0; x < w; ++x)
                data.push_back(static_cast<char>(bitmap.PixelRGB(x, y) & 0xFF));
    } else {
        // 24 bits, and 32-bit B,G,R,A pictures with their alpha dropped: red, green, blue.
        for (std::int32_t y = 0; y < h; ++y)
            for (std::int32_t x = 0; x < w; ++x) {
                std::uint32_t c = bitmap.PixelRGB(x, y);
                // Bytes go out in the order low, middle, high byte of PixelRGB.
                data.push_back(static_cast<char>(c & 0xFF));
                data.push_back(static_cast<char>((c >> 8) & 0xFF));
                data.push_back(static_cast<char>((c >> 16) & 0xFF));
            }
    }
    std::string maskData;
    if (mask) {
        std::size_t rowBytes = (static_cast<std::size_t>(mask->Width()) + 7) / 8;
        // The mask is rebuilt as one bit per pixel, most significant bit first, with each row
        // padded to whole bytes and starting at all zero.
        maskData.assign(rowBytes * static_cast<std::size_t>(mask->Height()), '\0');
        for (std::int32_t y = 0; y < mask->Height(); ++y)
            for (std::int32_t x = 0; x < mask->Width(); ++x) {
                std::uint32_t c = mask->PixelRGB(x, y);
                // Grey uses weights of 30, 59 and 11 percent, and values of 128 or more set the
                // bit. For example, 0xFFFFFF gives 255 and sets it.
                unsigned grey = ((c & 0xFF) * 30 + ((c >> 8) & 0xFF) * 59 + ((c >> 16) & 0xFF) * 11) / 100;
                if (grey >= 128)
                    maskData[static_cast<std::size_t>(y) * rowBytes + static_cast<std::size_t>(x) / 8] |=
                        static_cast<char>(0x80 >> (x % 8));
            }
    }

    // One name per distinct picture: a key drawn again with the same samples reuses its data.
    char hash[20];
    // The sample hashes are XORed with the width, height and bit depth, so the same bytes in
    // another shape or depth get another name.
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(Fnv1a(maskData, Fnv1a(data)) ^ (std::uint64_t(w) << 32) ^
                                                  std::uint64_t(h) ^ std::uint64_t(bits) << 56));
    const std::string k = SafeNamePart(key) + "_" + hash;
    // Only the first draw of a name on this page writes the streams and dictionaries; later draws
    // only rewind and paint.
    const bool first = WrittenImages.insert(k).second;
    const std::string wS = std::to_string(w), hS = std::to_string(h);

    if (first) {
        if (mask) WriteImageStream(maskData, "maskstreamfor" + k);
        WriteImageStream(data, "datastreamfor" + k);
    }
    // The colour space is set on every draw, because image painting depends on the current colour
    // space.
    Put(bits == 1 || bits == 8 ? "/DeviceGray setcolorspace" : "/DeviceRGB setcolorspace");
    if (first) {
        Put("/ImageDataDictionaryfor" + k + " 8 dict def");
        Put("ImageDataDictionaryfor" + k + " begin");
        Put("/ImageType 1 def");
        Put("/Width " + wS + " def");
        Put("/Height " + hS + " def");
        Put(bits == 1 ? "/BitsPerComponent 1 def" : "/BitsPerComponent 8 def");
        Put("/DataSource datastreamfor" + k + " def");
        Put("/MultipleDataSources false def");
        // The height is negated and offset so that the first sample row maps to the top of the
        // unit square.
        Put("/ImageMatrix [ " + wS + " 0 0 -" + hS + " 0 " + hS + " ] def");
        if (bits == 1)
            Put(decodeFlag ? "/Decode [ 0 1 ] def" : "/Decode [ 1 0 ] def");
        else if (bits == 8)
            Put("/Decode [ 0 1 ] def");
        else
            Put("/Decode [ 0 1 0 1 0 1 ] def");
        Put("end");
        if (mask) {
            const std::string mw = std::to_string(mask->Width()), mh = std::to_string(mask->Height());
            Put("/ImageMaskDictionaryfor" + k + " 8 dict def");
            Put("ImageMaskDictionaryfor" + k + " begin");
            Put("/ImageType 1 def");
            Put("/Width " + mw + " def");
            Put("/Height " + mh + " def");
            Put("/BitsPerComponent 1 def");
            Put("/DataSource maskstreamfor" + k + " def");
            Put("/MultipleDataSources false def");
            Put("/ImageMatrix [ " + mw + " 0 0 -" + mh + " 0 " + mh + " ] def");
            Put("/Decode [ 1 0 ] def");
            Put("end");
            Put("/MaskedImageDictionaryfor" + k + " 7 dict def");
            Put("MaskedImageDictionaryfor" + k + " begin");
            // ImageType 3 with InterleaveType 3 reads the mask and the samples from separate
            // sources.
            Put("/ImageType 3 def");
            Put("/InterleaveType 3 def");
            Put("/MaskDict ImageMaskDictionaryfor" + k + " def");
            Put("/DataDict ImageDataDictionaryfor" + k + " def");
            Put("end");
        }
    }
    if (mask) {
        // The streams were consumed by earlier reads, so each draw rewinds them first.
        Put("maskstreamfor" + k + " resetfile");
        Put("datastreamfor" + k + " resetfile");
        Put("MaskedImageDictionaryfor" + k + " image");
    } else {
        Put("datastreamfor" + k + " resetfile");
        Put("ImageDataDictionaryfor" + k + " image");
    }
}

} // namespace corvane
