#pragma once
#include <QByteArray>
#include <QString>

struct sqlite3;

// The page keys of the encrypted files this process opens. SQLCipher
// derives a file's key from the passphrase and the file's salt (its first
// 16 bytes) with tens of thousands of hash rounds at every open, and the
// daemon opens the same files over and over. Here the key of a passphrase
// and a salt is derived once, the way SQLCipher 3 derives it, and handed
// over as raw key data with that salt: SQLCipher then reads and writes
// exactly the pages the passphrase gives, so every other program still
// opens the files with the passphrase. A new file gets its salt here, from
// the same random source, so that its key is known from the start.
//
// The keys stay in this process's memory only and are wiped when dropped.
// A raw key given by a caller, or a library that derives otherwise, gets
// the caller's key through unchanged.
class SqlCipherKeys
{
public:
    // Key data for sqlite3_key or ATTACH ... KEY; its bytes are wiped when it goes.
    class KeyData
    {
    public:
        explicit KeyData(QByteArray bytes) : mBytes(std::move(bytes)) {}
        ~KeyData();
        KeyData(const KeyData &) = delete;
        KeyData &operator=(const KeyData &) = delete;
        const QByteArray &bytes() const { return mBytes; }

    private:
        QByteArray mBytes;
    };

    // For the main file of db, opened and not keyed yet.
    static KeyData forConnection(sqlite3 *db, const QByteArray &passphrase);
    // For the file at path, about to be attached to db; an empty passphrase
    // gives empty key data (the file is not encrypted).
    static KeyData forAttachedFile(sqlite3 *db, const QString &path, const QByteArray &passphrase);
    // How many keys this process has derived from a passphrase.
    static quint64 derivations();
};
