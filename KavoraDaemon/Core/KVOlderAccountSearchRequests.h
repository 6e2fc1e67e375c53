#pragma once
#include "KavoraDaemon/OperationInputs/KavoraSearchControllerDelegateProtocol.h"
#include "CommonSources/Utility/ShellPattern.h"

#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

#include <sys/types.h>

class KavoraRestoreSearchController;
class KavoraUserData;
class QTcpSocket;

// The search page of an account of the older type ("OlderAccountSearch"):
// one page of the files and folders whose names match a key, below a folder of the
// connection's own account. The account's password stays in the daemon:
// the listing runs as a restore's does, through the daemon's tunnel as the
// daemon's SSL choice says, with the rsync-style client run as the
// profile's user and the password in that child's environment only. The
// key never goes to the server: the folder is listed whole and the names
// are matched here.
//
// Request data: "Root" (a folder of the account, "/" for all of it),
// "SearchKey" (a name part, or a pattern with "*" and "?"), "RowId" (the
// hits to pass over: a page starts after the last hit of the one before)
// and "SearchId" (echoed, so the page can drop answers of a search it left).
// Answer data: those four as asked, "Status" ("Success" or "Failed"),
// "Reason" on failure, and on success "Hits": at most kPageLimit maps with
// "FileName" (from the top of the account, leading "/"; a folder's with a
// trailing "/"), "FileSize" ("-" for a folder), "FileModificationDate",
// "FileType" ("F" or "D") and "RefId" (the hit's number from 1), and
// "More" (true when hits follow). A folder hit is restored whole: the
// page's restore lists the files below it.
//
// One search a user (KVPeerSearchHolds): a new one of hers, on any of her
// connections, or the end of the connection that asked, stops the one
// before. Main thread only (the client's runner reports there).
class KVOlderAccountSearchRequests : public KavoraSearchControllerDelegateProtocol
{
public:
    static constexpr int kPageLimit = 1000;
    inline static const QString kMessageName = QStringLiteral("OlderAccountSearch");

    // Starts the search the request names for the connection's binding,
    // or answers its refusal at once.
    static void start(QTcpSocket *socket, const std::optional<uid_t> &peer, const QString &account, const QString &profile,
                      const QVariantMap &request);

    // Why a folder named by a peer may not be listed (empty when it may):
    // a relative path, a ".." part or a control character.
    static QString folderRefusal(const QString &folder);
    // Whether the name of a listed file (its last part) matches the key.
    static bool nameMatches(const QString &path, const QString &key);
    static bool nameMatches(const QString &path, const std::optional<ShellPattern> &key);

    ~KVOlderAccountSearchRequests() override;

    void searchDidReceiveData(const QVariantList &records, KavoraRestoreSearchController *search) override;
    void searchDidFinishSuccessfully(KavoraRestoreSearchController *search) override;
    void searchDidFailWithError(const QString &error, KavoraRestoreSearchController *search) override;
    void searchDidCancel(KavoraRestoreSearchController *search) override;
    std::shared_ptr<KavoraOperationDataModel> searchOperationData() const override { return mOperation; }

private:
    KVOlderAccountSearchRequests(QTcpSocket *socket, const QVariantMap &request);
    QString begin(const QString &account, const QString &profile);
    void stop();
    void finish(const QString &reason);

    QPointer<QTcpSocket> mSocket;
    QVariantMap mRequest;
    QString mFolder;
    QString mKey;
    // The key as a pattern, built once for the whole listing.
    std::optional<ShellPattern> mKeyPattern;
    qint64 mSkip = 0;
    qint64 mMatched = 0;
    bool mMore = false;
    bool mStopped = false;
    QVariantList mHits;
    std::shared_ptr<KavoraOperationDataModel> mOperation;
    std::shared_ptr<KavoraUserData> mUser;
    KavoraRestoreSearchController *mSearch = nullptr;
};
