// Page lookup for the render dispatch, kept apart from the renderer's declarations.
#include "pages/VarnelPDFLibraryPageTree.h"

namespace corvane {

TPDFDictionary* DispatchFindPage(TPDFPageTree& tree, int page) { return tree.FindPage(page); }

} // namespace corvane
