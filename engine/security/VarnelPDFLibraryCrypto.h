// The libcrypto functions the ciphers and digests call, bound on first use instead of at
// program start: only encrypted documents (AES, and SHA-2 for 256-bit keys) and encrypting
// writes need them, while loading and relocating the library cost every process about a
// hundred page faults and three million instructions of symbol binding.
//
// Contract: Crypto() loads the library once per process (thread-safe) and returns the bound
// functions; when the library or one of its functions is missing it throws EPDFError naming
// it, every time it is called.
#pragma once

#include <openssl/evp.h>
#include <openssl/rand.h>

namespace corvane {

struct TPDFCryptoFunctions {
    decltype(&::EVP_aes_128_cbc) Aes128Cbc = nullptr;
    decltype(&::EVP_aes_192_cbc) Aes192Cbc = nullptr;
    decltype(&::EVP_aes_256_cbc) Aes256Cbc = nullptr;
    decltype(&::EVP_CIPHER_CTX_new) CipherCtxNew = nullptr;
    decltype(&::EVP_CIPHER_CTX_free) CipherCtxFree = nullptr;
    decltype(&::EVP_CipherInit_ex) CipherInit = nullptr;
    decltype(&::EVP_CIPHER_CTX_set_padding) CipherSetPadding = nullptr;
    decltype(&::EVP_CipherUpdate) CipherUpdate = nullptr;
    decltype(&::RAND_bytes) RandBytes = nullptr;
    decltype(&::EVP_sha256) Sha256 = nullptr;
    decltype(&::EVP_sha384) Sha384 = nullptr;
    decltype(&::EVP_sha512) Sha512 = nullptr;
    decltype(&::EVP_Digest) Digest = nullptr;
    decltype(&::EVP_MD_CTX_new) MdCtxNew = nullptr;
    decltype(&::EVP_MD_CTX_free) MdCtxFree = nullptr;
    decltype(&::EVP_MD_CTX_reset) MdCtxReset = nullptr;
    decltype(&::EVP_get_digestbyname) DigestByName = nullptr;
    decltype(&::EVP_DigestInit_ex) DigestInit = nullptr;
    decltype(&::EVP_DigestUpdate) DigestUpdate = nullptr;
    decltype(&::EVP_DigestFinal_ex) DigestFinal = nullptr;
    decltype(&::OPENSSL_cleanse) Cleanse = nullptr;
};

const TPDFCryptoFunctions& Crypto();

} // namespace corvane
