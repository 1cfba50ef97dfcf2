#include "security/VarnelPDFLibraryAES.h"

#include "objects/VarnelPDFLibraryExtra.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdint>
#include <memory>

namespace corvane {

std::string RC4Crypt(std::string_view key, std::string_view data) {
    std::string out(data);
    if (key.empty()) return out;
    std::uint8_t s[256];
    for (int i = 0; i < 256; ++i) s[i] = static_cast<std::uint8_t>(i);
    std::uint8_t j = 0;
    for (std::size_t i = 0; i < 256; ++i) {
        j = static_cast<std::uint8_t>(j + s[i] + static_cast<std::uint8_t>(key[i % key.size()]));
        std::swap(s[i], s[j]);
    }
    std::uint8_t a = 0, b = 0;
    for (char& c : out) {
        a = static_cast<std::uint8_t>(a + 1);
        b = static_cast<std::uint8_t>(b + s[a]);
        std::swap(s[a], s[b]);
        c = static_cast<char>(static_cast<std::uint8_t>(c) ^ s[static_cast<std::uint8_t>(s[a] + s[b])]);
    }
    return out;
}

namespace {

const EVP_CIPHER* CipherFor(std::size_t keyLength) {
    switch (keyLength) {
    case 16:
        return EVP_aes_128_cbc();
    case 24:
        return EVP_aes_192_cbc();
    case 32:
        return EVP_aes_256_cbc();
    default:
        return nullptr;
    }
}

struct TCipherContextFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

std::string RunCBC(std::string_view key, std::string_view iv, std::string_view data, bool encrypt) {
    const EVP_CIPHER* cipher = CipherFor(key.size());
    if (!cipher || iv.size() != 16 || data.size() % 16 != 0 || data.empty()) return {};
    std::unique_ptr<EVP_CIPHER_CTX, TCipherContextFree> ctx(EVP_CIPHER_CTX_new());
    if (!ctx) throw EPDFError("out of memory for a cipher");
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    const auto* v = reinterpret_cast<const unsigned char*>(iv.data());
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, k, v, encrypt ? 1 : 0) != 1)
        throw EPDFError("cipher not available");
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    std::string out(data.size(), '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    const auto* in = reinterpret_cast<const unsigned char*>(data.data());
    // EVP lengths are int: feed large data in pieces.
    constexpr std::size_t piece = std::size_t(1) << 30;
    std::size_t done = 0;
    while (done < data.size()) {
        std::size_t n = std::min(piece, data.size() - done);
        int written = 0;
        if (EVP_CipherUpdate(ctx.get(), o + done, &written, in + done, static_cast<int>(n)) != 1 ||
            static_cast<std::size_t>(written) != n)
            return {};
        done += n;
    }
    return out;
}

} // namespace

std::string AESEncryptCBC(std::string_view key, std::string_view iv, std::string_view data) {
    return RunCBC(key, iv, data, true);
}

std::string AESDecryptCBC(std::string_view key, std::string_view iv, std::string_view data) {
    return RunCBC(key, iv, data, false);
}

std::string AESDecryptPrefixed(std::string_view key, std::string_view bytes) {
    if (bytes.size() < 32 || bytes.size() % 16 != 0) return {};
    std::string plain = AESDecryptCBC(key, bytes.substr(0, 16), bytes.substr(16));
    if (plain.empty()) return {};
    const unsigned n = static_cast<unsigned char>(plain.back());
    if (n < 1 || n > 16) return {};
    for (std::size_t i = plain.size() - n; i < plain.size(); ++i)
        if (static_cast<unsigned char>(plain[i]) != n) return {};
    plain.resize(plain.size() - n);
    return plain;
}

std::string AESEncryptPrefixed(std::string_view key, std::string_view plaintext) {
    if (!CipherFor(key.size())) return {};
    std::string iv(16, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), 16) != 1)
        throw EPDFError("no random bytes for an initialisation vector");
    const std::size_t n = 16 - plaintext.size() % 16;
    std::string padded(plaintext);
    padded.append(n, static_cast<char>(n));
    return iv + AESEncryptCBC(key, iv, padded);
}

int Mod3OfBlock(std::string_view block16) {
    // 256 = 1 (mod 3): the number is congruent to the sum of its bytes.
    unsigned sum = 0;
    for (unsigned char c : block16.substr(0, 16)) sum += c;
    return static_cast<int>(sum % 3);
}

} // namespace corvane
