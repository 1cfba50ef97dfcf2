// Setting up decryption for a loaded document and decrypting objects on first use.
#include "document/VarnelPDFLibraryDocument.h"

#include "security/VarnelPDFLibraryEncrypt.h"

namespace corvane {

void TPDFDocument::TSecurityDeleter::operator()(TPDFSecurityHandler* p) const { delete p; }

bool TPDFDocument::IsEncrypted() const { return FSecurity && FSecurity->EncryptionState() != 0; }

LoadOutcome TPDFDocument::SetUpEncryption(const TPDFWide& password) {
    if (!FTrailer) return LoadOutcome::Loaded;
    TPDFObject* enc = FTrailer->GetValue("Encrypt", false);
    if (!enc || (!PDFCast<TPDFDictionary>(enc) && !PDFCast<TPDFIndRef>(enc))) return LoadOutcome::Loaded;
    FSecurity.reset(new TPDFSecurityHandler(TPDFSecurityFlavour::Document));
    FSecurity->ReadEncryption(FTrailer);
    TPDFAccess access = FSecurity->Authenticate(password);
    FOpensWithEmpty = FSecurity->OpensWithEmptyPassword();
    FEncryptionFacts.State = FSecurity->EncryptionState();
    FEncryptionFacts.KeyBits = FSecurity->KeyBits();
    FEncryptionFacts.CipherKind = FSecurity->CipherKind();
    FEncryptionFacts.Revision = FSecurity->Revision();
    FEncryptionFacts.Permissions = FSecurity->Permissions();
    FEncryptionFacts.UserPasswordSet = FSecurity->UserPasswordSet();
    FEncryptionFacts.OwnerPasswordSet = FSecurity->OwnerPasswordSet();
    FEncryptionFacts.EncryptMetadata = FSecurity->EncryptMetadata();
    FEncryptionFacts.OwnerAccess = access.Owner;
    if (!access.Granted()) {
        FDiagnostics.Add(TPDFDiagnostic::Kind::Security,
                         FSecurity->IsSupported() ? "password refused" : "unsupported security handler");
        return LoadOutcome::PasswordRefused;
    }
    if (!FTrailer->GetArray("ID")) {
        // Without an identifier the file cannot be written back encrypted: decrypt it all now
        // and carry on as a plain document.
        for (auto& o : FObjects) GetObject(o.get());
        const std::uint32_t encryptNumber = FSecurity->EncryptionObjectNumber();
        FTrailer->RemoveKey("Encrypt");
        if (encryptNumber != 0) {
            std::erase_if(FObjects, [&](const TPDFIndObjHolder& o) { return o->Number == encryptNumber; });
            RebuildIndex();
        }
        FSecurity.reset();
        FEncryptionFacts = TPDFEncryptionFacts{};
        EnsureID();
    }
    return LoadOutcome::Loaded;
}

void TPDFDocument::DecryptObject(TPDFIndObj& obj) {
    if (!FSecurity || !obj.Object) return;
    // The encryption dictionary's own object has an empty key and stays as it is.
    FSecurity->DecryptObject(obj.Object, obj.Number, obj.Generation);
}

} // namespace corvane
