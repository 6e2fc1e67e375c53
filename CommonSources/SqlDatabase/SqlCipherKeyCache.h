#pragma once
#include <QByteArray>

// The page keys of encrypted database files, derived once per process.
//
// The codec derives a file's page key from the passphrase and the salt the
// file's first 16 bytes hold, by 64,000 rounds of PBKDF2 with HMAC-SHA1:
// some 40 ms of processor time at every opening, which a writer that opens
// a file for each batch of rows pays again and again. Derived here once, the
// key is handed to later openings in the codec's ready form ("x'<hex>'"),
// which skips the rounds. Keys are kept by a digest of passphrase and salt;
// a process meets few files, and past a few hundred the cache starts over.
//
// Only the build with the codec has it. Thread-safe.
class SqlCipherKeyCache
{
public:
    static constexpr int kSaltBytes = 16;

    // The ready form of the key of a file with this salt; empty when the
    // passphrase is empty or in the ready form already, or the salt is not
    // kSaltBytes long.
    static QByteArray readyKey(const QByteArray &passphrase, const QByteArray &salt);
    // A ready key that did not open its file is not handed out again.
    static void forget(const QByteArray &passphrase, const QByteArray &salt);
    // Whether a key is in the codec's ready form.
    static bool isReady(const QByteArray &key) { return key.startsWith("x'"); }
};
