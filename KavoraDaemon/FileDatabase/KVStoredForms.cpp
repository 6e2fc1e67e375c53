/*
 * Turns paths and dates into the texts that database rows hold and back again, and runs statements
 * over long value lists. The general path functions clean their argument with standardPath and
 * hand it to the OfStandard variants, which take the text as it is: a trailing slash would give
 * them an empty name. quotedParentFolder and quotedName give the names under which a file row is
 * looked up, and fullPath joins such a pair again. execForList and queryForList share one chunking
 * loop.
 */
#include "KavoraDaemon/FileDatabase/KVStoredForms.h"

#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/KVProfileAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>
#include <cerrno>

namespace KVStoredForms {

namespace {

const QString kRecordDateFormat = QStringLiteral("MM-dd-yyyy HH:mm:ss");

const QStringList kSupportedImageExtensions = {
    QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("bmp"), QStringLiteral("dib"),
    QStringLiteral("rle"), QStringLiteral("gif"), QStringLiteral("png"), QStringLiteral("jpeg"),
    QStringLiteral("jpg"), QStringLiteral("jpe"), QStringLiteral("jfif"), QStringLiteral("jp2"),
    QStringLiteral("psd"), QStringLiteral("tga")};

} // namespace

QString backupSetName(const QString &profileName)
{
    return QStringLiteral("Default Backupset_") + profileName;
}

namespace {

// True when cleaning would give the path back unchanged: no empty, "." or
// ".." component and no trailing slash ("/" itself is standard). A walk's
// paths are nearly all such, and cleaning builds a new string each time.
bool isStandard(QStringView path)
{
    if (path == u"/")
        return true;
    qsizetype start = 0;
    // The loop runs one step past the last character so that the final component is tested too.
    // "/a/" has an empty component at 0, "a" at 1 and an empty one at 3: the first comes from the
    // leading slash and passes, the last from the trailing slash and fails.
    for (qsizetype end = 0; end <= path.size(); ++end) {
        if (end < path.size() && path[end] != u'/')
            continue;
        const QStringView component = path.mid(start, end - start);
        if ((component.isEmpty() && start > 0) || component == u"." || component == u"..")
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

QString standardPath(const QString &path)
{
    return path.isEmpty() || isStandard(path) ? path : QDir::cleanPath(path);
}

// The view points into the caller's string, which must outlive it and stay unchanged.
QStringView lastComponentViewOfStandard(const QString &standard)
{
    if (standard == QLatin1String("/"))
        return standard;
    // Without a slash lastIndexOf gives -1, so the view starts at 0 and covers the whole text.
    return QStringView(standard).mid(standard.lastIndexOf(QLatin1Char('/')) + 1);
}

QStringView parentViewOfStandard(const QString &standard)
{
    const qsizetype slash = standard.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringView();
    // A slash at 0 is kept because it is the root itself: "/a" gives "/", while "/a/b" has its
    // last slash at 2 and gives "/a".
    return QStringView(standard).left(slash == 0 ? 1 : slash);
}

// Quotes inside the text are copied unchanged, so it's becomes 'it's'. This is the stored form and
// not an SQL literal: it has to be bound as a value.
QString quoted(QStringView text)
{
    QString result(text.size() + 2, Qt::Uninitialized);
    QChar *out = result.data();
    *out++ = QLatin1Char('\'');
    out = std::copy(text.begin(), text.end(), out);
    *out = QLatin1Char('\'');
    return result;
}

QString lastComponentOfStandard(const QString &standard)
{
    if (standard == QLatin1String("/"))
        return standard;
    return lastComponentViewOfStandard(standard).toString();
}

QString parentOfStandard(const QString &standard)
{
    const QStringView parent = parentViewOfStandard(standard);
    if (parent.isNull())
        return QString();
    return parent == u"/" ? QStringLiteral("/") : parent.toString();
}

QString quotedNameOfStandard(const QString &standard)
{
    return quoted(lastComponentViewOfStandard(standard));
}

QString lastComponent(const QString &path)
{
    return lastComponentOfStandard(standardPath(path));
}

QString parentPath(const QString &path)
{
    return parentOfStandard(standardPath(path));
}

QString quotedName(const QString &path)
{
    return quotedNameOfStandard(standardPath(path));
}

QString quotedFolder(const QString &folderPath)
{
    const QString clean = standardPath(folderPath);
    // The root already ends in a slash and would become '//' below. An empty folder, the parent of
    // a bare name such as "b.txt", also comes out as '/'.
    if (clean == QLatin1String("/"))
        return QStringLiteral("'/'");
    return QLatin1Char('\'') + clean + QLatin1String("/'");
}

QString quotedParentFolder(const QString &filePath)
{
    return quotedFolder(parentPath(filePath));
}

QString unquoted(const QString &stored)
{
    return stored.size() < 2 ? QString() : stored.mid(1, stored.size() - 2);
}

QString fullPath(const QString &storedFolder, const QString &storedName)
{
    // No separator is added, because the stored folder keeps its trailing slash: '/home/ann/' and
    // 'a.txt' give /home/ann/a.txt.
    return unquoted(storedFolder) + unquoted(storedName);
}

QString likePrefix(const QString &storedPrefix, const QString &wildcardTail)
{
    // The prefix alone is escaped: a "_" in a folder name matches itself, while one in the tail
    // stays a wildcard.
    return SqlDatabase::escapeLike(storedPrefix) + wildcardTail;
}

QDateTime parseRecordDate(const QString &text)
{
    // The text names no zone, so Qt reads it as local time; a text in another form gives an
    // invalid date.
    return QDateTime::fromString(text, kRecordDateFormat);
}

QString recordDateText(const QDateTime &date)
{
    return date.toLocalTime().toString(kRecordDateFormat);
}

namespace {

// The stored text of a moment in UTC.
QString utcFolderDateText(qint64 secondsSinceEpoch)
{
    // Being per thread, the kept text needs no lock.
    thread_local SecondText last;
    return last.of(secondsSinceEpoch, [](qint64 seconds) {
        return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
               + QLatin1String(" +0000");
    });
}

} // namespace

// Straight from stat in UTC: no detour through local time, which would
// read the zone file again for every folder.
FolderAttributes folderAttributes(const QString &folderPath)
{
    FolderAttributes attributes;
    struct stat info;
    // The daemon reads the user's folders as root: a link she put in a
    // folder's place is described as itself, never as what it points at.
    if (!folderPath.isEmpty() && ::lstat(QFile::encodeName(folderPath).constData(), &info) == 0) {
        attributes.dateText = utcFolderDateText(qint64(info.st_mtim.tv_sec));
        attributes.size = qint64(info.st_size);
    } else {
        // An empty path or a failed lstat ends here, and size keeps its initial 1024.
        attributes.dateText = utcFolderDateText(QDateTime::currentSecsSinceEpoch());
    }
    return attributes;
}

namespace {

// False only when the name plainly has no image extension: none at all, or a
// plain ASCII one that is not in the list. Anything else gets the full check.
bool mayHaveImageExtension(QStringView filePath)
{
    const qsizetype dot = filePath.lastIndexOf(QLatin1Char('.'));
    // A slash after the last dot means that the dot belongs to a folder: "/a.d/file" has no
    // extension.
    if (dot < 0 || filePath.indexOf(QLatin1Char('/'), dot) >= 0)
        return false;
    const QStringView extension = filePath.mid(dot + 1);
    const bool ascii = std::all_of(extension.begin(), extension.end(), [](QChar c) { return c.unicode() < 0x80; });
    return !ascii || std::any_of(kSupportedImageExtensions.cbegin(), kSupportedImageExtensions.cend(),
                                 [&](const QString &known) { return extension.compare(known, Qt::CaseInsensitive) == 0; });
}

} // namespace

QString thumbFlag(QStringView filePath)
{
    // A plain no from the first test spares the string copy and the full check.
    const bool image = mayHaveImageExtension(filePath)
                       && TRUtility::isSupportedImageFile(filePath.toString(), kSupportedImageExtensions);
    return image ? QStringLiteral("1") : QStringLiteral("0");
}

QString placeholders(qsizetype count)
{
    QStringList marks;
    marks.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        marks.append(QStringLiteral("?"));
    return marks.join(QLatin1Char(','));
}

namespace {

// Counts the list's values alone; those of before and after are bound on top of it in each
// statement.
constexpr qsizetype kListChunk = 400;

// Runs sql once per chunk, with before and after bound anew around each: 900 values make
// statements of 400, 400 and 100. They are separate statements, so unless the caller holds a
// transaction, a failed chunk does not undo the others.
template <class Run>
bool forEachChunk(const QString &sql, const QVariantList &before, const QVariantList &list,
                  const QVariantList &after, Run run)
{
    bool allDone = true;
    for (qsizetype start = 0; start < list.size(); start += kListChunk) {
        const QVariantList chunk = list.mid(start, kListChunk);
        const QVariantList values = before + chunk + after;
        // The call stands left of && so that later chunks still run after one has failed.
        allDone = run(sql.arg(placeholders(chunk.size())), values) && allDone;
    }
    return allDone;
}

} // namespace

bool execForList(SqlDatabase &db, const QString &sql, const QVariantList &before, const QVariantList &list,
                 const QVariantList &after)
{
    return forEachChunk(sql, before, list, after,
                        [&](const QString &text, const QVariantList &values) { return db.exec(text, values); });
}

// Each chunk is a query of its own: an ORDER BY or LIMIT in sql holds within one chunk, and a
// value listed in two chunks brings its rows twice.
QList<QVariantList> queryForList(SqlDatabase &db, const QString &sql, const QVariantList &before,
                                 const QVariantList &list, const QVariantList &after)
{
    QList<QVariantList> rows;
    forEachChunk(sql, before, list, after, [&](const QString &text, const QVariantList &values) {
        rows += db.query(text, values);
        return db.lastErrorKind() == SqlDatabase::ErrorKind::None;
    });
    return rows;
}

QString describeValues(const QVariantList &values)
{
    QStringList texts;
    for (const QVariant &value : values)
        texts.append(value.isValid() ? value.toString() : QStringLiteral("(null)"));
    return QLatin1Char('(') + texts.join(QLatin1String(", ")) + QLatin1Char(')');
}

QStringList cleanupThumbnailNames(const QString &filePath)
{
    static const QStringList videos = {QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("m4v"), QStringLiteral("avi"),
                                       QStringLiteral("mkv"), QStringLiteral("wmv"), QStringLiteral("mpg"), QStringLiteral("mpeg"),
                                       QStringLiteral("3gp"), QStringLiteral("webm")};
    const bool image = thumbFlag(filePath) == QLatin1String("1");
    // The image check serves for videos too, as it is given the extensions to accept.
    const bool video = TRUtility::isSupportedImageFile(filePath, videos);
    if (!image && !video)
        return {};
    QStringList names{filePath + QStringLiteral("_THINT"), filePath + QStringLiteral("_THSML"), filePath + QStringLiteral("_THTIN")};
    if (video)
        names << filePath + QStringLiteral("_THVID");
    return names;
}

bool isGoneFromDisk(const QString &filePath, const KVProfileAccess &access)
{
    const KVProfileAccess::Scope scope(access);
    // The scope has to be active before lstat and last until errno is read. When it cannot be
    // entered the answer is false, so a file that could not be looked at is not taken for gone.
    if (!scope.isActive())
        return false;
    struct stat info;
    // A link whose target is missing still counts as present, since lstat looks at the link
    // itself.
    if (::lstat(QFile::encodeName(filePath).constData(), &info) == 0)
        return false;
    // ENOTDIR means that something on the way is no longer a folder, so the file cannot be there.
    // Other errors, such as EACCES, leave the question open and count as not gone.
    return errno == ENOENT || errno == ENOTDIR;
}

QString pathBelowComputerFolder(const QString &listedPath, const QString &computerFolder)
{
    const QString path = listedPath.startsWith(QLatin1Char('/')) ? listedPath : QLatin1Char('/') + listedPath;
    QStringView computer(computerFolder);
    // "/Mac/" is treated as "/Mac"; the size test keeps "/" from being cut to nothing.
    while (computer.size() > 1 && computer.endsWith(QLatin1Char('/')))
        computer.chop(1);
    // The prefix must end where the path ends or at a slash. With "/Mac", the listed "mac/a" has
    // become "/mac/a" and gives "/a".
    if (computer.isEmpty() || computer == QLatin1String("/") || !path.startsWith(computer, Qt::CaseInsensitive)
        || (path.size() > computer.size() && path.at(computer.size()) != QLatin1Char('/')))
        return path;
    return path.mid(computer.size());
}

} // namespace KVStoredForms
