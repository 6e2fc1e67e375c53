#include "CommonSources/SqlDatabase/Pbkdf2Sha1.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/sha.h>

// The one-block transform is what the rounds need; OpenSSL 3 keeps it among
// its older calls. (Pushed and popped: in a batch of files compiled as one,
// a file-wide setting would reach the next file.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

constexpr std::size_t kBlock = SHA_CBLOCK;
constexpr std::size_t kDigest = SHA_DIGEST_LENGTH;

// A block that holds a 20-byte digest after 64 bytes of pad, with SHA-1's
// padding: the input of each round's inner and outer hash.
struct RoundBlock
{
    unsigned char bytes[kBlock] = {};
    RoundBlock()
    {
        bytes[kDigest] = 0x80;
        const std::uint64_t bits = (kBlock + kDigest) * 8;
        for (int i = 0; i < 8; ++i)
            bytes[kBlock - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    }
};

void digestOf(const SHA_CTX &state, unsigned char *out)
{
    const SHA_LONG words[5] = {state.h0, state.h1, state.h2, state.h3, state.h4};
    for (int i = 0; i < 5; ++i) {
        out[4 * i] = static_cast<unsigned char>(words[i] >> 24);
        out[4 * i + 1] = static_cast<unsigned char>(words[i] >> 16);
        out[4 * i + 2] = static_cast<unsigned char>(words[i] >> 8);
        out[4 * i + 3] = static_cast<unsigned char>(words[i]);
    }
}

// The states after the key's inner and outer pad.
bool padStates(const char *passphrase, std::size_t bytes, SHA_CTX &inner, SHA_CTX &outer)
{
    unsigned char key[kBlock] = {};
    if (bytes > kBlock)
        SHA1(reinterpret_cast<const unsigned char *>(passphrase), bytes, key);
    else if (bytes > 0)
        std::memcpy(key, passphrase, bytes);
    unsigned char pad[kBlock];
    bool ok = true;
    for (const auto &[state, mask] : {std::pair<SHA_CTX *, unsigned char>{&inner, 0x36}, {&outer, 0x5c}}) {
        for (std::size_t i = 0; i < kBlock; ++i)
            pad[i] = key[i] ^ mask;
        ok = ok && SHA1_Init(state) == 1 && SHA1_Update(state, pad, kBlock) == 1;
    }
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(pad, sizeof pad);
    return ok;
}

// One output block of the key: T = U1 ^ U2 ^ ... with U1 = HMAC(salt || n).
bool outputBlock(const SHA_CTX &inner, const SHA_CTX &outer, const unsigned char *salt, std::size_t saltBytes,
                 std::uint32_t number, int rounds, unsigned char *t)
{
    const unsigned char count[4] = {static_cast<unsigned char>(number >> 24), static_cast<unsigned char>(number >> 16),
                                    static_cast<unsigned char>(number >> 8), static_cast<unsigned char>(number)};
    RoundBlock innerBlock;
    RoundBlock outerBlock;
    SHA_CTX state = inner;
    if (SHA1_Update(&state, salt, saltBytes) != 1 || SHA1_Update(&state, count, 4) != 1
        || SHA1_Final(outerBlock.bytes, &state) != 1)
        return false;
    state = outer;
    if (SHA1_Update(&state, outerBlock.bytes, kDigest) != 1 || SHA1_Final(innerBlock.bytes, &state) != 1)
        return false;
    std::memcpy(t, innerBlock.bytes, kDigest);
    for (int round = 1; round < rounds; ++round) {
        state = inner;
        SHA1_Transform(&state, innerBlock.bytes);
        digestOf(state, outerBlock.bytes);
        state = outer;
        SHA1_Transform(&state, outerBlock.bytes);
        digestOf(state, innerBlock.bytes);
        for (std::size_t i = 0; i < kDigest; ++i)
            t[i] ^= innerBlock.bytes[i];
    }
    OPENSSL_cleanse(&state, sizeof state);
    OPENSSL_cleanse(innerBlock.bytes, kBlock);
    OPENSSL_cleanse(outerBlock.bytes, kBlock);
    return true;
}

} // namespace

bool Pbkdf2Sha1::derive(const char *passphrase, std::size_t passphraseBytes, const unsigned char *salt,
                        std::size_t saltBytes, int rounds, unsigned char *key, std::size_t keyBytes)
{
    if (rounds < 1)
        return false;
    SHA_CTX inner;
    SHA_CTX outer;
    bool ok = padStates(passphrase, passphraseBytes, inner, outer);
    unsigned char t[kDigest];
    for (std::uint32_t number = 1; ok && keyBytes > 0; ++number) {
        ok = outputBlock(inner, outer, salt, saltBytes, number, rounds, t);
        const std::size_t taken = std::min(keyBytes, kDigest);
        std::memcpy(key, t, taken);
        key += taken;
        keyBytes -= taken;
    }
    OPENSSL_cleanse(t, sizeof t);
    OPENSSL_cleanse(&inner, sizeof inner);
    OPENSSL_cleanse(&outer, sizeof outer);
    return ok;
}

#pragma GCC diagnostic pop
