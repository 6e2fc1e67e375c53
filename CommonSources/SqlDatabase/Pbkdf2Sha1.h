#pragma once

#include <cstddef>

// PBKDF2 with HMAC-SHA1, the key derivation of SQLCipher 3 files. OpenSSL's
// general form spends about half a microsecond a round copying and freeing
// digest contexts: a file's 64,000 rounds, twice for a 32-byte key, took
// 60-75 ms of processor time at each file's first opening in a process,
// a quarter of what the end-to-end tests' daemons spent. This one hashes
// the key's pads once and each round as two single blocks: the same bytes
// in about 13 ms.
namespace Pbkdf2Sha1 {

// False only when the hash could not be computed.
bool derive(const char *passphrase, std::size_t passphraseBytes, const unsigned char *salt, std::size_t saltBytes,
            int rounds, unsigned char *key, std::size_t keyBytes);

} // namespace Pbkdf2Sha1
