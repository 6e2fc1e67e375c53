#pragma once
#include <QString>
#include <QStringList>

#include <atomic>

// Copies the user's Desktop, Documents and Pictures folders into the sync
// folder ("Desktop", "Documents", "Photos"), folder by folder on the
// caller's thread; other folders of the list are passed over. A folder
// whose destination is already there is not copied (the copy never writes
// over the sync folder's files); an item that fails does not stop the
// copy. Links are copied as links, never followed. canelCopy, from any
// thread, ends the copy before its next item.
class AsyncCopyController
{
public:
    void setKavoraSyncRootPath(const QString &path) { mKavoraSyncRootPath = path; }
    void CopyDefaultBackupsetToSyncFolder(const QStringList &folders);
    void canelCopy() { mCancelCopy = true; }
    bool shouldCopyItem() const { return !mCancelCopy; }
    // The sync folder's name for a default folder; empty for any other.
    static QString destinationName(const QString &folder);

private:
    // Empty on success, else the first error (the copy goes on past it).
    QString copyFolder(const QString &source, const QString &destination);

    QStringList mDefaultBackupSet;
    QString mKavoraSyncRootPath;
    std::atomic<bool> mCancelCopy{false};
};
