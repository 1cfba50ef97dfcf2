// The standard security handler (/Filter /Standard, revisions 2 to 6).
//
// Contract:
// - Set-up. A handler starts "not encrypted". Call SetUp with the /Encrypt value (already
//   resolved; nullptr when the trailer has none), the bytes of the first /ID string (empty
//   when there is no /ID) and the encryption dictionary's object number (0 when /Encrypt
//   was direct; by default taken from the object when it is indirect). ReadEncryption does
//   the same from a trailer dictionary, resolving /Encrypt through the pool. Set-up reads
//   the dictionary once and keeps nothing from it: the dictionary may be freed afterwards.
//   Set-up again (or Reset) forgets any previous password result.
// - Passwords. Authenticate(password) is what a loader calls: it tries the empty password
//   first (recorded for UserPasswordSet), then the given one, and returns the given one's
//   access. CheckPasswords is the single check underneath. Access is granted as user,
//   owner or both; neither means the password is refused. Unsupported handlers refuse
//   every password. Passwords are wide text: revisions 2 to 4 use their Windows-1252 bytes
//   (a password with characters outside that table is refused), revisions 5 and 6 UTF-8.
//   Passwords are never logged and never written into messages.
// - Decryption, only after access was granted (otherwise data comes back unchanged):
//   ObjectKey(n, g) gives the key of object n generation g (empty for the encryption
//   dictionary's own object: it is never decrypted). DecryptString and DecryptStreamData
//   return plaintext; DecryptObject decrypts every string and stream inside an object in
//   place (for a stream, its data and then its dictionary). Streams left as stored: /Type
//   /XRef, /Type /Metadata when /EncryptMetadata is false, and streams whose first filter
//   is /Crypt with the Identity crypt filter; /StmF or /StrF naming Identity leaves every
//   stream or every string as stored (the other crypt filter may have any name in /CF).
//   AES data with a bad length or padding
//   decrypts to empty bytes. Objects taken out of a decrypted object stream must not be
//   decrypted again: that is the caller's bookkeeping.
// - Facts for the facade: EncryptionState, CipherKind, KeyBits, Permissions, Revision,
//   IsRevision6, UserPasswordSet, OwnerPasswordSet.
// - Two flavours: Document (the loaded document) and DirectAccess (the direct-access
//   reader's TSmartPDFCrypt). They derive the same keys; the direct-access flavour reports
//   EncryptionState 1 for any nonzero /V and 2 for /V 0 or missing.
// - Nothing here throws on hostile input: short or missing O, U, OE, UE, Perms or /ID
//   values simply make the checks fail.
#pragma once

#include "objects/VarnelPDFLibraryStructure.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

enum class TPDFSecurityFlavour : std::uint8_t { Document, DirectAccess };

// The cipher that strings and streams use: 0 RC4, 1 AES-128 (AESV2), 2 AES-256 (AESV3).
enum class TPDFCryptMethod : std::uint8_t { RC4 = 0, AES128 = 1, AES256 = 2 };

struct TPDFAccess {
    bool User = false;
    bool Owner = false;
    bool Granted() const { return User || Owner; }
};

class TPDFSecurityHandler {
public:
    explicit TPDFSecurityHandler(TPDFSecurityFlavour flavour = TPDFSecurityFlavour::Document)
        : FFlavour(flavour) {}

    // --- set-up ---
    static constexpr std::uint32_t kNumberFromObject = UINT32_MAX;
    void SetUp(const TPDFObject* encrypt, std::string_view firstID,
               std::uint32_t encryptObjNumber = kNumberFromObject);
    // Reads /Encrypt (a reference is resolved and its number remembered) and /ID[0].
    void ReadEncryption(const TPDFDictionary* trailer);
    // Replaces the first /ID element (the direct-access reader refreshes it); keeps the rest.
    void SetFirstID(std::string_view firstID) { FFirstID.assign(firstID); }
    // Back to "not encrypted".
    void Reset();

    // --- passwords ---
    TPDFAccess CheckPasswords(std::u16string_view password);
    TPDFAccess Authenticate(std::u16string_view password);
    // State 1 and user or owner access granted.
    bool CanDecrypt() const;
    bool OpensWithEmptyPassword() const { return FEmptyOpens; }
    const std::u16string& AcceptedPassword() const { return FPassword; }

