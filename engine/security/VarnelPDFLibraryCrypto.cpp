/*
 * Returns the shared libcrypto function table. The library handle and the table are function-local
 * statics, so every caller gets the same ones and their construction happens once. Each call hands
 * Load a lambda that fills the table by symbol name, and a failed load throws EPDFError with the
 * text Load wrote into error.
 */
#include "security/VarnelPDFLibraryCrypto.h"

#include "objects/VarnelPDFLibraryExtra.h"
#include "platform/VarnelPDFLibrarySharedLibrary.h"

#include <openssl/opensslv.h>

#include <string>

// The two-level macro expands its argument before # stringifies it, so
// CORVANE_TEXT(OPENSSL_VERSION_MAJOR) becomes the major number as a literal, which then joins the
// adjacent soname literal.
#define CORVANE_TEXT_OF(x) #x
#define CORVANE_TEXT(x) CORVANE_TEXT_OF(x)

namespace corvane {

const TPDFCryptoFunctions& Crypto() {
    // The soname follows the major version of the headers compiled against.
    static TPDFSharedLibrary library("libcrypto.so." CORVANE_TEXT(OPENSSL_VERSION_MAJOR), "encryption (libcrypto)");
    static TPDFCryptoFunctions f;
    std::string error;
    const bool loaded = library.Load(
        [](TPDFSharedLibrary& l) {
            // The && chain stops at the first symbol that fails to bind and makes the lambda
            // return false.
            return l.Bind(f.Aes128Cbc, "EVP_aes_128_cbc") && l.Bind(f.Aes192Cbc, "EVP_aes_192_cbc") &&
                   l.Bind(f.Aes256Cbc, "EVP_aes_256_cbc") && l.Bind(f.CipherCtxNew, "EVP_CIPHER_CTX_new") &&
                   l.Bind(f.CipherCtxFree, "EVP_CIPHER_CTX_free") && l.Bind(f.CipherInit, "EVP_CipherInit_ex") &&
                   l.Bind(f.CipherSetPadding, "EVP_CIPHER_CTX_set_padding") &&
                   l.Bind(f.CipherUpdate, "EVP_CipherUpdate") && l.Bind(f.RandBytes, "RAND_bytes") &&
                   l.Bind(f.Sha256, "EVP_sha256") && l.Bind(f.Sha384, "EVP_sha384") &&
                   l.Bind(f.Sha512, "EVP_sha512") && l.Bind(f.Digest, "EVP_Digest") &&
                   l.Bind(f.MdCtxNew, "EVP_MD_CTX_new") && l.Bind(f.MdCtxFree, "EVP_MD_CTX_free") &&
                   l.Bind(f.MdCtxReset, "EVP_MD_CTX_reset") && l.Bind(f.DigestByName, "EVP_get_digestbyname") &&
                   l.Bind(f.DigestInit, "EVP_DigestInit_ex") && l.Bind(f.DigestUpdate, "EVP_DigestUpdate") &&
                   l.Bind(f.DigestFinal, "EVP_DigestFinal_ex") && l.Bind(f.Cleanse, "OPENSSL_cleanse");
        },
        &error);
    if (!loaded) throw EPDFError(error);
    return f;
}

} // namespace corvane
