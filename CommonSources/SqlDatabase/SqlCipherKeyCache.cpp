#include "SqlCipherKeyCache.h"

#include <QCryptographicHash>
#include <QHash>
#include <QMutex>

#include <openssl/evp.h>

namespace {

// The codec's own derivation of a page key (its defaults, which nothing here
// changes).
constexpr int kRounds = 64000;
constexpr int kKeyBytes = 32;
constexpr qsizetype kKeptKeys = 256;

QMutex gLock;
QHash<QByteArray, QByteArray> gKeys;

QByteArray entryOf(const QByteArray &passphrase, const QByteArray &salt)
{
    QCryptographicHash digest(QCryptographicHash::Sha256);
    digest.addData(salt);
    digest.addData(passphrase);
    return digest.result();
}

QByteArray derive(const QByteArray &passphrase, const QByteArray &salt)
{
    unsigned char key[kKeyBytes];
    if (PKCS5_PBKDF2_HMAC_SHA1(passphrase.constData(), int(passphrase.size()),
                               reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()), kRounds,
                               kKeyBytes, key)
        != 1)
        return {};
    const QByteArray ready = "x'" + QByteArray(reinterpret_cast<const char *>(key), kKeyBytes).toHex() + '\'';
    OPENSSL_cleanse(key, sizeof key);
    return ready;
}

} // namespace

QByteArray SqlCipherKeyCache::readyKey(const QByteArray &passphrase, const QByteArray &salt)
{
    if (passphrase.isEmpty() || isReady(passphrase) || salt.size() != kSaltBytes)
        return {};
    const QByteArray entry = entryOf(passphrase, salt);
    {
        QMutexLocker locker(&gLock);
        const auto kept = gKeys.constFind(entry);
        if (kept != gKeys.constEnd())
            return *kept;
    }
    // Derived outside the lock: the rounds take a while, and two threads
    // that derive the same key at once both find the same answer.
    const QByteArray ready = derive(passphrase, salt);
    if (ready.isEmpty())
        return {};
    QMutexLocker locker(&gLock);
    if (gKeys.size() >= kKeptKeys)
        gKeys.clear();
    gKeys.insert(entry, ready);
    return ready;
}

void SqlCipherKeyCache::forget(const QByteArray &passphrase, const QByteArray &salt)
{
    const QByteArray entry = entryOf(passphrase, salt);
    QMutexLocker locker(&gLock);
    gKeys.remove(entry);
}
