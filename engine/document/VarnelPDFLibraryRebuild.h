// Repair scan of a damaged file: every object header and the last trailer dictionary,
// found in the raw file bytes without any cross-reference information.
//
// Use:
//     TNPLRawAnalyser scan(fileBytes);   // fileBytes must stay alive while AnalyseFile runs
//     scan.AnalyseFile();
//     for (const TNPLFoundObject& f : scan.Found())
//         ... f.Number, f.Generation, f.Offset ...   // an in-use, uncompressed entry each
//     std::string trailer = scan.TrailerText();      // "<< ... >>", or empty: no trailer
//
// Found objects:
// - In file order. A header is "N G obj" with white space (NUL, TAB, LF, FF, CR, SPACE)
//   before N, between the parts and before "obj", all within 50 bytes ending at "obj".
//   "endobj", a number glued to a preceding non-space byte, and a header at offset 0 are
//   not headers.
// - Duplicates are kept: an object rewritten by an incremental update appears once per
//   copy. Take the entries in order and let a later one replace an earlier one of the same
//   number and generation, so the last copy in the file wins.
// - Offset is the offset of the first digit of N, as a cross-reference table would give it.
// - Number or Generation is -1 when its digits do not fit in 0..2147483647; such an entry
//   never matches a reference.
// - Objects stored inside object streams have no header of their own and are not found.
//
// Trailer: the dictionary after the last "trailer" keyword of the file, from its "<<"
// through the ">>" that closes it (nested dictionaries and strings are stepped over).
// Files whose only trailer was a cross-reference stream have no trailer text; for them
// XRefStreamOffset() names the last object whose dictionary says /Type /XRef, which a
// caller may read as the trailer instead.
//
// Nothing throws; the work is linear in the file size.
#pragma once

#include "objects/VarnelPDFLibraryBuffer.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct TNPLFoundObject {
    std::int32_t Number = -1;
    std::int32_t Generation = -1;
    TPDFOffset Offset = 0;
};

class TNPLRawAnalyser {
public:
    TNPLRawAnalyser() = default;
    explicit TNPLRawAnalyser(std::string_view fileBytes) : FFile(fileBytes) {}

    // Scans the bytes given to the constructor (or to this call) and fills the results.
    void AnalyseFile();
    void AnalyseFile(std::string_view fileBytes) {
        FFile = fileBytes;
        AnalyseFile();
    }

    const std::vector<TNPLFoundObject>& Found() const { return FFound; }
    // Accessors by index; an index out of range gives 0.
    int FoundCount() const { return static_cast<int>(FFound.size()); }
    std::int32_t FoundNumber(int i) const {
        return InRange(i) ? FFound[static_cast<std::size_t>(i)].Number : 0;
    }
    std::int32_t FoundGeneration(int i) const {
        return InRange(i) ? FFound[static_cast<std::size_t>(i)].Generation : 0;
    }
    TPDFOffset FoundOffset(int i) const {
        return InRange(i) ? FFound[static_cast<std::size_t>(i)].Offset : 0;
    }

    // The last trailer dictionary's text, or empty.
    const std::string& TrailerText() const { return FTrailer; }
    // Offset of that dictionary's "<<", or -1.
    TPDFOffset TrailerOffset() const { return FTrailerOffset; }
    // The trailer dictionaries' texts in file order, at most PDFLimits().MaxRepairTrailers of
    // them from the end: a damaged file's last trailer may lack keys an earlier one holds.
    const std::vector<std::string>& AllTrailerTexts() const { return FTrailers; }
    // Offset of the header of the last object whose dictionary holds /Type /XRef, or -1.
    TPDFOffset XRefStreamOffset() const { return FXRefStream; }

private:
    bool InRange(int i) const { return i >= 0 && static_cast<std::size_t>(i) < FFound.size(); }
    void FindHeaders();
    void FindTrailer();
    void FindXRefStream();

    std::string_view FFile;
    std::vector<TNPLFoundObject> FFound;
    std::string FTrailer;
    std::vector<std::string> FTrailers;
    TPDFOffset FTrailerOffset = -1;
    TPDFOffset FXRefStream = -1;
};

} // namespace corvane
