/*
 * Keeps one file per user beside a master record and tells a process which of the two to read.
 * Readers and the writer get the name from partPath, while writeParts finds stale parts with a
 * regular expression of the same shape, so the two must change together.
 */
#include "Platform/PerUserRecord.h"

#include "Platform/NoFollowFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

namespace PerUserRecord {

namespace {

// "CurrentJobs.plist" -> ("CurrentJobs", ".plist"); a name without a dot
// keeps an empty suffix.
std::pair<QString, QString> splitName(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts no suffix: ".plist" stays whole, while "a.b.plist" splits into "a.b"
    // and ".plist".
    if (dot <= 0)
        return {name, QString()};
    return {name.left(dot), name.mid(dot)};
}

} // namespace

QString partPath(const QString &masterPath, uid_t uid)
{
    const QFileInfo master(masterPath);
    const auto [base, suffix] = splitName(master.fileName());
    return master.absolutePath() + QLatin1Char('/') + base + QLatin1Char('.') + QString::number(uid) + suffix;
}

QString readablePath(const QString &masterPath)
{
    // access() checks with the real uid, the same one that then names the part.
    if (::getuid() == 0 || ::access(QFile::encodeName(masterPath).constData(), R_OK) == 0)
        return masterPath;
    return partPath(masterPath, ::getuid());
}

bool writeParts(const QString &masterPath, const QHash<uid_t, QByteArray> &parts, bool synced)
{
    if (::geteuid() != 0)
        return true;
    const QFileInfo master(masterPath);
    const NoFollowFolder folder = NoFollowFolder::open(master.absolutePath());
    if (!folder.isValid())
        return false;
    // Each file call below stands left of &&, so it runs even after a failure, while an earlier
    // false is kept.
    bool done = true;
    for (auto part = parts.cbegin(); part != parts.cend(); ++part) {
        if (part.key() == 0)
            continue;
        const QString name = QFileInfo(partPath(masterPath, part.key())).fileName();
        // Her own, so her programs read it; her group has nothing of it.
        done = folder.replaceFile(name, part.value(), synced, 0600, part.key(), gid_t(-1)) && done;
    }
    const auto [base, suffix] = splitName(master.fileName());
    const QRegularExpression partName(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(base) + QStringLiteral("\\.([0-9]+)") + QRegularExpression::escape(suffix)));
    for (const QString &entry : QDir(master.absolutePath()).entryList(QDir::Files | QDir::System | QDir::Hidden)) {
        const QRegularExpressionMatch match = partName.match(entry);
        bool number = false;
        const uint uid = match.hasMatch() ? match.captured(1).toUInt(&number) : 0;
        // With only 1000 in parts, CurrentJobs.1001.plist is removed. A number too large for uint
        // fails the conversion and its file stays.
        if (number && !parts.contains(uid_t(uid)))
            done = folder.removeFile(entry) && done;
    }
    return done;
}

} // namespace PerUserRecord
