/*
 * Implements the standard security handler: it parses an encryption dictionary into cipher
 * settings, checks passwords to recover the file key, and derives per-object keys that decrypt or
 * encrypt strings and stream data. SetUp (directly or through ReadEncryption) must run first,
 * because every check reads the O, U, OE, UE, Perms, P and first-ID values it stores.
 * CheckPasswords, usually called through Authenticate, fills FFileKey and the access flags.
 * ObjectKey and the Decrypt and Encrypt methods return data unchanged until CanDecrypt holds.
 * WalkStrings applies one byte transform in place to every string and stream reachable from an
 * object.
 */
#include "security/VarnelPDFLibraryEncrypt.h"

#include "objects/VarnelPDFLibraryExtra.h"
#include "objects/VarnelPDFLibraryMath.h"
#include "security/VarnelPDFLibraryAES.h"
#include "security/VarnelPDFLibraryDigest.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace corvane {

namespace {

// The 32-byte padding string of the standard handler.
const std::string_view kPadding("\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08"
                                "\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C\xA9\xFE\x64\x53\x69\x7A",
                                32);

// Sixteen zero bytes, used as the CBC IV when unwrapping OE/UE and when decrypting /Perms.
const std::string kZeroIV(16, '\0');

// Keeps at most the first 32 bytes and fills the rest from the padding string, so the result is
// always 32 bytes. A 5-byte password gets 27 padding bytes; an empty one becomes the padding
// string itself.
std::string PadPassword(std::string_view bytes) {
    std::string out(bytes.substr(0, 32));
    out.append(kPadding.substr(0, 32 - out.size()));
    return out;
}

// XORs every key byte with v; the RC4 loops pass v from 0 to 19, one value per pass.
std::string XorKey(std::string_view key, unsigned v) {
    std::string out(key);
    for (char& c : out) c = static_cast<char>(static_cast<unsigned char>(c) ^ v);
    return out;
}

// Byte 0 is the lowest: 0xFFFFFFFC becomes FC FF FF FF.
std::string LittleEndian32(std::uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
}

// Any non-numeric object, including nullptr, yields def.
int IntegerOf(const TPDFObject* obj, int def) {
    auto* n = PDFCast<TPDFNumeric>(obj);
    return n ? n->AsInteger() : def;
}

// Any non-string object, including nullptr, yields empty bytes, so a missing O or U makes the
// later length checks fail.
std::string StringOf(const TPDFObject* obj) {
    auto* s = PDFCast<TPDFString>(obj);
    return s ? s->Bytes() : std::string();
}

// /P as a 32-bit pattern: writers that store it unsigned (4294967292) mean the same bits
// as the signed -4; saturating would turn every permission on and break the RC4 key.
std::int32_t PermissionsOf(const TPDFObject* obj) {
    // A missing or non-numeric /P gives 0. The value is rounded half to even, and anything in the
    // signed or unsigned 32-bit range keeps its low 32 bits, so 4294967292 becomes 0xFFFFFFFC,
    // which is -4.
    auto* n = PDFCast<TPDFNumeric>(obj);
    if (!n) return 0;
    const double v = RoundHalfEven(n->Value());
    if (v >= -2147483648.0 && v <= 4294967295.0)
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(v)));
    return n->AsInteger();
}

// An RC4 key length in bits from a written /Length: crypt filters write bytes (16), some
// writers bits (128). Out-of-range values mean the 128-bit key.
int RC4Bits(double written, bool cryptFilter) {
    // Worked cases: written 128 stays 128; a crypt filter's 16 is multiplied by 8 to give 128; 5
    // gives 40, which is below the floor; 200 falls back to 128.
    if (std::isnan(written)) return 128;
    double bits = cryptFilter && written < 40 ? written * 8 : written;
    if (bits < 40 || bits > 128) return 128;
    return static_cast<int>(bits);
}

// Restores the Changed marks that decryption would otherwise set: it loads, not edits.
struct TKeepChanged {
    // Captures the mark at construction; the destructor writes it back once the transform has run.
    explicit TKeepChanged(TPDFObject* o) : Obj(o), Was(o->Changed) {}
    ~TKeepChanged() { Obj->Changed = Was; }
    TPDFObject* Obj;
    bool Was;
};

} // namespace

