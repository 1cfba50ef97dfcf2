#include "pages/VarnelPDFLibraryPageTree.h"

namespace corvane {

TPDFPageTree::TPDFPageTree(TPDFDocument* document, TPDFDictionary* root) : FDocument(document), FRoot(root) {}

TPDFPageTree::~TPDFPageTree() = default;

} // namespace corvane
