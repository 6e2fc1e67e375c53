#pragma once
#include <QObject>
#include <QPair>
#include <QStringList>
#include <QVariantMap>

// The archive cleanup's list of an account of the older type: the files
// the account holds below the backup set's entries, listed folder by
// folder through the web host's listing script, and those of them no
// longer on this computer. One listing runs at a time; the answer comes
// back on the caller's thread.
class RSyncCleanupListing : public QObject
{
    Q_OBJECT
public:
    // computerFolder: the account's folder of this computer ("/<name>"),
    // in front of every local path on the account.
    RSyncCleanupListing(const QVariantMap &userDetails, const QString &computerFolder, QObject *parent = nullptr);

    // Lists below the entries (local paths of files or folders).
    void start(const QStringList &entries);

    // Whether a local path is gone: only a missing item counts, not one
    // that cannot be read.
    static bool isGoneLocally(const QString &localPath);

signals:
    // considered: the files the account holds below the entries; gone:
    // the local paths of those no longer here; error: why the listing
    // stopped (empty when it did not).
    void finished(qint64 considered, const QStringList &gone, const QString &error);

private:
    void listNext();
    void take(const QString &folder, const QString &onlyName, const QVariantList &entries);

    QVariantMap mUserDetails;
    QString mComputerFolder;
    // Folders to list (item paths), each with the one name wanted in it
    // (empty: all of them).
    QList<QPair<QString, QString>> mPending;
    qint64 mConsidered = 0;
    QStringList mGone;
};
