// Message digests: MD5 (our own) and the SHA-2 family (over OpenSSL's libcrypto).
//
// The one-shot functions are what the security handler and the document call. The
// TDCP_hash objects are the incremental form: Init, any number of Update calls, Final.
// Every call and every object keeps its own state, so all of it is safe from any thread.
#pragma once

#include "objects/VarnelPDFLibraryExtra.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace corvane {

std::string MD5Digest(std::string_view data);    // 16 bytes
std::string MD5Hex(std::string_view digest);     // lower-case hexadecimal of the bytes given
std::string SHA256Digest(std::string_view data); // 32 bytes
std::string SHA384Digest(std::string_view data); // 48 bytes
std::string SHA512Digest(std::string_view data); // 64 bytes

// Update or Final on an object without Init: "Hash not initialized".
class EDCP_hash : public EPDFError {
public:
    using EPDFError::EPDFError;
};

struct TDCPDigestContext; // the library's running state

class TDCP_hash {
public:
    TDCP_hash();
    virtual ~TDCP_hash();
    TDCP_hash(const TDCP_hash&) = delete;
    TDCP_hash& operator=(const TDCP_hash&) = delete;

    // Loads the algorithm's initial values.
    virtual void Init() = 0;
    // Writes DigestSize() bytes to digest, then burns the state.
    virtual void Final(void* digest) = 0;
    // Clears all state; the object is uninitialised afterwards.
    virtual void Burn() = 0;
    virtual void Update(const void* data, std::size_t length) = 0;

    virtual std::size_t DigestSize() const = 0;
    bool Initialized() const { return FInitialized; }
    // Final into a byte string.
    std::string FinalBytes();

protected:
    void StartWith(const char* algorithm);
    void FeedState(const void* data, std::size_t length);
    void FinishState(void* digest);
    void ClearState();

private:
    std::unique_ptr<TDCPDigestContext> FContext;
    bool FInitialized = false;
};

class TDCP_sha256 final : public TDCP_hash {
public:
    void Init() override;
    void Final(void* digest) override;
    void Burn() override;
    void Update(const void* data, std::size_t length) override;
    std::size_t DigestSize() const override { return 32; }
};

// Shared by SHA-384 and SHA-512: the same compression function and block size.
class TDCP_sha512base : public TDCP_hash {
public:
    void Burn() override;
    void Update(const void* data, std::size_t length) override;
};

class TDCP_sha384 final : public TDCP_sha512base {
public:
    void Init() override;
    void Final(void* digest) override;
    std::size_t DigestSize() const override { return 48; }
};

class TDCP_sha512 final : public TDCP_sha512base {
public:
    void Init() override;
    void Final(void* digest) override;
    std::size_t DigestSize() const override { return 64; }
};

} // namespace corvane