    // --- keys and decryption ---
    std::string ObjectKey(std::uint32_t number, std::uint32_t generation) const;
    // The method's cipher with key (RC4, or AES with the IV in front).
    std::string DecryptBytes(std::string_view key, std::string_view data) const;
    // The mirror, for writing an encrypted document back (AES gets a fresh random IV).
    std::string EncryptBytes(std::string_view key, std::string_view data) const;
    std::string DecryptString(std::uint32_t number, std::uint32_t generation, std::string_view data) const;
    std::string DecryptStreamData(std::uint32_t number, std::uint32_t generation, const TPDFDictionary* dict,
                                  std::string_view data) const;
    // Whether a stream with this dictionary has encrypted data (see the contract).
    bool StreamIsEncrypted(const TPDFDictionary* dict) const;
    // In place, recursively; nothing happens with an empty key or without access.
    void DecryptObject(TPDFObject* object, std::string_view key) const;
    void DecryptObject(TPDFObject* object, std::uint32_t number, std::uint32_t generation) const;
    void EncryptObject(TPDFObject* object, std::string_view key) const;

    // --- facts ---
    // 0 not encrypted, 1 encrypted by a supported standard handler, 2 encrypted otherwise.
    int EncryptionState() const;
    bool IsSupported() const { return FSupported; }
    // 0 none, 1 RC4, 2 AES-128, 3 AES-256.
    int CipherKind() const;
    // Length of the key in use: 40 to 128 for RC4, 128 for AES-128, 256 for AES-256; 0 unsupported.
    int KeyBits() const { return FSupported ? FKeyBits : 0; }
    // /P, or the value a valid /Perms block holds after a revision 5/6 check.
    std::int32_t Permissions() const { return FP; }
    int Version() const { return FV; }
    int Revision() const { return FR; }
    bool IsRevision6() const { return FSupported && FR == 6; }
    TPDFCryptMethod CryptMethod() const { return FMethod; }
    bool EncryptMetadata() const { return FEncryptMetadata; }
    // /StmF or /StrF is the Identity crypt filter: that kind of data is stored as it is.
    bool StreamsInClear() const { return FStreamsClear; }
    bool StringsInClear() const { return FStringsClear; }
    std::uint32_t EncryptionObjectNumber() const { return FEncryptObjNumber; }
    // State 1 and the empty password does not open the document.
    bool UserPasswordSet() const;
    // State 1 and the last password did not grant both user and owner access.
    bool OwnerPasswordSet() const;
    bool UserAccess() const { return FUserAccess; }
    bool OwnerAccess() const { return FOwnerAccess; }
    const std::string& FileKey() const { return FFileKey; }
    // Bytes of the RC4/AES-128 key (5 to 16); 32 for AES-256.
    std::size_t KeySize() const { return FKeySize; }

private:
    struct TCheck {
        bool Ok = false;
        std::string Key;
    };
    TCheck UserCheck(std::u16string_view password) const;
    TCheck OwnerCheck(std::u16string_view password) const;
    TCheck UserCheckPadded(std::string_view padded32) const;
    TCheck CheckV5(std::string_view password, bool owner) const;
    std::string FileKeyR4(std::string_view padded32) const;
    std::string HashV5(std::string_view password, std::string_view salt, std::string_view userData) const;
    void ApplyPerms(const std::string& fileKey);
    void ClearAccess();

    TPDFSecurityFlavour FFlavour;
    bool FEncrypted = false;
    bool FSupported = false;
    bool FFilterStandard = false;
    std::uint32_t FEncryptObjNumber = 0;
    int FV = 0;
    int FR = 0;
    int FKeyBits = 0;
    std::size_t FKeySize = 0;
    std::string FO, FU, FOE, FUE, FPerms;
    std::int32_t FP = 0;
    std::int32_t FDictP = 0;
    TPDFCryptMethod FMethod = TPDFCryptMethod::RC4;
    bool FStreamsClear = false;
    bool FStringsClear = false;
    bool FEncryptMetadata = true;
    std::string FFirstID;

    std::string FFileKey;
    bool FUserAccess = false;
    bool FOwnerAccess = false;
    bool FEmptyOpens = false;
    std::u16string FPassword;
};

// The direct-access reader's handler.
class TSmartPDFCrypt : public TPDFSecurityHandler {
public:
    TSmartPDFCrypt() : TPDFSecurityHandler(TPDFSecurityFlavour::DirectAccess) {}
};

// Password bytes for revisions 2 to 4: Windows-1252; nothing when a character is not in it.
std::optional<std::string> PasswordToWindows1252(std::u16string_view password);
// Password bytes for revisions 5 and 6: UTF-8 (see the contract), at most 127 bytes.
std::string PasswordToUtf8(std::u16string_view password);

} // namespace corvane
