// The page tree of a document: page lookup by number, inherited attributes and page boxes.
#pragma once

#include "objects/VarnelPDFLibraryStructure.h"

namespace corvane {

class TPDFDocument;

class TPDFPageTree {
public:
    TPDFPageTree(TPDFDocument* document, TPDFDictionary* root);
    virtual ~TPDFPageTree();

    TPDFDocument* Document() const { return FDocument; }
    TPDFDictionary* Root() const { return FRoot; }

private:
    TPDFDocument* FDocument;
    TPDFDictionary* FRoot;
};

} // namespace corvane
