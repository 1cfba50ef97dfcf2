// The filter pipeline: a stream's raw bytes through its /Filter chain, and storing content
// compressed. The filters sit above the object pool: objects never call down here.
#pragma once

#include "objects/VarnelPDFLibraryStructure.h"

#include <cstddef>
#include <string>

namespace corvane {

// RawData run through the /Filter chain. Never throws; corrupt data gives what was decoded
// before the error. Filters the pipeline does not decode (the image codecs, Crypt, unknown
// names) leave the data as it is and the chain goes on.
std::string DecodeStream(const TPDFStream& stream, const TPDFResolver* resolver = nullptr);

// How a bounded DecodeStream ended.
enum class TPDFDecodeEnd {
    Complete,
    LimitReached, // a filter's output reached the bound: the data is cut there
    OutOfMemory,  // the data is empty
};

// DecodeStream with every filter of the chain stopping at maxOutput bytes (or the engine's
// bound, whichever is smaller), so that a caller with a budget (a page's content streams)
// never decodes, nor holds, more than it. Data that has no filter to run keeps its size.
std::string DecodeStream(const TPDFStream& stream, const TPDFResolver* resolver, std::size_t maxOutput,
                         TPDFDecodeEnd& end);

// The image codec filter a chain stops at, handed to the image decoder with its parameters.
struct TPDFCodecFilter {
    // "DCTDecode", "JPXDecode", "CCITTFaxDecode" or "JBIG2Decode" (abbreviations and
    // "JPEGDecode" given in full); empty when the chain names no codec.
    std::string Name;
    const TPDFDictionary* Parms = nullptr; // its parameter dictionary, resolved; nullptr when none
    bool Found() const { return !Name.empty(); }
};

// Image data: data (the stream's raw bytes) run through the general filters of dict's /Filter
// chain up to the first image codec, which is handed back in codec with the bytes still in its
// encoding; filters named after the codec are not run. The inline-image abbreviations (AHx,
// A85, LZW, Fl, RL, CCF, DCT) are accepted here. Never throws: corrupt data gives what was
// decoded before the error, as DecodeStream. expectedBytes: the size of the samples when the
// chain names no codec (0: unknown), which spares a large result copies while it grows.
std::string DecodeToImageCodec(std::string data, const TPDFDictionary& dict, TPDFCodecFilter& codec,
                               const TPDFResolver* resolver = nullptr, std::size_t expectedBytes = 0);

// Stores bytes in stream Flate-compressed, with /Filter /FlateDecode (and no /DecodeParms).
void SetCompressedContent(TPDFStream& stream, const std::string& bytes);

} // namespace corvane
