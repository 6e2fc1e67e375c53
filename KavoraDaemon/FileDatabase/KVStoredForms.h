#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>

class SqlDatabase;

// How the file database stores names, paths and dates: a file's NAME is its
// last path component in single quotes ('a.txt'), a folder's NAME its path in
// single quotes with a trailing slash ('/home/ann/Docs/'), the root '/'.
// Names are compared exactly: Linux file names are case-sensitive.
class KVProfileAccess;

namespace KVStoredForms {

// "Default Backupset_" followed by the profile name.
QString backupSetName(const QString &profileName);
// The standardised path: "." and ".." resolved, no trailing slash ("/" stays).
QString standardPath(const QString &path);
// Last component of a path ("/a/b.txt" -> "b.txt").
QString lastComponent(const QString &path);
// The folder of a path ("/a/b" -> "/a", "/a" -> "/", "/" -> "/").
QString parentPath(const QString &path);
// The same three for a path already in standard form: writers that handle
// thousands of paths clean each one once.
QString lastComponentOfStandard(const QString &standard);
QString parentOfStandard(const QString &standard);
QString quotedNameOfStandard(const QString &standard);
// The same parts as views into the standard path, for writers that only
// look them up or quote them (null for the folder of a path without "/").
QStringView lastComponentViewOfStandard(const QString &standard);
QStringView parentViewOfStandard(const QString &standard);
// "'<text>'", built in one allocation.
QString quoted(QStringView text);

// "'b.txt'" of the last component.
QString quotedName(const QString &path);
// "'/'" for "/", else "'<folder>/'".
QString quotedFolder(const QString &folderPath);
// The stored folder NAME of the folder that holds the file.
QString quotedParentFolder(const QString &filePath);
// A stored text without its first and last character (its quotes).
QString unquoted(const QString &stored);
// The full path of a row: stored folder NAME and stored file NAME, unquoted and joined.
QString fullPath(const QString &storedFolder, const QString &storedName);

// LIKE pattern (used with ESCAPE '\') that matches every stored text that
// begins with the prefix and goes on with the given wildcard tail ("%" or "_%").
QString likePrefix(const QString &storedPrefix, const QString &wildcardTail = QStringLiteral("%"));

// Modification-date texts of file rows and change records: "MM-dd-yyyy HH:mm:ss", local time.
QDateTime parseRecordDate(const QString &text);
QString recordDateText(const QDateTime &date);

// The text of one second, kept for the next call: files and folders walked
// together mostly share their second, and formatting is the costly part.
// Keep one per thread and per form of text.
class SecondText
{
public:
    template <typename Format>
    const QString &of(qint64 secondsSinceEpoch, Format format)
    {
        if (mText.isNull() || secondsSinceEpoch != mSeconds) {
            mText = format(secondsSinceEpoch);
            mSeconds = secondsSinceEpoch;
        }
        return mText;
    }

private:
    qint64 mSeconds = 0;
    QString mText;
};

// A folder's date and size as its row stores them: the modification date in
// the default text form ("2024-01-31 10:00:00 +0000", now when the folder is
// missing) and its size (1024 when the file system gives none).
struct FolderAttributes {
    QString dateText;
    qint64 size = 1024;
};
FolderAttributes folderAttributes(const QString &folderPath);

// "1" when the file's extension names a supported image, else "0" (THUMB).
QString thumbFlag(QStringView filePath);

// The thumbnail names an archive cleanup deletes with a gone image or
// video; none for other files.
QStringList cleanupThumbnailNames(const QString &filePath);

// Whether a file is gone from the disk, looked at with the profile's rights:
// only "not found" is gone, and what only root can see is neither present nor
// gone in the lists the profile's user reads.
bool isGoneFromDisk(const QString &filePath, const KVProfileAccess &access);

// The local path a listed path names below the computer's folder. The
// path gets a leading "/" first; then the computer's folder ("/Mac"; "/" or
// empty for none) is cut from its start, without regard to letter case, but
// only as a whole component, so that "/Mac" leaves "/MacBook/a" as it is.
// The computer's folder itself gives an empty text.
QString pathBelowComputerFolder(const QString &listedPath, const QString &computerFolder);

// "?,?,?" with n places.
QString placeholders(qsizetype count);

// Statements over a list of values (checksums, folder ids): the text holds
// "%1" where the list's places go; the list is bound in chunks that stay
// below SQLite's limit of bound values, with the other values before and
// after it. execForList is true when every chunk succeeded; an empty list
// runs nothing and succeeds. queryForList gives the rows of every chunk.
bool execForList(SqlDatabase &db, const QString &sql, const QVariantList &before, const QVariantList &list,
                 const QVariantList &after = {});
QList<QVariantList> queryForList(SqlDatabase &db, const QString &sql, const QVariantList &before,
                                 const QVariantList &list, const QVariantList &after = {});
// Text form of a statement's values for log lines.
QString describeValues(const QVariantList &values);

} // namespace KVStoredForms
