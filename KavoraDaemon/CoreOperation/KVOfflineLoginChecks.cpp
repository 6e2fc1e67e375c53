/*
 * Writes small digest files for an account and later compares them as plain text. Both create
 * methods go through writePair and differ only in the suffixes they hand it, so a reference file
 * and its current counterpart are made by the same steps. validateCheckSums computes no digest: it
 * reads what is stored, so its answer is only as fresh as the last createTempCheckSums.
 * contradictsLastSignIn builds on it and adds the case of an account that has no reference yet.
 */
#include "KavoraDaemon/CoreOperation/KVOfflineLoginChecks.h"

#include "Platform/AtomicFile.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kReferenceKey = QStringLiteral(".chk");
const QString kCurrentKey = QStringLiteral("TEMP.chk");
const QString kReferenceName = QStringLiteral(".chk");
const QString kCurrentName = QStringLiteral("temp.chk");

// A missing file reads as nothing, which never equals a digest.
QByteArray contentOf(const QString &path, bool *exists)
{
    QFile file(path);
    *exists = file.open(QIODevice::ReadOnly);
    return *exists ? file.readAll() : QByteArray();
}

bool samePair(const QString &reference, const QString &current)
{
    bool referenceExists = false;
    bool currentExists = false;
    const QByteArray first = contentOf(reference, &referenceExists);
    const QByteArray second = contentOf(current, &currentExists);
    // Two missing files would both read as empty and compare equal, so existence is tested apart
    // from content. Two files that exist and are both empty do match.
    return referenceExists && currentExists && first == second;
}

} // namespace

QString KVOfflineLoginChecks::keyListPath(const QString &user)
{
    return QDir::cleanPath(TRLocalizedPath(QStringLiteral("EncKeyPath"), {user})) + QStringLiteral("ENCL");
}

QString KVOfflineLoginChecks::accountFolder(const QString &user)
{
    return QDir::cleanPath(TRLocalizedPath(QStringLiteral("RootUserFolder"), {user}));
}

QString KVOfflineLoginChecks::md5HashOfString(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

bool KVOfflineLoginChecks::writePair(const QString &user, const QString &keySuffix, const QString &nameSuffix)
{
    if (!TRUtility::isSafeFileName(user))
        return false;
    const QString keyList = keyListPath(user);
    if (!QDir().mkpath(QFileInfo(keyList).path()))
        return false;
    // Both writes are tried before the results are combined, so a failure of the first does not
    // keep the second file from being refreshed.
    const bool key = AtomicFile::write(keyList + keySuffix, TRUtility::md5HashOfFilePath(keyList).toUtf8());
    const bool name = AtomicFile::write(accountFolder(user) + QLatin1Char('/') + user + nameSuffix,
                                        md5HashOfString(user).toUtf8());
    return key && name;
}

bool KVOfflineLoginChecks::createCheckSums(const QString &user)
{
    return writePair(user, kReferenceKey, kReferenceName);
}

bool KVOfflineLoginChecks::createTempCheckSums(const QString &user)
{
    return writePair(user, kCurrentKey, kCurrentName);
}

bool KVOfflineLoginChecks::validateCheckSums(const QString &user)
{
    if (!TRUtility::isSafeFileName(user))
        return false;
    const QString keyList = keyListPath(user);
    const QString named = accountFolder(user) + QLatin1Char('/') + user;
    return samePair(keyList + kReferenceKey, keyList + kCurrentKey)
           && samePair(named + kReferenceName, named + kCurrentName);
}

bool KVOfflineLoginChecks::contradictsLastSignIn(const QString &user)
{
    // An unsafe name is refused with true here, while the other methods refuse with false: true is
    // the answer that counts against the account.
    if (!TRUtility::isSafeFileName(user))
        return true;
    // Either reference file alone counts as a sign-in. If the other one is gone, validateCheckSums
    // fails and the result is a contradiction, not "never signed in".
    const bool signedIn = QFileInfo::exists(keyListPath(user) + kReferenceKey)
                          || QFileInfo::exists(accountFolder(user) + QLatin1Char('/') + user + kReferenceName);
    return signedIn && !validateCheckSums(user);
}
