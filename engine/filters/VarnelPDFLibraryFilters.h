// The filter pipeline: a stream's raw bytes through its /Filter chain, and storing content
// compressed. The filters sit above the object pool: objects never call down here.
#pragma once

#include "objects/VarnelPDFLibraryStructure.h"

#include <string>

namespace corvane {

// RawData run through the /Filter chain. Never throws; corrupt data gives what was decoded
// before the error. Filters the pipeline does not decode (the image codecs, Crypt, unknown
// names) leave the data as it is and the chain goes on.
std::string DecodeStream(const TPDFStream& stream, const TPDFResolver* resolver = nullptr);

// Stores bytes in stream Flate-compressed, with /Filter /FlateDecode (and no /DecodeParms).
void SetCompressedContent(TPDFStream& stream, const std::string& bytes);

} // namespace corvane
