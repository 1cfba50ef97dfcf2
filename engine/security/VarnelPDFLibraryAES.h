// The ciphers of the standard security handler: AES in CBC mode (over OpenSSL's
// libcrypto) and RC4 (our own: OpenSSL 3 keeps RC4 in its legacy provider and refuses
// the short keys PDF uses).
//
// Keys: AES takes 16, 24 or 32 bytes (AES-128/192/256); any other length, or data that
// is not a whole number of 16-byte blocks, gives an empty result. RC4 takes 1 to 256
// key bytes; an empty key returns the data unchanged. Every call keeps its own state.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// RC4 keystream XOR data; the same call encrypts and decrypts.
std::string RC4Crypt(std::string_view key, std::string_view data);

// CBC without padding; iv is 16 bytes.
std::string AESEncryptCBC(std::string_view key, std::string_view iv, std::string_view data);
std::string AESDecryptCBC(std::string_view key, std::string_view iv, std::string_view data);

// bytes = 16-byte IV + ciphertext -> plaintext without its PKCS#7 padding; empty when
// the length or the padding is not valid.
std::string AESDecryptPrefixed(std::string_view key, std::string_view bytes);
// plaintext -> fresh random IV (cryptographic source) + ciphertext with PKCS#7 padding.
std::string AESEncryptPrefixed(std::string_view key, std::string_view plaintext);

// The 16 bytes read as one big-endian 128-bit number, modulo 3 (0, 1 or 2).
int Mod3OfBlock(std::string_view block16);

} // namespace corvane
