/*
 * Provides RC4 and AES in CBC mode over byte strings. RC4 runs entirely in this file, while every
 * AES call goes through RunCBC, which drives the libcrypto functions from Crypto() with padding
 * switched off. The Prefixed pair adds the IV and padding layer: encryption prepends a fresh
 * random 16-byte IV and appends PKCS#7 padding, and decryption splits off the IV, then checks and
 * strips the padding. Bad sizes give an empty string, while a missing context, a failed cipher
 * setup or a shortage of random bytes throws EPDFError.
 */
#include "security/VarnelPDFLibraryAES.h"

#include "objects/VarnelPDFLibraryExtra.h"
#include "security/VarnelPDFLibraryCrypto.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace corvane {

// The first loop is the key schedule, cycling through the key bytes (a 5-byte key feeds bytes 0 to
// 4, then 0 again), and the second produces the keystream.
std::string RC4Crypt(std::string_view key, std::string_view data) {
    std::string out(data);
    // Returning here also keeps the i % key.size() below from dividing by zero.
    if (key.empty()) return out;
    std::uint8_t s[256];
    for (int i = 0; i < 256; ++i) s[i] = static_cast<std::uint8_t>(i);
    std::uint8_t j = 0;
    for (std::size_t i = 0; i < 256; ++i) {
        // The uint8_t casts make every sum wrap modulo 256, so j is always a valid index into s.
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

bool KeyLengthOK(std::size_t keyLength) {
    return keyLength == 16 || keyLength == 24 || keyLength == 32;
}

const EVP_CIPHER* CipherFor(std::size_t keyLength) {
    const TPDFCryptoFunctions& c = Crypto();
    switch (keyLength) {
    case 16:
        return c.Aes128Cbc();
    case 24:
        return c.Aes192Cbc();
    case 32:
        return c.Aes256Cbc();
    default:
        return nullptr;
    }
}

struct TCipherContextFree {
    void operator()(EVP_CIPHER_CTX* c) const { Crypto().CipherCtxFree(c); }
};

std::string RunCBC(std::string_view key, std::string_view iv, std::string_view data, bool encrypt) {
    // Empty data is rejected even though 0 is a multiple of 16, so an empty result always means
    // failure.
    if (!KeyLengthOK(key.size()) || iv.size() != 16 || data.size() % 16 != 0 || data.empty()) return {};
    const TPDFCryptoFunctions& c = Crypto();
    const EVP_CIPHER* cipher = CipherFor(key.size());
    if (!cipher) return {};
    // The deleter frees the context on every return and throw below.
    std::unique_ptr<EVP_CIPHER_CTX, TCipherContextFree> ctx(c.CipherCtxNew());
    if (!ctx) throw EPDFError("out of memory for a cipher");
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    const auto* v = reinterpret_cast<const unsigned char*>(iv.data());
    if (c.CipherInit(ctx.get(), cipher, nullptr, k, v, encrypt ? 1 : 0) != 1)
        throw EPDFError("cipher not available");
    // With padding off, each update emits exactly as many bytes as it takes, which is what the
    // written == n check relies on.
    c.CipherSetPadding(ctx.get(), 0);
    std::string out(data.size(), '\0');
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    const auto* in = reinterpret_cast<const unsigned char*>(data.data());
    // EVP lengths are int: feed large data in pieces.
    constexpr std::size_t piece = std::size_t(1) << 30;
    std::size_t done = 0;
    while (done < data.size()) {
        // Each piece is 2^30 bytes, a multiple of 16, so every piece holds whole blocks, and the
        // shared context carries the CBC chain across pieces. For example, 3 GiB goes in three
        // calls.
        std::size_t n = std::min(piece, data.size() - done);
        int written = 0;
        if (c.CipherUpdate(ctx.get(), o + done, &written, in + done, static_cast<int>(n)) != 1 ||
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
    // The minimum is 32 bytes, a 16-byte IV plus one block; 48 bytes split into an IV and 32 bytes
    // of ciphertext.
    if (bytes.size() < 32 || bytes.size() % 16 != 0) return {};
    std::string plain = AESDecryptCBC(key, bytes.substr(0, 16), bytes.substr(16));
    if (plain.empty()) return {};
    // The last byte gives the pad length. Because plain holds at least 16 bytes, the loop start
    // plain.size() - n cannot underflow.
    const unsigned n = static_cast<unsigned char>(plain.back());
    if (n < 1 || n > 16) return {};
    for (std::size_t i = plain.size() - n; i < plain.size(); ++i)
        if (static_cast<unsigned char>(plain[i]) != n) return {};
    plain.resize(plain.size() - n);
    return plain;
}

std::string AESEncryptPrefixed(std::string_view key, std::string_view plaintext) {
    if (!KeyLengthOK(key.size())) return {};
    std::string iv(16, '\0');
    if (Crypto().RandBytes(reinterpret_cast<unsigned char*>(iv.data()), 16) != 1)
        throw EPDFError("no random bytes for an initialisation vector");
    // n runs from 1 to 16, so padding is always added. A 20-byte plaintext gets 12 bytes of value
    // 12, and a 32-byte one gets a whole block of 16s.
    const std::size_t n = 16 - plaintext.size() % 16;
    std::string padded(plaintext);
    padded.append(n, static_cast<char>(n));
    // The key was checked and padded is a non-empty multiple of 16, so the CBC call cannot reject
    // these sizes.
    return iv + AESEncryptCBC(key, iv, padded);
}

int Mod3OfBlock(std::string_view block16) {
    // 256 = 1 (mod 3): the number is congruent to the sum of its bytes.
    unsigned sum = 0;
    // substr(0, 16) ignores bytes past 16, and a shorter input just sums what it has. For example,
    // bytes 1 and 2 followed by zeros sum to 3, giving 0.
    for (unsigned char c : block16.substr(0, 16)) sum += c;
    return static_cast<int>(sum % 3);
}

} // namespace corvane
