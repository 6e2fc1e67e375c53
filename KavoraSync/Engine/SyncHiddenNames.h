#pragma once
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QString>

// The names each folder's ".hidden" file lists, read once and kept while
// nothing says the file changed. Every file of a folder asks the same
// question several times a pass (its created and closed notices, the walk,
// the upload set's filter), and each asking opened and read the list again.
//
// What is kept goes at once for the folder whose ".hidden" a notice names,
// for everything on a rename, a deletion or lost notices (a folder moved or
// made again may bring another list under the same path), and at each
// pass's start and end, so an edit the notices missed holds from the next
// pass on. Any thread.
class SyncHiddenNames
{
public:
    // The folder's ".hidden" lists the name (a line of it, exactly).
    bool hides(const QString &folder, const QString &name);
    // The folder's list is read again at its next question.
    void forgetFolder(const QString &folder);
    void forgetAll();
    // How many folders' lists are kept now.
    int keptFolders() const;

    static constexpr const char *kListName = ".hidden";
    // Past this many folders the kept lists go and are read again as asked:
    // a tree of very many folders keeps memory bounded.
    static constexpr int kMaxFolders = 4096;

    // The names of the list at the path; none when it cannot be read.
    static QSet<QString> readList(const QString &listPath);

private:
    mutable QMutex mLock;
    QHash<QString, QSet<QString>> mLists;
};
