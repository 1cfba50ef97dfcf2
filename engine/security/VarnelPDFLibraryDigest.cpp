#include "security/VarnelPDFLibraryDigest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>

namespace corvane {

namespace {

std::string OneShot(const EVP_MD* md, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!md || EVP_Digest(data.data(), data.size(), out, &len, md, nullptr) != 1)
        throw EPDFError("digest not available");
    return std::string(reinterpret_cast<const char*>(out), len);
}

} // namespace

std::string MD5Digest(std::string_view data) {
    return OneShot(EVP_md5(), data);
}
std::string SHA256Digest(std::string_view data) {
    return OneShot(EVP_sha256(), data);
}
std::string SHA384Digest(std::string_view data) {
    return OneShot(EVP_sha384(), data);
}
std::string SHA512Digest(std::string_view data) {
    return OneShot(EVP_sha512(), data);
}

std::string MD5Hex(std::string_view digest) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(digest.size() * 2);
    for (unsigned char c : digest) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

struct TDCPDigestContext {
    EVP_MD_CTX* Ctx = EVP_MD_CTX_new();
    ~TDCPDigestContext() { EVP_MD_CTX_free(Ctx); }
};

TDCP_hash::TDCP_hash() : FContext(std::make_unique<TDCPDigestContext>()) {
    if (!FContext->Ctx) throw EPDFError("out of memory for a digest");
}

TDCP_hash::~TDCP_hash() = default;

std::string TDCP_hash::FinalBytes() {
    std::string out(DigestSize(), '\0');
    Final(out.data());
    return out;
}

void TDCP_hash::StartWith(const char* algorithm) {
    const EVP_MD* md = EVP_get_digestbyname(algorithm);
    if (!md || EVP_DigestInit_ex(FContext->Ctx, md, nullptr) != 1) throw EPDFError("digest not available");
    FInitialized = true;
}

void TDCP_hash::FeedState(const void* data, std::size_t length) {
    if (!FInitialized) throw EDCP_hash("Hash not initialized");
    if (length > 0) EVP_DigestUpdate(FContext->Ctx, data, length);
}

void TDCP_hash::FinishState(void* digest) {
    if (!FInitialized) throw EDCP_hash("Hash not initialized");
    unsigned int len = 0;
    unsigned char out[EVP_MAX_MD_SIZE];
    EVP_DigestFinal_ex(FContext->Ctx, out, &len);
    std::copy(out, out + std::min<std::size_t>(len, DigestSize()), static_cast<unsigned char*>(digest));
    OPENSSL_cleanse(out, sizeof out);
    Burn();
}

void TDCP_hash::ClearState() {
    EVP_MD_CTX_reset(FContext->Ctx);
    FInitialized = false;
}

void TDCP_sha256::Init() {
    StartWith("SHA256");
}
void TDCP_sha256::Final(void* digest) {
    FinishState(digest);
}
void TDCP_sha256::Burn() {
    ClearState();
}
void TDCP_sha256::Update(const void* data, std::size_t length) {
    FeedState(data, length);
}

void TDCP_sha512base::Burn() {
    ClearState();
}
void TDCP_sha512base::Update(const void* data, std::size_t length) {
    FeedState(data, length);
}

void TDCP_sha384::Init() {
    StartWith("SHA384");
}
void TDCP_sha384::Final(void* digest) {
    FinishState(digest);
}

void TDCP_sha512::Init() {
    StartWith("SHA512");
}
void TDCP_sha512::Final(void* digest) {
    FinishState(digest);
}

} // namespace corvane
