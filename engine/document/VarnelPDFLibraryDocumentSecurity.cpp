// Setting up decryption for a loaded document and decrypting objects on first use.
#include "document/VarnelPDFLibraryDocument.h"

namespace corvane {

class TPDFStandardSecurity {};

void TPDFDocument::TSecurityDeleter::operator()(TPDFStandardSecurity* p) const { delete p; }

bool TPDFDocument::IsEncrypted() const { return FSecurity != nullptr; }

LoadOutcome TPDFDocument::SetUpEncryption(const TPDFWide& password) {
    (void)password;
    if (!FTrailer) return LoadOutcome::Loaded;
    TPDFObject* enc = FTrailer->GetValue("Encrypt", false);
    if (!enc || (!PDFCast<TPDFDictionary>(enc) && !PDFCast<TPDFIndRef>(enc))) return LoadOutcome::Loaded;
    return LoadOutcome::PasswordRefused;
}

void TPDFDocument::DecryptObject(TPDFIndObj& obj) { (void)obj; }

} // namespace corvane
