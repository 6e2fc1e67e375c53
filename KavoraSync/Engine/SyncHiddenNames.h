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
//
// The list comes from the other computers too: it is read without following
// a link at its name (a folder reached through her own link is hers), only
// when it is a regular file of at most kMaxListBytes, without waiting on a
// pipe, and outside the lock, so a list that cannot be read hides nothing
// and no thread's question waits on another's read.
class SyncHiddenNames
{
public:
    // One pass of the cycle: what was read before it goes at its start, and
    // what was read during it at its end.
    class Pass
    {
    public:
        explicit Pass(SyncHiddenNames &names);
        ~Pass();
        Pass(const Pass &) = delete;
        Pass &operator=(const Pass &) = delete;

    private:
        SyncHiddenNames &mNames;
    };

    // The folder's ".hidden" lists the name (a line of it, exactly).
    bool hides(const QString &folder, const QString &name) const;
    // The folder's list is read again at its next question.
    void forgetFolder(const QString &folder);
    void forgetAll();
    // How many folders' lists are kept now.
    int keptFolders() const;

    static constexpr const char *kListName = ".hidden";
    // Past this many folders the kept lists go and are read again as asked:
    // a tree of very many folders keeps memory bounded.
    static constexpr int kMaxFolders = 4096;
    // A longer list is refused: it hides nothing.
    static constexpr qint64 kMaxListBytes = 64 * 1024;

    // The names of the folder's list; none when it cannot be read.
    static QSet<QString> readList(const QString &folder);

private:
    static bool readPlainList(const QString &folder, QByteArray *bytes);
    // A cache: the questions are const, and fill it.
    mutable QMutex mLock;
    mutable QHash<QString, QSet<QString>> mLists;
    // Counts the forgettings: a list read while one came is answered from
    // but not kept, since it may be of the file before the edit.
    mutable quint64 mForgets = 0;
};
