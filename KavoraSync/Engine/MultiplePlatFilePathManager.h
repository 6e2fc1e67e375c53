#pragma once
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>

// Names that end in a blank cannot be held by the other platforms that share
// the account. The checker keeps such files (and files inside such folders)
// out of the upload queue, collects them, and its rename pass gives them
// names without the trailing blanks (" (White Space Conflict)", then a
// number, when the plain name is taken), after which they sync like any
// new file. Any thread may check; the rename pass runs on the cycle's.
class MultiplePlatFilePathManager
{
public:
    explicit MultiplePlatFilePathManager(const QString &syncRoot);

    // True when the file may be synced; else the file, or the folders on its
    // path whose names end in a blank, wait for the rename pass.
    bool checkPathCompatiblityOfFile(const QString &path);
    bool checkForPathCompatiblityOfFolder(const QString &path);
    // True when a folder on the path ends in a blank (collected, deepest first).
    bool checkRecursivelyForFolder(const QString &path);
    // True when no name on the path (below the sync root) ends in a blank;
    // collects nothing.
    bool isCompatible(const QString &path) const;
    static QString trimWhiteSpaceSuffix(const QString &text);
    // The names waiting for the rename pass (full paths): a file or a folder
    // whose name ends in a blank. One gone from the folder waits no more.
    void addToWhiteSpaceRelatedFiles(const QString &path, bool isFolder);
    void RemoveFromWhiteSpaceRelatedFiles(const QString &path);
    QSet<QString> WhiteSpaceRelatedFiles() const;
    // The name tried at attempt k: the trimmed name, then with
    // " (White Space Conflict)" and " (White Space Conflict <k-1>)" (before
    // the extension of a file).
    static QString target(const QString &path, int attempt, bool isFolder);

    struct Renamed
    {
        QString from;
        QString to;
    };
    // The rename pass. A file written in the last moments (a copy going on)
    // waits for a later pass, as does all that could not be renamed.
    QList<Renamed> timerMethod();

private:
    // Renames without replacing anything; empty when no name was free.
    static QString moveAside(const QString &path, bool isFolder);

    const QString mSyncRoot;
    mutable QMutex mFolderLock;
    QSet<QString> foldersToChangeForMPC;
    mutable QMutex mFileLock;
    QSet<QString> filesToChangeForMPC;
};
