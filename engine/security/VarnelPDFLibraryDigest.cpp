/*
 * Computes MD5 locally and SHA-256, SHA-384 and SHA-512 through libcrypto, either in one shot or
 * incrementally. OneShot feeds a whole buffer to the library's single digest call. The TDCP hash
 * classes wrap one EVP_MD_CTX, which they hold in TDCPDigestContext. Init looks up the algorithm
 * by name, Update feeds the context, and Final copies the result, wipes the stack buffer and calls
 * Burn, which resets the context. After Final, a hasher needs Init again before the next Update.
 */
#include "security/VarnelPDFLibraryDigest.h"

#include "security/VarnelPDFLibraryCrypto.h"

#include <algorithm>
#include <cstdint>

namespace corvane {

namespace {

std::string OneShot(const EVP_MD* md, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // A missing algorithm or a failed call throws. The output length comes from the library, 32
    // bytes for SHA-256.
    if (!md || Crypto().Digest(data.data(), data.size(), out, &len, md, nullptr) != 1)
        throw EPDFError("digest not available");
    return std::string(reinterpret_cast<const char*>(out), len);
}

} // namespace

// MD5 is computed here rather than through the library: the library's first digest loads
// its configuration and algorithm tables (about five million instructions), which every
// process paid for the blank start document's identifier, and its per-call lookup made
// each object key of an encrypted file dearer than the hash itself.
namespace {

// One constant per step, indexed by the step number i in MD5Block.
constexpr std::uint32_t kMD5Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
// Four shift amounts per round; step i uses entry round * 4 + i % 4.
constexpr unsigned char kMD5Shifts[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};

void MD5Block(std::uint32_t state[4], const unsigned char* block) {
    std::uint32_t m[16];
    // The message words are read little-endian.
    for (int i = 0; i < 16; ++i)
        m[i] = std::uint32_t(block[i * 4]) | std::uint32_t(block[i * 4 + 1]) << 8 |
               std::uint32_t(block[i * 4 + 2]) << 16 | std::uint32_t(block[i * 4 + 3]) << 24;
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        const int round = i >> 4;
        const std::uint32_t f = round == 0   ? (b & c) | (~b & d)
                                : round == 1 ? (d & b) | (~d & c)
                                : round == 2 ? b ^ c ^ d
                                             : c ^ (b | ~d);
        // This picks the message word order for each round: sequential in round 0, then (5i + 1) &
        // 15 in round 1, so step 16 reads word 81 & 15 = 1.
        const int g = round == 0 ? i : round == 1 ? (5 * i + 1) & 15 : round == 2 ? (3 * i + 5) & 15 : (7 * i) & 15;
        const unsigned s = kMD5Shifts[round * 4 + (i & 3)];
        const std::uint32_t t = a + f + kMD5Sines[i] + m[g];
        // The registers rotate so that the new value always lands in b.
        a = d;
        d = c;
        c = b;
        b += (t << s) | (t >> (32 - s));
    }
    // Adding the block's result to the incoming state carries the chain into the next block.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

std::string MD5Digest(std::string_view data) {
    std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    // Clears the low six bits to get the whole 64-byte blocks: 100 bytes give 64 here and leave a
    // rest of 36.
    std::size_t whole = data.size() & ~std::size_t(63);
    for (std::size_t at = 0; at < whole; at += 64) MD5Block(state, bytes + at);
    // The tail, the 0x80 marker, zeros to 56 mod 64, and the length in bits (little-endian).
    unsigned char tail[128] = {};
    std::size_t rest = data.size() - whole;
    std::copy(bytes + whole, bytes + data.size(), tail);
    tail[rest] = 0x80;
    // The marker and the 8-byte length fit in one block only when rest < 56. A rest of 36 pads to
    // 64 bytes, and a rest of 60 needs 128.
    std::size_t tailSize = rest < 56 ? 64 : 128;
    // The bit count is computed in uint64_t, so it wraps modulo 2^64.
    std::uint64_t bits = std::uint64_t(data.size()) * 8;
    for (int i = 0; i < 8; ++i) tail[tailSize - 8 + i] = static_cast<unsigned char>(bits >> (8 * i));
    for (std::size_t at = 0; at < tailSize; at += 64) MD5Block(state, tail + at);
    std::string out(16, '\0');
    // The state words are emitted little-endian, low byte first.
    for (int i = 0; i < 16; ++i) out[i] = static_cast<char>(state[i / 4] >> (8 * (i % 4)));
    return out;
}
std::string SHA256Digest(std::string_view data) {
    return OneShot(Crypto().Sha256(), data);
}
std::string SHA384Digest(std::string_view data) {
    return OneShot(Crypto().Sha384(), data);
}
std::string SHA512Digest(std::string_view data) {
    return OneShot(Crypto().Sha512(), data);
}

std::string MD5Hex(std::string_view digest) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(digest.size() * 2);
    for (unsigned char c : digest) {
        // High nibble first in lowercase, so byte 0xa5 becomes "a5".
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

struct TDCPDigestContext {
    // The context is created when the struct is built and freed in the destructor.
    EVP_MD_CTX* Ctx = Crypto().MdCtxNew();
    ~TDCPDigestContext() { Crypto().MdCtxFree(Ctx); }
};

TDCP_hash::TDCP_hash() : FContext(std::make_unique<TDCPDigestContext>()) {
    // make_unique has already run, so a null context from the library is caught here.
    if (!FContext->Ctx) throw EPDFError("out of memory for a digest");
}

TDCP_hash::~TDCP_hash() = default;

std::string TDCP_hash::FinalBytes() {
    // The buffer is sized by DigestSize() before Final fills it.
    std::string out(DigestSize(), '\0');
    Final(out.data());
    return out;
}

void TDCP_hash::StartWith(const char* algorithm) {
    const EVP_MD* md = Crypto().DigestByName(algorithm);
    if (!md || Crypto().DigestInit(FContext->Ctx, md, nullptr) != 1) throw EPDFError("digest not available");
    FInitialized = true;
}

void TDCP_hash::FeedState(const void* data, std::size_t length) {
    // Feeding before Init, or after Final has reset the state, throws EDCP_hash.
    if (!FInitialized) throw EDCP_hash("Hash not initialized");
    // Zero-length input is never passed to the library.
    if (length > 0) Crypto().DigestUpdate(FContext->Ctx, data, length);
}

void TDCP_hash::FinishState(void* digest) {
    if (!FInitialized) throw EDCP_hash("Hash not initialized");
    unsigned int len = 0;
    unsigned char out[EVP_MAX_MD_SIZE];
    Crypto().DigestFinal(FContext->Ctx, out, &len);
    // The copy is limited to the smaller of the library's length and DigestSize().
    std::copy(out, out + std::min<std::size_t>(len, DigestSize()), static_cast<unsigned char*>(digest));
    // Wipes the stack copy of the digest before returning.
    Crypto().Cleanse(out, sizeof out);
    Burn();
}

void TDCP_hash::ClearState() {
    // The reset context can be started again by StartWith without being reallocated.
    Crypto().MdCtxReset(FContext->Ctx);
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