// Characters below 0x80 or in 0xA0..0xFF are copied as one byte. Others must appear in the table,
// or be one of the five unassigned code points, or the whole password is rejected.
std::optional<std::string> PasswordToWindows1252(std::u16string_view password) {
    // 0x80..0x9F of Windows-1252; 0 marks the five unassigned bytes, which map to themselves.
    static const char16_t high[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    std::string out;
    out.reserve(password.size());
    for (char16_t c : password) {
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        int found = -1;
        for (int i = 0; i < 32 && found < 0; ++i) {
            if (high[i] == c || (high[i] == 0 && c == 0x80 + i)) found = i;
        }
        // One unmappable character refuses the password: UserCheck and OwnerCheck then return no
        // access.
        if (found < 0) return std::nullopt;
        out.push_back(static_cast<char>(0x80 + found));
    }
    return out;
}

std::string PasswordToUtf8(std::u16string_view password) {
    // A length-prefixed password: the first two units carry the count in their low bytes.
    if (password.size() >= 2 && (password[0] >> 8) == 0xE7 && (password[1] >> 8) == 0xF8) {
        // The count is little-endian across the two low bytes: units 0xE705 and 0xF800 give 5, and
        // substr then clamps to whatever follows.
        const std::size_t count = ((password[1] & 0xFFu) << 8) | (password[0] & 0xFFu);
        password = password.substr(2, count);
    }
    // A leading byte-order mark is dropped before the text is cleaned.
    if (!password.empty() && password[0] == 0xFEFF) password.remove_prefix(1);
    std::u16string clean;
    clean.reserve(password.size());
    for (std::size_t i = 0; i < password.size(); ++i) {
        char16_t c = password[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < password.size() && password[i + 1] >= 0xDC00 &&
            password[i + 1] <= 0xDFFF) {
            // A valid surrogate pair is combined to check for code points ending in FFFE or FFFF;
            // those become one U+FFFD, and any other pair is kept as both units.
            const char32_t cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (password[i + 1] - 0xDC00);
            if ((cp & 0xFFFE) == 0xFFFE) {
                clean.push_back(0xFFFD);
            } else {
                clean.push_back(c);
                clean.push_back(password[i + 1]);
            }
            ++i;
            continue;
        }
        // Lone surrogates and the noncharacters FDD0..FDEF, FFFE and FFFF are each replaced by
        // U+FFFD.
        const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
        const bool nonCharacter = (c >= 0xFDD0 && c <= 0xFDEF) || c == 0xFFFE || c == 0xFFFF;
        clean.push_back(surrogate || nonCharacter ? char16_t(0xFFFD) : c);
    }
    std::string out = WideToUtf8(clean);
    // The UTF-8 bytes are cut to 127, counted in bytes rather than characters.
    if (out.size() > 127) out.resize(127);
    return out;
}

// ---------------------------------------------------------------- set-up

void TPDFSecurityHandler::Reset() {
    // Every field returns to the "not encrypted" state; ClearAccess at the end also sets FP back
    // from the now zero FDictP.
    FEncrypted = false;
    FSupported = false;
    FFilterStandard = false;
    FEncryptObjNumber = 0;
    FV = FR = 0;
    FKeyBits = 0;
    FKeySize = 0;
    FO.clear();
    FU.clear();
    FOE.clear();
    FUE.clear();
    FPerms.clear();
    FP = FDictP = 0;
    FMethod = TPDFCryptMethod::RC4;
    FStreamsClear = FStringsClear = false;
    FEncryptMetadata = true;
    FFirstID.clear();
    FEmptyOpens = false;
    ClearAccess();
}

void TPDFSecurityHandler::ClearAccess() {
    FUserAccess = FOwnerAccess = false;
    // The key and password buffers are overwritten before they are cleared.
    std::fill(FFileKey.begin(), FFileKey.end(), '\0');
    FFileKey.clear();
    std::fill(FPassword.begin(), FPassword.end(), u'\0');
    FPassword.clear();
    // Drops any /P value that a revision 5/6 /Perms block substituted.
    FP = FDictP;
}

void TPDFSecurityHandler::ReadEncryption(const TPDFDictionary* trailer) {
    if (!trailer) {
        Reset();
        return;
    }
    // /Encrypt is read without resolving so that a reference's object number can be recorded. The
    // first /ID element is read before any early return.
    TPDFObject* raw = trailer->GetValue("Encrypt", false);
    std::uint32_t number = 0;
    if (auto* ref = PDFCast<TPDFIndRef>(raw)) number = ref->TargetNumber;
    std::string firstID;
    if (auto* ids = trailer->GetArray("ID")) firstID = StringOf(ids->ResolvedItem(0));
    if (!raw) {
        Reset();
        return;
    }
    TPDFObject* resolved = PDFResolve(raw);
    // SetUp with nullptr only resets. FEncrypted is then forced on while FSupported stays false,
    // so EncryptionState reports 2 and every password is refused.
    if (!resolved) {
        // A reference that leads nowhere still says the file is encrypted.
        SetUp(nullptr, firstID, number);
        FEncrypted = true;
        FEncryptObjNumber = number;
        return;
    }
    SetUp(resolved, firstID, number);
}

void TPDFSecurityHandler::SetUp(const TPDFObject* encrypt, std::string_view firstID,
                                std::uint32_t encryptObjNumber) {
    // Reset clears any earlier password result before the new dictionary is read.
    Reset();
    if (!encrypt) return;
    FEncrypted = true;
    FFirstID.assign(firstID);
    // The default marker takes the number from the object itself; a direct dictionary gets 0,
    // which ObjectKey treats as "no encryption object".
    if (encryptObjNumber == kNumberFromObject)
        encryptObjNumber = encrypt->IsIndirect ? encrypt->ObjNumber : 0;
    FEncryptObjNumber = encryptObjNumber;

    auto* d = PDFCast<TPDFDictionary>(encrypt);
    // A non-dictionary /Encrypt leaves the file encrypted but unsupported.
    if (!d) return;
    FFilterStandard = d->GetName("Filter") == "Standard";
    FV = IntegerOf(d->GetValue("V"), 0);
    FR = IntegerOf(d->GetValue("R"), 0);
    FO = StringOf(d->GetValue("O"));
    FU = StringOf(d->GetValue("U"));
    FOE = StringOf(d->GetValue("OE"));
    FUE = StringOf(d->GetValue("UE"));
    FPerms = StringOf(d->GetValue("Perms"));
    // FDictP keeps the written /P for key derivation, while FP may later be replaced by /Perms.
    FDictP = FP = PermissionsOf(d->GetValue("P"));
    // /EncryptMetadata is read only for /V 4 and 5; otherwise the default of true stands.
    if (FV == 4 || FV == 5) {
        if (auto* b = PDFCast<TPDFBoolean>(d->GetValue("EncryptMetadata"))) FEncryptMetadata = b->Value();
    }
    // A filter other than Standard stops here with FSupported false.
    if (!FFilterStandard) return;

    auto* topLength = PDFCast<TPDFNumeric>(d->GetValue("Length"));
    if ((FV == 1 || FV == 2) && (FR == 2 || FR == 3)) {
        FMethod = TPDFCryptMethod::RC4;
        // /Length is consulted only when /V is 2 or /R is 3. For /V 1 /R 2 the key is 40 bits, so
        // FKeySize becomes 5.
        FKeyBits = (FV == 2 || FR == 3) ? RC4Bits(topLength ? topLength->Value() : 40, false) : 40;
        FSupported = true;
    } else if ((FV == 4 && FR == 4) || (FV == 5 && (FR == 5 || FR == 6))) {
        // /StmF and /StrF each name a crypt filter of /CF (under any name) or Identity,
        // which leaves that kind of data as stored. A missing name means Identity.
        auto* cf = d->GetDictionary("CF");
        struct TFilter {
            bool Clear = true;
            TPDFCryptMethod Method = TPDFCryptMethod::RC4;
            int Bits = 0;
        };
        // Returns false when the named filter is missing from /CF, when /CFM is unknown, or when
        // /CFM does not match /V; that leaves the handler unsupported. On success it sets
        // out.Clear to false and fills Method and Bits.
        auto filterOf = [&](const char* key, TFilter& out) {
            const std::string name = d->GetName(key);
            if (name.empty() || name == "Identity") return true;
            auto* filter = cf ? cf->GetDictionary(name) : nullptr;
            if (!filter) return false;
            const std::string cfm = filter->GetName("CFM");
            auto* cfLength = PDFCast<TPDFNumeric>(filter->GetValue("Length"));
            out.Clear = false;
            if (FV == 4 && cfm == "AESV2") {
                out.Method = TPDFCryptMethod::AES128;
                out.Bits = 128;
            } else if (FV == 4 && cfm == "V2") {
                out.Method = TPDFCryptMethod::RC4;
                out.Bits = RC4Bits(cfLength ? cfLength->Value() : 128, true);
            } else if (FV == 5 && cfm == "AESV3") {
                out.Method = TPDFCryptMethod::AES256;
                out.Bits = 256;
            } else {
                return false;
            }
            return true;
        };
        TFilter streams, strings;
        if (!filterOf("StmF", streams) || !filterOf("StrF", strings)) return;
        // One cipher serves both kinds; two different ones are not supported.
        if (!streams.Clear && !strings.Clear &&
            (streams.Method != strings.Method || streams.Bits != strings.Bits))
            return;
        // The string filter is used only when streams are clear. If both are clear, the branches
        // below pick a default cipher so that password checks still derive a key.
        const TFilter& used = streams.Clear ? strings : streams;
        if (!used.Clear) {
            FMethod = used.Method;
            FKeyBits = used.Bits;
        } else if (FV == 5) {
            FMethod = TPDFCryptMethod::AES256; // the key is still derived and checked
            FKeyBits = 256;
        } else {
            FMethod = TPDFCryptMethod::RC4;
            FKeyBits = RC4Bits(topLength ? topLength->Value() : 128, false);
        }
        FStreamsClear = streams.Clear;
        FStringsClear = strings.Clear;
        FSupported = true;
    }
    // Any /V and /R combination not matched above lands here with a zero key length.
    if (!FSupported) {
        FKeyBits = 0;
        return;
    }
    // RC4 takes the byte count from the bit count: 128 bits gives 16, 40 gives 5.
    FKeySize = FMethod == TPDFCryptMethod::AES256   ? 32
               : FMethod == TPDFCryptMethod::AES128 ? 16
                                                    : static_cast<std::size_t>(FKeyBits / 8);
}

int TPDFSecurityHandler::EncryptionState() const {
    if (!FEncrypted) return 0;
    // The direct-access flavour reports only on /V, so an unsupported handler with nonzero /V
    // still gives 1.
    if (FFlavour == TPDFSecurityFlavour::DirectAccess) return FV != 0 ? 1 : 2;
    return FSupported ? 1 : 2;
}

int TPDFSecurityHandler::CipherKind() const {
    if (!FSupported) return 0;
    // Maps the enum onto the facade's numbering: RC4 0 becomes 1, AES128 2, AES256 3.
    return static_cast<int>(FMethod) + 1;
}

bool TPDFSecurityHandler::CanDecrypt() const {
    return FEncrypted && FSupported && (FUserAccess || FOwnerAccess) && !FFileKey.empty();
}

bool TPDFSecurityHandler::UserPasswordSet() const {
    // FEmptyOpens is set only by Authenticate, so before Authenticate this reports a user password
    // whenever the state is 1.
    return EncryptionState() == 1 && !FEmptyOpens;
}

bool TPDFSecurityHandler::OwnerPasswordSet() const {
    // After owner-only access this is true, after user-only access too; only both flags together
    // make it false.
    return EncryptionState() == 1 && !(FUserAccess && FOwnerAccess);
}

// ---------------------------------------------------------------- passwords

TPDFAccess TPDFSecurityHandler::CheckPasswords(std::u16string_view password) {
    // Starts from no access, so a refused password leaves nothing from an earlier success.
    ClearAccess();
    if (!FSupported) return {};
    // Both checks always run, so one password can grant user and owner access together.
    TCheck user = UserCheck(password);
    TCheck owner = OwnerCheck(password);
    if (user.Ok) {
        FUserAccess = true;
        FFileKey = user.Key;
        FPassword.assign(password);
    }
    // When both succeed, the owner check's key is the one kept.
    if (owner.Ok) {
        FOwnerAccess = true;
        FFileKey = owner.Key;
        FPassword.assign(password);
    }
    if (FFileKey.empty()) {
        ClearAccess();
        return {};
    }
    // For revisions 5 and 6 a valid /Perms block decrypted with the key replaces FP.
    if (FR >= 5) ApplyPerms(FFileKey);
    return {FUserAccess, FOwnerAccess};
}

TPDFAccess TPDFSecurityHandler::Authenticate(std::u16string_view password) {
    // The empty-password probe only sets FEmptyOpens. The second CheckPasswords call starts by
    // clearing access, so the final state reflects the given password alone.
    TPDFAccess empty = CheckPasswords(u"");
    FEmptyOpens = empty.User;
    if (password.empty()) return empty;
    return CheckPasswords(password);
}

TPDFSecurityHandler::TCheck TPDFSecurityHandler::UserCheck(std::u16string_view password) const {
    // Revisions 5 and 6 hash the UTF-8 bytes unpadded; earlier revisions pad the Windows-1252
    // bytes to 32.
    if (FR >= 5) return CheckV5(PasswordToUtf8(password), false);
    auto bytes = PasswordToWindows1252(password);
    if (!bytes) return {};
    return UserCheckPadded(PadPassword(*bytes));
}

TPDFSecurityHandler::TCheck TPDFSecurityHandler::OwnerCheck(std::u16string_view password) const {
    if (FR >= 5) {
        std::string bytes = PasswordToUtf8(password);
        if (bytes.empty()) return {}; // the empty password never proves ownership
        return CheckV5(bytes, true);
    }
    auto bytes = PasswordToWindows1252(password);
    if (!bytes) return {};
    // The owner key is built from the owner password. The 50 extra MD5 rounds rehash the full
    // 16-byte digest and are skipped only for a 5-byte key at revision 2.
    std::string key = MD5Digest(PadPassword(*bytes));
    if (FKeySize != 5 || FR > 2) {
        for (int i = 0; i < 50; ++i) key = MD5Digest(key);
    }
    key.resize(std::min<std::size_t>(FKeySize, key.size()));
    // Decrypting O yields the padded user password. For revision 3 and later the 20 RC4 passes run
    // with XOR values 19 down to 0, the reverse of the encryption order.
    std::string recovered = FO.substr(0, 32);
    if (FR == 2) {
        recovered = RC4Crypt(key, recovered);
    } else {
        for (int i = 19; i >= 0; --i) recovered = RC4Crypt(XorKey(key, static_cast<unsigned>(i)), recovered);
    }
    // The owner password is proved by checking the recovered user password, and the file key comes
    // from that check.
    return UserCheckPadded(PadPassword(recovered));
}

// The MD5 input is, in order: the padded password, O's first 32 bytes, the written /P as
// little-endian bytes, the first /ID, and four FF bytes when metadata is left unencrypted.
std::string TPDFSecurityHandler::FileKeyR4(std::string_view padded32) const {
    std::string input(padded32);
    input += FO.substr(0, 32);
    input += LittleEndian32(static_cast<std::uint32_t>(FDictP));
    input += FFirstID;
    if (!FEncryptMetadata) input += "\xFF\xFF\xFF\xFF";
    std::string key = MD5Digest(input);
    // Each of the 50 rounds hashes only the first FKeySize bytes of the previous digest; a 5-byte
    // key at revision 2 skips them.
    if (FKeySize != 5 || FR > 2) {
        for (int i = 0; i < 50; ++i) key = MD5Digest(std::string_view(key).substr(0, FKeySize));
    }
    key.resize(std::min<std::size_t>(FKeySize, key.size()));
    return key;
}

TPDFSecurityHandler::TCheck TPDFSecurityHandler::UserCheckPadded(std::string_view padded32) const {
    TCheck result;
    std::string key = FileKeyR4(padded32);
    if (FR == 2) {
        // At revision 2, U should equal the padding string encrypted with the file key. All 32
        // bytes are compared for a 5-byte key and 16 bytes otherwise.
        const std::string expected = RC4Crypt(key, kPadding);
        const std::size_t n = FKeySize == 5 ? 32 : 16;
        result.Ok = FU.size() >= n && FU.compare(0, n, expected, 0, n) == 0;
    } else {
        // For revision 3 and later, MD5 of the padding plus the first /ID is RC4-encrypted, then
        // passed through 19 more times with the key XORed with 1 to 19. Only U's first 16 bytes
        // are compared.
        std::string x = RC4Crypt(key, MD5Digest(std::string(kPadding) + FFirstID));
        for (unsigned i = 1; i <= 19; ++i) x = RC4Crypt(XorKey(key, i), x);
        result.Ok = FU.size() >= 16 && FU.compare(0, 16, x, 0, 16) == 0;
    }
    if (result.Ok) result.Key = std::move(key);
    return result;
}

std::string TPDFSecurityHandler::HashV5(std::string_view password, std::string_view salt,
                                        std::string_view userData) const {
    std::string input(password);
    input += salt;
    input += userData;
    // Revision 5 is a single SHA-256 of password, salt and user data. Revision 6 continues from
    // that digest.
    std::string k = SHA256Digest(input);
    if (FR == 5) return k;
    std::string unit, k1, e;
    for (int round = 0;; ++round) {
        unit.assign(password);
        unit += k;
        unit += userData;
        k1.clear();
        k1.reserve(unit.size() * 64);
        // Each round's input for AES is 64 copies of password, current hash and user data.
        for (int i = 0; i < 64; ++i) k1 += unit;
        // AES-128-CBC takes its key from the hash's first 16 bytes and its IV from the next 16;
        // every hash here has at least 32 bytes.
        e = AESEncryptCBC(std::string_view(k).substr(0, 16), std::string_view(k).substr(16, 16), k1);
        // Mod3OfBlock's result on the first 16 bytes of e picks the next hash: 0 SHA-256, 1
        // SHA-384, anything else SHA-512.
        switch (Mod3OfBlock(std::string_view(e).substr(0, 16))) {
        case 0:
            k = SHA256Digest(e);
            break;
        case 1:
            k = SHA384Digest(e);
            break;
        default:
            k = SHA512Digest(e);
            break;
        }
        // Ends by round 286 at the latest: a byte never exceeds 255.
        if (round >= 63 && static_cast<int>(static_cast<unsigned char>(e.back())) <= round - 31) break;
    }
    // SHA-384 and SHA-512 results are cut to the 32 bytes that are compared and used as a key.
    k.resize(32);
    return k;
}

TPDFSecurityHandler::TCheck TPDFSecurityHandler::CheckV5(std::string_view password, bool owner) const {
    // U (and O for the owner) hold a 32-byte hash, an 8-byte validation salt and an 8-byte key
    // salt; fewer than 48 bytes fails the check.
    if (FU.size() < 48 || (owner && FO.size() < 48)) return {};
    const std::string& s = owner ? FO : FU;
    const std::string& wrapped = owner ? FOE : FUE;
    // The owner hash also mixes in U's 48 bytes; the user hash has no extra data.
    const std::string_view userData = owner ? std::string_view(FU).substr(0, 48) : std::string_view();
    if (wrapped.size() < 32) return {};
    // The validation salt at bytes 32..39 must reproduce the stored 32-byte hash before any key is
    // unwrapped.
    const std::string hash = HashV5(password, std::string_view(s).substr(32, 8), userData);
    if (s.compare(0, 32, hash) != 0) return {};
    const std::string intermediate = HashV5(password, std::string_view(s).substr(40, 8), userData);
    TCheck result;
    // The key salt at bytes 40..47 gives the AES-256 key that unwraps OE or UE with a zero IV; the
    // result counts only when it comes back as 32 bytes.
    result.Key = AESDecryptCBC(intermediate, kZeroIV, std::string_view(wrapped).substr(0, 32));
    result.Ok = result.Key.size() == 32;
    return result;
}

void TPDFSecurityHandler::ApplyPerms(const std::string& fileKey) {
    // A short or missing /Perms leaves FP at the written /P.
    if (FPerms.size() < 16) return;
    const std::string block = AESDecryptCBC(fileKey, kZeroIV, std::string_view(FPerms).substr(0, 16));
    // Bytes 9..11 of the decrypted block must read "adb"; otherwise the block is ignored.
    if (block.size() != 16 || block.compare(9, 3, "adb") != 0) return;
    std::uint32_t v = 0;
    // Bytes 0..3 are little-endian: FC FF FF FF gives -4.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(block[i]);
    FP = static_cast<std::int32_t>(v);
}

// ---------------------------------------------------------------- keys and data

std::string TPDFSecurityHandler::ObjectKey(std::uint32_t number, std::uint32_t generation) const {
    if (!CanDecrypt()) return {};
    // The encryption dictionary's own object gets an empty key, which DecryptBytes and
    // DecryptObject treat as "leave as stored".
    if (FEncryptObjNumber != 0 && number == FEncryptObjNumber) return {};
    // AES-256 uses the file key unchanged for every object.
    if (FMethod == TPDFCryptMethod::AES256) return FFileKey;
    std::string input = FFileKey;
    // The three low bytes of the object number follow the file key, then the two low bytes of the
    // generation.
    input.push_back(static_cast<char>(number & 0xFF));
    input.push_back(static_cast<char>((number >> 8) & 0xFF));
    input.push_back(static_cast<char>((number >> 16) & 0xFF));
    input.push_back(static_cast<char>(generation & 0xFF));
    input.push_back(static_cast<char>((generation >> 8) & 0xFF));
    if (FMethod == TPDFCryptMethod::AES128) input += "sAlT";
    std::string key = MD5Digest(input);
    // The key keeps FKeySize + 5 bytes, capped at 16: a 5-byte file key gives 10 bytes, a 16-byte
    // one gives 16.
    key.resize(std::min<std::size_t>(FKeySize + 5, 16));
    return key;
}

std::string TPDFSecurityHandler::DecryptBytes(std::string_view key, std::string_view data) const {
    // An empty key returns the data unchanged, so unkeyed objects pass through.
    if (key.empty()) return std::string(data);
    if (FMethod == TPDFCryptMethod::RC4) return RC4Crypt(key, data);
    return AESDecryptPrefixed(key, data);
}

std::string TPDFSecurityHandler::EncryptBytes(std::string_view key, std::string_view data) const {
    if (key.empty()) return std::string(data);
    if (FMethod == TPDFCryptMethod::RC4) return RC4Crypt(key, data);
    return AESEncryptPrefixed(key, data);
}

std::string TPDFSecurityHandler::DecryptString(std::uint32_t number, std::uint32_t generation,
                                               std::string_view data) const {
    // With /StrF Identity, or before access is granted, strings come back as stored.
    if (!CanDecrypt() || FStringsClear) return std::string(data);
    return DecryptBytes(ObjectKey(number, generation), data);
}

bool TPDFSecurityHandler::StreamIsEncrypted(const TPDFDictionary* dict) const {
    if (FStreamsClear) return false;
    // A stream without a dictionary counts as encrypted.
    if (!dict) return true;
    const std::string type = dict->TypeName();
    if (type == "XRef") return false;
    if (type == "Metadata" && !FEncryptMetadata) return false;
    // A stream that names the Identity crypt filter as its first filter is stored in clear.
    TPDFObject* filter = dict->GetValue("Filter");
    TPDFObject* params = dict->GetValue("DecodeParms");
    // With a filter array only the first filter and the matching first /DecodeParms entry decide.
    if (auto* a = PDFCast<TPDFArray>(filter)) {
        filter = a->ResolvedItem(0);
        auto* pa = PDFCast<TPDFArray>(params);
        params = pa ? pa->ResolvedItem(0) : nullptr;
    }
    auto* name = PDFCast<TPDFName>(filter);
    if (!name || name->Text() != "Crypt") return true;
    auto* p = PDFCast<TPDFDictionary>(params);
    const std::string cryptName = p ? p->GetName("Name") : std::string();
    // A /Crypt first filter with no /Name, or the name Identity, means stored in clear; any other
    // name means encrypted.
    return !(cryptName.empty() || cryptName == "Identity");
}

std::string TPDFSecurityHandler::DecryptStreamData(std::uint32_t number, std::uint32_t generation,
                                                   const TPDFDictionary* dict, std::string_view data) const {
    // Without access, or for a stream left as stored, the bytes come back unchanged.
    if (!CanDecrypt() || !StreamIsEncrypted(dict)) return std::string(data);
    return DecryptBytes(ObjectKey(number, generation), data);
}

namespace {

template <typename Transform>
void WalkStrings(const TPDFSecurityHandler& handler, TPDFObject* obj, int depth,
                 std::unordered_set<const TPDFObject*>& seen, const Transform& transform) {
    // The depth limit bounds recursion; seen stops shared or cyclic objects from being transformed
    // twice.
    if (!obj || depth > PDFLimits().MaxParseNesting) return;
    switch (obj->Kind()) {
    case TPDFKind::String: {
        if (!seen.insert(obj).second) return;
        // The string is recorded as seen even when strings are clear, so it is never revisited.
        if (handler.StringsInClear()) return;
        auto* s = static_cast<TPDFString*>(obj);
        TKeepChanged keep(s);
        s->SetBytes(transform(s->Bytes()));
        break;
    }
    case TPDFKind::Array:
        if (!seen.insert(obj).second) return;
        for (TPDFObject* item : static_cast<TPDFArray*>(obj)->Items())
            WalkStrings(handler, item, depth + 1, seen, transform);
        break;
    case TPDFKind::Dictionary:
        if (!seen.insert(obj).second) return;
        for (const TPDFPair& p : static_cast<TPDFDictionary*>(obj)->Entries())
            WalkStrings(handler, p.Value, depth + 1, seen, transform);
        break;
    case TPDFKind::Stream: {
        if (!seen.insert(obj).second) return;
        auto* s = static_cast<TPDFStream*>(obj);
        TPDFDictionary* dict = s->Dictionary();
        const std::string type = dict ? dict->TypeName() : std::string();
        // XRef streams, and Metadata streams when metadata is unencrypted, are skipped entirely,
        // including the strings in their dictionaries.
        if (type == "XRef" || (type == "Metadata" && !handler.EncryptMetadata())) return;
        if (handler.StreamIsEncrypted(dict)) {
            TKeepChanged keepStream(s);
            std::optional<TKeepChanged> keepDict;
            if (dict) keepDict.emplace(dict);
            // /Length is looked up without resolving. Its mark, like the stream's and the
            // dictionary's, is restored after SetRawData.
            auto* length = dict ? PDFCast<TPDFNumeric>(dict->GetValue("Length", false)) : nullptr;
            std::optional<TKeepChanged> keepLength;
            if (length) keepLength.emplace(length);
            s->SetRawData(transform(s->RawData()));
        }
        // The stream's dictionary is walked after the data, so the strings inside it are
        // transformed too.
        WalkStrings(handler, dict, depth + 1, seen, transform);
        break;
    }
    default:
        break;
    }
}

} // namespace

void TPDFSecurityHandler::DecryptObject(TPDFObject* object, std::string_view key) const {
    // Nothing changes when the key is empty, which ObjectKey returns for the encryption object and
    // whenever access is missing.
    if (!object || key.empty() || !CanDecrypt()) return;
    std::unordered_set<const TPDFObject*> seen;
    WalkStrings(*this, object, 0, seen, [&](const std::string& bytes) { return DecryptBytes(key, bytes); });
}

void TPDFSecurityHandler::DecryptObject(TPDFObject* object, std::uint32_t number,
                                        std::uint32_t generation) const {
    // Passing through ObjectKey means the encryption dictionary's own object is left untouched.
    DecryptObject(object, ObjectKey(number, generation));
}

void TPDFSecurityHandler::EncryptObject(TPDFObject* object, std::string_view key) const {
    // Encryption also needs granted access, because the key it uses comes from a successful
    // password check.
    if (!object || key.empty() || !CanDecrypt()) return;
    std::unordered_set<const TPDFObject*> seen;
    WalkStrings(*this, object, 0, seen, [&](const std::string& bytes) { return EncryptBytes(key, bytes); });
}

} // namespace corvane
