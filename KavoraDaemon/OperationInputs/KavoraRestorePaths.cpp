#include "KavoraDaemon/OperationInputs/KavoraRestorePaths.h"

#include "CommonSources/Utility/KVCollectionExtensions.h"
#include "CommonSources/Utility/KVServerNames.h"
#include "CommonSources/Utility/KVVersionNames.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

const QString KavoraRestorePaths::kFullPathMarker = QStringLiteral("$$$$$$$$$$$$$$###############");

namespace {

// rsync keeps, of a listed path, only what follows this mark.
const QString kKeptPartMark = QStringLiteral("/./");

QString withoutLeadingSlash(const QString &path)
{
    return path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
}

// Whether QDir::cleanPath would give the path back as it is: no empty
// component but a leading one, no "." or ".." component, no slash at the
// end but the root's.
bool isClean(QStringView path)
{
    const qsizetype size = path.size();
    if (size > 1 && path.endsWith(u'/'))
        return false;
    qsizetype start = 0;
    for (qsizetype at = 0; at <= size; ++at) {
        if (at < size && path[at] != u'/')
            continue;
        const qsizetype length = at - start;
        if ((length == 0 && at != 0 && at != size) || (length == 1 && path[start] == u'.')
            || (length == 2 && path[start] == u'.' && path[start + 1] == u'.'))
            return false;
        start = at + 1;
    }
    return true;
}

} // namespace

QString KavoraRestorePaths::cleanPath(const QString &path)
{
    return isClean(path) ? path : QDir::cleanPath(path);
}

QString KavoraRestorePaths::olderAccountOriginalPath(const QString &serverPath)
{
    // The path below the snapshot, cleaned so that no empty or "." part
    // stands where the computer's folder is, without that folder.
    return KVCollectionExtensions::removeFirstPathComponent(QDir::cleanPath(TRUtility::parentFolderAndFilePath(serverPath).value(1)));
}

QString KavoraRestorePaths::inOriginalPlaceLine(const QString &line, const QString &folder)
{
    const QString original = olderAccountOriginalPath(line);
    const QString base = QDir::cleanPath(folder);
    const QString prefix = base == QLatin1String("/") ? base : base + QLatin1Char('/');
    if (original.size() <= prefix.size() || !original.startsWith(prefix) || !line.endsWith(original))
        return line;
    const qsizetype at = line.size() - original.size() + prefix.size() - 1;
    return line.left(at) + kKeptPartMark + line.mid(at + 1);
}

QString KavoraRestorePaths::keptPart(const QString &line)
{
    const qsizetype mark = line.indexOf(kKeptPartMark);
    return mark < 0 ? line : line.mid(mark + kKeptPartMark.size());
}

QString KavoraRestorePaths::versionedName(const QString &name, qint64 version)
{
    return KVVersionNames::versionedName(name, version);
}

QString KavoraRestorePaths::versionedName(const QString &name, const QString &version)
{
    bool isNumber = false;
    const QString digits = version.trimmed();
    const qint64 value = digits.toLongLong(&isNumber);
    // toLongLong takes a sign: a version is digits alone.
    if (!isNumber || value < 0 || digits.startsWith(QLatin1Char('+')))
        return QString();
    return versionedName(name, value);
}

QString KavoraRestorePaths::refusalReason(const QString &name)
{
    if (name.contains(QLatin1Char('\n')) || name.contains(QLatin1Char('\r')))
        return QStringLiteral("The name holds a line break, which a restore list cannot carry.");
    // No file's name holds one: a listing that decodes to it ("&#0;") names
    // nothing backed up, and every path made of it ends at it ("docs/..").
    if (name.contains(QChar(u'\0')))
        return QStringLiteral("The name holds a NUL character, which no file name can hold.");
    if (KVServerNames::hasClimbingComponent(name))
        return QStringLiteral("The name holds a \"..\" component and would lead out of the restore destination.");
    return QString();
}

QString KavoraRestorePaths::refusalReasonBelowFolder(const QString &name, const QString &folder)
{
    if (const QString reason = KVVersionNames::belowFolderRefusal(name, folder); !reason.isEmpty())
        return reason;
    return refusalReason(name);
}

QString KavoraRestorePaths::comparableName(const QString &name)
{
    static const QRegularExpression versionSuffix(QStringLiteral("_TRVER\\d{3,}$"));
    QString text = name.trimmed();
    const bool wrapped = text.size() >= 2
                         && ((text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']')))
                             || (text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"'))));
    if (wrapped)
        text = text.mid(1, text.size() - 2);
    // Asked twice for every restored file: the expression only runs on
    // names that can carry a version.
    if (text.contains(QLatin1String("_TRVER")))
        text.remove(versionSuffix);
    text = keptPart(text);
    return withoutLeadingSlash(cleanPath(QLatin1Char('/') + text));
}

QString KavoraRestorePaths::describeFileGroup(const QVariantMap &group)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(group)).toJson(QJsonDocument::Compact));
}

QString KavoraRestorePaths::targetOfLine(const QString &line, const QString &restoreLocation, Placement placement)
{
    const bool onlyTheName = placement == Placement::NameOnly;
    const QString kept = cleanPath(placement == Placement::AfterMark ? keptPart(line) : line);
    if (kept.isEmpty() || kept == QLatin1String(".") || kept == QLatin1String("/") || !refusalReason(kept).isEmpty())
        return {};
    const QString part = onlyTheName ? QFileInfo(comparableName(line)).fileName() : kept;
    if (part.isEmpty() || part.startsWith(QLatin1String("../")))
        return {};
    return cleanPath(restoreLocation + QLatin1Char('/') + part);
}
