#pragma once
#include "Kavora/Restore/StovaSearchController.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

// The folders of an older account's restore set, expanded into their files
// one folder after another while the engines already restore what was
// found before. The account is searched by the daemon (every file below
// the folder, a page of hits at a time), so the searches go out through
// the page's road to it and come back through didReceiveOlderAccountPage.
// Each page's files are handed over at once; a folder that holds no file
// and one whose search failed are named at the end. Window's thread.
class KVRRestoreSetSearch : public QObject
{
    Q_OBJECT
public:
    KVRRestoreSetSearch(const QVariantMap &userDetails, kavora::app::StovaSearchController::DaemonRoad road,
                        QObject *parent = nullptr);

    // Folders by their path in the account ("/" first or not).
    void start(const QStringList &folders);
    void cancelSearch();
    bool isRunning() const { return mIndex < mFolders.size() && !mCancelled; }
    void didReceiveOlderAccountPage(const QVariantMap &answer);

    // A hit's name as the client's list takes it: its path in the account
    // without the leading "/"; empty for a folder's own entry and for a
    // name that could leave the restore folder (counted in unsafeCount).
    static QString listedName(const QVariantMap &hit);

signals:
    // The files of one page: their names for the lists and their bytes.
    void filesFound(const QStringList &names, quint64 bytes);
    // Every folder searched: those that held no file, those whose search
    // failed (with the reason), and the names passed over as unsafe.
    void searchFinished(const QStringList &emptyFolders, const QStringList &failures, int unsafeCount);

private:
    void searchFolder();
    void nextFolder();

    QVariantMap mUserDetails;
    kavora::app::StovaSearchController::DaemonRoad mRoad;
    QPointer<kavora::app::StovaSearchController> mSearch;
    QStringList mFolders;
    qsizetype mIndex = 0;
    bool mCancelled = false;
    // Files found in the folder searched now.
    qint64 mFolderFiles = 0;
    // Hits of the last page, folders included: a full page has a next.
    qint64 mPageHits = 0;
    QString mLastRefId;
    QStringList mEmptyFolders;
    QStringList mFailures;
    int mUnsafeCount = 0;
};
