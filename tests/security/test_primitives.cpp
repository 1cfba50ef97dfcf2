// Cipher and digest primitives against published vectors (RFC 1321, FIPS 180,
// NIST SP 800-38A, RFC 6229).
#include "security/VarnelPDFLibraryAES.h"
#include "security/VarnelPDFLibraryDigest.h"

#include <gtest/gtest.h>

#include <string>

using namespace corvane;

namespace {

// Hex encoding goes through MD5Hex, which the MD5HexIsLowerCase test shows returns the lowercase
// hex of the bytes it is given, not a digest of them.
std::string Hex(std::string_view bytes) {
    return MD5Hex(bytes);
}

// Turns pairs of hex digits into bytes. A trailing odd digit is dropped, and a non-hex pair makes
// std::stoi throw, which fails the test.
std::string Unhex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

} // namespace

TEST(Digest, PublishedVectors) {
    // One million 'a' bytes, the long-message vector of FIPS 180.
    const std::string million(1000000, 'a');
    struct Case {
        const char* algorithm;
        std::string input;
        const char* hex;
    } cases[] = {
        {"md5", "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"md5", "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"md5", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"md5", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
        {"sha256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"sha256", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"sha256", million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"sha384", "abc",
         "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
        {"sha512", "abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454"
         "d4423643c"
         "e80e2a9ac94fa54ca49f"},
        {"sha512", "",
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b"
         "931bd4741"
         "7a81a538327af927da3e"},
    };
    // Each case is checked once through the one-shot function and, except for MD5, again through
    // the incremental hash object fed in pieces.
    for (auto& c : cases) {
        const std::string a = c.algorithm;
        std::string oneShot = a == "md5"      ? MD5Digest(c.input)
                              : a == "sha256" ? SHA256Digest(c.input)
                              : a == "sha384" ? SHA384Digest(c.input)
                                              : SHA512Digest(c.input);
        EXPECT_EQ(Hex(oneShot), c.hex) << a << " of " << c.input.size() << " bytes";
        // MD5 has no incremental object here, so only its one-shot digest is compared.
        if (a == "md5") continue;
        // The incremental objects, fed in uneven pieces.
        std::unique_ptr<TDCP_hash> h;
        if (a == "sha256") h = std::make_unique<TDCP_sha256>();
        if (a == "sha384") h = std::make_unique<TDCP_sha384>();
        if (a == "sha512") h = std::make_unique<TDCP_sha512>();
        h->Init();
        // The step and the piece length are both 1000 + i % 7, so the pieces join with no gap or
        // overlap. For the million-byte input that gives pieces of 1000, 1006 (1000 % 7 = 6) and
        // 1004 (2006 % 7 = 4) bytes, so block boundaries fall at many offsets. Inputs shorter than
        // 1000 bytes go in as one piece, and the empty input makes no Update call at all.
        for (std::size_t i = 0; i < c.input.size(); i += 1000 + i % 7) {
            std::string_view piece = std::string_view(c.input).substr(i, 1000 + i % 7);
            h->Update(piece.data(), piece.size());
        }
        EXPECT_EQ(Hex(h->FinalBytes()), c.hex) << a;
        // FinalBytes leaves the object uninitialised, so it needs Init again before any further
        // use.
        EXPECT_FALSE(h->Initialized());
    }
}

// MD5 pads each message to whole 64-byte blocks: lengths either side of the points where the
// length field no longer fits the last block. Expected values from Python's hashlib.
TEST(Digest, MD5AtPaddingBoundaries) {
    // Lengths 55 and 56 sit on either side of the one-block limit: 55 + 1 padding byte + 8 length
    // bytes is exactly 64, while 56 needs a second block. 119 and 120 are the same edge one block
    // later, and 63, 64, 65 and 128 cover whole and just-over-whole blocks.
    const struct {
        std::size_t length;
        const char* hex;
    } cases[] = {
        {55, "52c0e574e1198de5fe3f8f11440dcb1b"},  {56, "46c9907fc908ee68b1e7b8e71286a518"},
        {63, "a62f6d59e837867693f042f5b8f5a236"},  {64, "7160b8fb5e9e4023d549c3971fbaeead"},
        {65, "70bd662e7aefbda85a0f7244167b7897"},  {119, "e84905d4214f4d1ca56c2cdcc152b143"},
        {120, "e3eb5a6c8669ea01a8c185b8abc8a5dc"}, {128, "10b2da1a82f16d99a81a7203fe9f02cb"},
    };
    for (const auto& c : cases) {
        std::string input;
        // A fixed, non-repeating byte pattern, (i * 7 + 3) mod 256, so every length has its own
        // contents.
        for (std::size_t i = 0; i < c.length; ++i) input.push_back(static_cast<char>((i * 7 + 3) & 255));
        EXPECT_EQ(Hex(MD5Digest(input)), c.hex) << c.length << " bytes";
    }
}

TEST(Digest, UseWithoutInitRaises) {
    TDCP_sha512 h;
    char out[64];
    try {
        // Update before Init must throw EDCP_hash with exactly this message.
        h.Update("x", 1);
        FAIL() << "no exception";
    } catch (const EDCP_hash& e) {
        EXPECT_STREQ(e.what(), "Hash not initialized");
    }
    // Final before Init throws too, not just Update.
    EXPECT_THROW(h.Final(out), EDCP_hash);
    h.Init();
    h.Final(out);
    EXPECT_THROW(h.Final(out), EDCP_hash); // Final burns the state
    TDCP_sha256 s;
    s.Init();
    // Burn returns the object to the uninitialised state, as Final does.
    s.Burn();
    EXPECT_THROW(s.Update("x", 1), EDCP_hash);
}

TEST(Digest, MD5HexIsLowerCase) {
    EXPECT_EQ(MD5Hex(std::string("\x00\xAB\xff", 3)), "00abff");
}

TEST(AES, CBCPublishedVectors) {
    // NIST SP 800-38A F.2.1 and F.2.5.
    const std::string iv = Unhex("000102030405060708090a0b0c0d0e0f");
    // Four whole blocks, so raw CBC adds no padding and the ciphertext has the same 64-byte
    // length.
    const std::string plain = Unhex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    struct Case {
        const char* key;
        const char* cipher;
    } cases[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c",
         "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
         "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
        {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
         "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
    };
    // The 16-byte key is the AES-128 vector and the 32-byte key the AES-256 one. Decrypting the
    // published ciphertext must give back the plaintext exactly.
    for (auto& c : cases) {
        const std::string key = Unhex(c.key);
        EXPECT_EQ(Hex(AESEncryptCBC(key, iv, plain)), c.cipher);
        EXPECT_EQ(AESDecryptCBC(key, iv, Unhex(c.cipher)), plain);
    }
}

TEST(AES, RejectsBadLengths) {
    const std::string key(16, 'k'), iv(16, 'i');
    // Raw CBC does no padding: a plaintext that is not a whole number of blocks, a key that is not
    // a valid length, or an IV that is not 16 bytes each give an empty result.
    EXPECT_EQ(AESEncryptCBC(key, iv, std::string(15, 'x')), "");
    EXPECT_EQ(AESDecryptCBC(std::string(15, 'k'), iv, std::string(16, 'x')), "");
    EXPECT_EQ(AESDecryptCBC(key, std::string(8, 'i'), std::string(16, 'x')), "");
}

TEST(AES, PrefixedRoundTripAndPadding) {
    for (std::size_t keyLength : {16u, 32u}) {
        const std::string key(keyLength, '\x5a');
        for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 100u}) {
            const std::string plain(n, 'p');
            const std::string sealed = AESEncryptPrefixed(key, plain);
            // The output is a 16-byte IV followed by the padded ciphertext, and padding always
            // adds at least one byte. For example, n = 15 gives 16 + 16 = 32, n = 16 gives 16 + 32
            // = 48, and n = 100 gives 16 + 7 * 16 = 128.
            ASSERT_EQ(sealed.size(), 16 + (n / 16 + 1) * 16);
            EXPECT_EQ(AESDecryptPrefixed(key, sealed), plain);
        }
        // Fresh IVs: the same plaintext encrypts differently every time.
        EXPECT_NE(AESEncryptPrefixed(key, "same"), AESEncryptPrefixed(key, "same"));
    }
    const std::string key(16, '\x11'), iv(16, '\x22');
    // Builds a two-block sealed string whose last plaintext block is chosen by the caller. The 32
    // bytes are encrypted with raw CBC and the IV is prepended, so the padding check inside
    // AESDecryptPrefixed sees exactly last16.
    auto sealedWithLastBlock = [&](std::string last16) {
        return iv + AESEncryptCBC(key, iv, "0123456789abcdef" + last16);
    };
    struct Case {
        const char* name;
        std::string data;
        std::string plain;
    } cases[] = {
        {"full block of padding", sealedWithLastBlock(std::string(16, '\x10')), "0123456789abcdef"},
        {"three bytes", sealedWithLastBlock("abcdefghijklm\x03\x03\x03"), "0123456789abcdefabcdefghijklm"},
        {"inconsistent", sealedWithLastBlock("abcdefghijklm\x02\x03\x03"), ""},
        {"zero", sealedWithLastBlock(std::string(16, '\0')), ""},
        {"above 16", sealedWithLastBlock(std::string(16, '\x11')), ""},
        {"IV only", iv, ""},
        {"short", iv.substr(0, 10), ""},
        {"ragged", sealedWithLastBlock(std::string(16, '\x10')) + "x", ""},
    };
    // Padding of sixteen 0x10 bytes removes the whole final block. A zero pad byte, a pad byte
    // above 16 (0x11), pad bytes that disagree, input with no ciphertext after the IV, and input
    // whose length after the IV is not a multiple of 16 each decrypt to "".
    for (auto& c : cases) EXPECT_EQ(AESDecryptPrefixed(key, c.data), c.plain) << c.name;
}

TEST(RC4, PublishedVectors) {
    struct Case {
        std::string key;
        std::string plain;
        const char* cipher;
    } cases[] = {
        {"Key", "Plaintext", "bbf316e8d940af0ad3"},
        {"Wiki", "pedia", "1021bf0420"},
        {"Secret", "Attack at dawn", "4543cb48deea40ac797757fb1333"},
        // RFC 6229, 40-bit key, keystream offsets 0 and 16.
        {Unhex("0102030405"), std::string(32, '\0'),
         "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919"},
    };
    for (auto& c : cases) {
        // Comparing in hex keeps failure messages readable.
        EXPECT_EQ(Hex(RC4Crypt(c.key, c.plain)), c.cipher) << c.key;
        // RC4 is its own inverse, so applying the same function to the ciphertext must give the
        // plaintext back.
        EXPECT_EQ(RC4Crypt(c.key, Unhex(c.cipher)), c.plain) << c.key;
    }
    // An empty key leaves the data as it was instead of failing.
    EXPECT_EQ(RC4Crypt("", "as is"), "as is");
}

// Reads the 16 bytes as one big-endian number and takes it modulo 3.
TEST(Mod3, BigEndianNumberModuloThree) {
    EXPECT_EQ(Mod3OfBlock(std::string(16, '\0')), 0);
    EXPECT_EQ(Mod3OfBlock(std::string(15, '\0') + "\x01"), 1);
    // 256 = 255 + 1, and 255 is divisible by 3, so the result is 1.
    EXPECT_EQ(Mod3OfBlock(std::string(14, '\0') + "\x01\x00"), 1); // 256
    // 2^2 ≡ 1 mod 3, so 2^128 ≡ 1 and 2^128 − 1 ≡ 0.
    EXPECT_EQ(Mod3OfBlock(std::string(16, '\xff')), 0);            // 2^128 - 1
    EXPECT_EQ(Mod3OfBlock(std::string(15, '\0') + "\x05"), 2);
}
