// Cost of a password check per revision and cipher throughput on stream-sized data.
#include "security/VarnelPDFLibraryAES.h"
#include "security/VarnelPDFLibraryDigest.h"
#include "security/VarnelPDFLibraryEncrypt.h"

#include <benchmark/benchmark.h>

using namespace corvane;

namespace {

// Made by: qpdf --encrypt u o 256 -- in.pdf out.pdf (first /ID element below).
const char* kR6 =
    "<< /CF << /StdCF << /AuthEvent /DocOpen /CFM /AESV3 /Length 32 >> >> /Filter /Standard /Length 256 "
    "/O <4011b602ba174909a96fa3124a9ca865020972090fc255e1078e2b1f4985ceb96a2d91e889bc77051420717061403300> "
    "/OE <713e6f4a7f7b3f85ce12fc46576d5ef18615c4d94b0d01ebc5068e0db56f0185> /P -4 "
    "/Perms <e7715550080c6e448db159c0945f0c51> /R 6 /StmF /StdCF /StrF /StdCF "
    "/U <82b3a337633b5fdc7f357393694524da9a292b742a3ce040687c9392b3c93a169b72a58aab14fce6a467d6a6a373e4c5> "
    "/UE <ebece64b45b3fd48ce03c3eb8ca6ad23b3fff62aef3358d120c8f0a02f2c09c4> /V 5 >>";
// Made by: qpdf --allow-weak-crypto --encrypt u o 128 --use-aes=n -- in.pdf out.pdf
const char* kR3 = "<< /Filter /Standard /Length 128 "
                  "/O <2a2f0a1990192c60114730bdcd39f37828a53c89a340dd473c85299dc5258e1c> /P -4 /R 3 "
                  "/U <f0aa52f91565f70a51f1909adbc52eac0122456a91bae5134273a6db134c87c4> /V 2 >>";

// Reads the text two characters at a time as base-16 byte values, so "0a1f" gives the bytes 10 and
// 31. Because the loop needs i + 1 < size, an odd final digit is dropped, and an empty view gives
// an empty string.
std::string Unhex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// The dictionary is parsed once, before timing starts. encrypt points into pool, which lives for
// the whole function, so each iteration times only handler set-up and the password check.
void Authenticate(benchmark::State& state, const char* dict, const char16_t* password) {
    TPDFStructure pool;
    TPDFObject* encrypt = pool.ParseObject(dict);
    const std::string id = Unhex("c7e320b226c43f0fd083f1ea877e8631");
    for (auto _ : state) {
        // A new handler is made each round, so every iteration pays for SetUp and Authenticate
        // from scratch instead of reusing a key from an earlier round.
        TPDFSecurityHandler h;
        h.SetUp(encrypt, id, 5);
        // A refused password marks the run as failed rather than reporting the time of a failing
        // check.
        if (!h.Authenticate(password).Granted()) state.SkipWithError("password refused");
        // Using the file key keeps the key derivation from being optimised away.
        benchmark::DoNotOptimize(h.FileKey());
    }
}

// The user password that the R6 dictionary was made with.
void BM_AuthenticateR6User(benchmark::State& state) {
    Authenticate(state, kR6, u"u");
}
// The same R6 dictionary, opened with the owner password instead.
void BM_AuthenticateR6Owner(benchmark::State& state) {
    Authenticate(state, kR6, u"o");
}
// The R3 dictionary opened with its owner password, timed in microseconds rather than
// milliseconds.
void BM_AuthenticateR3Owner(benchmark::State& state) {
    Authenticate(state, kR3, u"o");
}

// The data is sealed once, outside the timed loop, so only decryption is measured; the plaintext
// is range(0) bytes.
void BM_AESDecryptPrefixed(benchmark::State& state) {
    const std::string key(32, 'k');
    const std::string sealed =
        AESEncryptPrefixed(key, std::string(static_cast<std::size_t>(state.range(0)), 'x'));
    for (auto _ : state) benchmark::DoNotOptimize(AESDecryptPrefixed(key, sealed));
    // Throughput counts plaintext bytes per iteration: 500 iterations at 1 << 20 give 524288000
    // bytes.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_RC4(benchmark::State& state) {
    const std::string data(static_cast<std::size_t>(state.range(0)), 'x');
    // Uses a fixed 16-character key with range(0) bytes of data per call.
    for (auto _ : state) benchmark::DoNotOptimize(RC4Crypt("0123456789abcdef", data));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// A single fixed 25-byte input with no bytes-processed figure, so only the time per digest is
// reported.
void BM_MD5ObjectKey(benchmark::State& state) {
    const std::string input(25, 'k');
    for (auto _ : state) benchmark::DoNotOptimize(MD5Digest(input));
}

} // namespace

BENCHMARK(BM_AuthenticateR6User)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AuthenticateR6Owner)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AuthenticateR3Owner)->Unit(benchmark::kMicrosecond);
// Runs at 1024 and 1048576 bytes, a small input and a large one.
BENCHMARK(BM_AESDecryptPrefixed)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(BM_RC4)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(BM_MD5ObjectKey);
