#pragma once
#include "KavoraDaemon/OperationInputs/KavoraSearchControllerDelegateProtocol.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class KavoraOperationDataModel;
class KavoraRestoreSearchController;
class KavoraUserData;

// The folders of a classic restore set, expanded into the files they hold
// by the restore search the daemon's restores share (the tool's search
// mode, or the rsync-style client's listing for an older account, run as
// the profile's user), one folder after the other. The files
// found come back as paths in the account; the first failure ends the
// whole expansion with the search's error text.
//
// Lives on the main thread, where the search reports.
class StovaRestoreFolderSearch : public KavoraSearchControllerDelegateProtocol
{
public:
    // Files found, handed on as each part of a search's output is read, so
    // that their lists are written while the searches go on.
    using Found = std::function<void(const QStringList &files)>;
    // The bytes of all files found as the searches listed them, or the error.
    using Done = std::function<void(quint64 bytes, const QString &error)>;

    StovaRestoreFolderSearch(const KavoraUserData &user, const QString &account, const QString &profile,
                             const QString &tool);
    ~StovaRestoreFolderSearch() override;

    // An older account's folders are listed by the rsync-style client, in
    // this computer's folder of the account ("" for its root, else "/" and
    // the folder's name); the files keep their paths without it.
    void setOlderAccount(const QString &accountFolder);
    // folders: paths in the account, each with a leading "/".
    void start(const QStringList &folders, Found found, Done done);
    void cancel();
    bool isRunning() const { return mSearch != nullptr; }
    // The folders whose search found no file, in the order searched.
    QStringList emptyFolders() const { return mEmptyFolders; }
    // What a failed search said, as the tool wrote it.
    QString failureText() const { return mFailureText; }

    void searchDidReceiveData(const QVariantList &records, KavoraRestoreSearchController *search) override;
    void searchDidFinishSuccessfully(KavoraRestoreSearchController *search) override;
    void searchDidFailWithError(const QString &error, KavoraRestoreSearchController *search) override;
    void searchDidCancel(KavoraRestoreSearchController *search) override;
    std::shared_ptr<KavoraOperationDataModel> searchOperationData() const override { return mOperation; }

private:
    void searchNext();
    void end(const QString &error);

    std::shared_ptr<KavoraUserData> mUser;
    std::shared_ptr<KavoraOperationDataModel> mOperation;
    QString mAccount;
    QString mProfile;
    QString mTool;
    bool mOlderAccount = false;
    QString mAccountFolder;
    QStringList mFolders;
    QString mFolder;
    // Files found so far, and before the current folder's search.
    qsizetype mFileCount = 0;
    qsizetype mFilesBefore = 0;
    QStringList mEmptyFolders;
    QString mFailureText;
    quint64 mBytes = 0;
    Found mFound;
    Done mDone;
    KavoraRestoreSearchController *mSearch = nullptr;
};
