/*
 * Plays both roles a restore list creator needs: the manager it reports to, and the delegate it
 * asks for the account, the paths and the proxy argument. When a list is announced its file is
 * read back at once and stored with its statistics; errors, refused names, starts and completions
 * are stored as they come. These records are written and copied out under one mutex, so a test can
 * poll while reports arrive on another thread. The public members are not covered by it and need
 * to be set up before the creator runs.
 */
#pragma once
#include "KavoraDaemon/Foundations/KVSupportFileManager.h"
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"
#include "KavoraDaemon/Logging/KavoraOperationErrorDataModel.h"
#include "KavoraDaemon/OperationInputs/KavoraOperationProcessesFilesCreatorProtocol.h"
#include "KavoraDaemon/OperationInputs/KavoraRestoreFilesCreatorDelegate.h"
#include "KavoraDaemon/Logging/KavoraUserData.h"

#include <QFile>
#include <QMutex>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

// The manager side of a restore list creator for tests: records every list
// (with its lines as written), file error, refused name and the completion.
class FakeRestoreManager : public KavoraOperationProcessesFilesCreatorProtocol, public KavoraRestoreFilesCreatorDelegate
{
public:
    struct List
    {
        quint64 index = 0;
        QStringList lines;
        quint64 filesConsidered = 0;
        quint64 bytesConsidered = 0;
    };

    // The operation folder must end with a slash, since list names are appended to it directly,
    // and the account must not be null. The body reads the name through user because account has
    // already been moved from.
    FakeRestoreManager(const QString &operationFolder, std::shared_ptr<KavoraUserData> account)
        : operation(std::make_shared<KavoraOperationDataModel>()), user(std::move(account)), folder(operationFolder)
    {
        operation->setOperationNameForTrace(QStringLiteral("OnlineRestore"));
        operation->setOperationType(2);
        operation->setOperationDetailedType(2);
        paths.setKavoraUserName(user->userName());
        paths.setProfileName(QStringLiteral("alice"));
    }

    std::shared_ptr<KavoraOperationDataModel> operation;
    std::shared_ptr<KavoraUserData> user;
    KVSupportFileManager paths;
    QString folder;
    QString proxy = QStringLiteral("--proxy=");
    std::function<void(const List &)> onList;

    // ---- KavoraOperationProcessesFilesCreatorProtocol
    std::shared_ptr<KavoraOperationDataModel> operationData() const override { return operation; }
    void didCreateFileWithIndex(quint64 index, const QVariantMap &statistics, const QString &name) override
    {
        List list;
        list.index = index;
        // With the folder /x/ a list named File with index 0 is read from /x/File_0. Reading it
        // here keeps its lines even if the file is replaced later.
        list.lines = readList(QStringLiteral("%1%2_%3").arg(folder, name).arg(index));
        list.filesConsidered = statistics.value(QStringLiteral("totalFilesConsidered")).toULongLong();
        list.bytesConsidered = statistics.value(QStringLiteral("totalFileSizeConsidered")).toULongLong();
        {
            // The lock ends with this block, before onList runs: the callback may call lists(),
            // which takes the same non-recursive mutex.
            QMutexLocker locker(&mLock);
            mLists << list;
        }
        if (onList)
            onList(list);
    }
    void didCompleteFileListCreationWithDetails(const QVariant &details) override
    {
        QMutexLocker locker(&mLock);
        mCompletions << details.toMap();
    }
    void didEncounterFileErrorFileListCreationWithDetails(const QVariant &details) override
    {
        QMutexLocker locker(&mLock);
        // A map without errorData, or with an unrelated type in it, is stored as a default-built
        // error.
        mFileErrors << details.toMap().value(QStringLiteral("errorData")).value<KavoraOperationErrorDataModel>();
    }
    void didStartEngineFileCreation() override
    {
        QMutexLocker locker(&mLock);
        ++mStarts;
    }
    void didFailToConsiderFile(const QString &path, const QString &reason) override
    {
        QMutexLocker locker(&mLock);
        mRefused << path + QStringLiteral(" | ") + reason;
    }

    // ---- KavoraRestoreFilesCreatorDelegate
    std::shared_ptr<KavoraUserData> userObject() const override { return user; }
    KVSupportFileManager &filePathManager() override { return paths; }
    QString proxyArgument() const override { return proxy; }

    // ---- what was recorded
    QList<List> lists() const
    {
        // A copy is returned, so the caller can walk it after the lock is gone.
        QMutexLocker locker(&mLock);
        return mLists;
    }
    QList<QVariantMap> completions() const
    {
        QMutexLocker locker(&mLock);
        return mCompletions;
    }
    QList<KavoraOperationErrorDataModel> fileErrors() const
    {
        QMutexLocker locker(&mLock);
        return mFileErrors;
    }
    QStringList refused() const
    {
        QMutexLocker locker(&mLock);
        return mRefused;
    }
    int starts() const
    {
        QMutexLocker locker(&mLock);
        return mStarts;
    }
    // Every restore line of every list (first lines and version lines left
    // out), in list order.
    QStringList listedPaths(bool olderAccount = false) const
    {
        QStringList result;
        for (const List &list : lists()) {
            QStringList lines = list.lines.mid(1);
            if (olderAccount && !lines.isEmpty())
                lines.removeLast();
            result << lines;
        }
        return result;
    }
    bool completed() const { return !completions().isEmpty(); }

private:
    static QStringList readList(const QString &path)
    {
        QFile file(path);
        // A file that cannot be opened gives no lines, while an empty one gives a single empty
        // line.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    }

    mutable QMutex mLock;
    QList<List> mLists;
    QList<QVariantMap> mCompletions;
    QList<KavoraOperationErrorDataModel> mFileErrors;
    QStringList mRefused;
    int mStarts = 0;
};
