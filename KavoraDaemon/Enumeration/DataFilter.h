#pragma once
#include "KavoraDaemon/Enumeration/FolderPath.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <optional>
#include <vector>

// Decides for one changed path whether the change concerns the watched data.
// Up to six lists, each absent until set with a non-empty list: folders to
// watch, file types to include, file types to exclude, folders to exclude,
// patterns for the last path component and patterns for the whole path.
// A change passes only when some list spoke for it and none dropped it: a
// filter with no list at all drops everything.
//
// Names compare exactly (Linux file names are case-sensitive); patterns are
// regular expressions that ignore case unless built upper-cased, or unless
// they turn case back on themselves with "(?-i)".
class DataFilter
{
public:
    // Each setter replaces its list; an empty list removes it.
    void SetFolderWatchList(const QStringList &folders) { mFolderWatchList.SetFolders(folders); }
    void SetExcludeAbsPathList(const QStringList &folders) { mExcludeAbsPathList.SetFolders(folders); }
    // File types with or without their leading ".": "txt" and ".txt" are one.
    void SetIncludeFileTypes(const QStringList &types) { mFileWatchList = typeSet(types); }
    void SetExcludeFiles(const QStringList &types) { mExcludeFiles = typeSet(types); }
    void SetExcludeFileNamePattern(const QStringList &patterns) { mFileNamePatternEx = ExcludePathBasic(patterns, false); }
    void SetExcludeFolderPattern(const QStringList &patterns) { mFolderPatternEx = ExcludePathBasic(patterns, false); }

    // One matcher per pattern, in order. upperCase: the pattern is upper-cased
    // and compared with case; otherwise it is used as given, ignoring case.
    // A pattern that is no valid expression is left out (and matches nothing).
    static std::vector<QRegularExpression> ExcludePathBasic(const QStringList &patterns, bool upperCase);

    // 1 keeps the change, -1 drops it; the kind of change plays no part.
    int FileChangeEvent(const FileRef &file, int operation);
    // Whether an exclusion list (folders, types, name or path patterns)
    // drops the path, whatever the watch and include lists say.
    bool isExcluded(const FileRef &file) const;

    // The names continuous backup leaves out of its changes: hidden items
    // (all of them, or only editors' lock files and folder metadata when
    // hidden items are backed up), sandbox save files, folder icons and
    // search indexes. Both its watcher and its collecting controller take
    // the rule from here.
    void SetContinuousBackupExclusions(bool excludeHidden);

private:
    static std::optional<QSet<QByteArray>> typeSet(const QStringList &types);
    static QByteArray fileType(const FileRef &file);
    static bool anyMatches(const std::vector<QRegularExpression> &patterns, const QString &text);
    // 0 when an exclusion list drops the path, 1 when one passed it, -1
    // when there is no exclusion list.
    int exclusionState(const FileRef &file) const;

    FolderPath mFolderWatchList;
    std::optional<QSet<QByteArray>> mFileWatchList;
    std::optional<QSet<QByteArray>> mExcludeFiles;
    // Mutable only for the search start it remembers between questions.
    mutable FolderPath mExcludeAbsPathList;
    std::vector<QRegularExpression> mFileNamePatternEx;
    std::vector<QRegularExpression> mFolderPatternEx;
};
