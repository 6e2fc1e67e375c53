#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>

class LocalBackupViewController;
class Volumes;

// The local backup's destination as the main controller keeps it while an
// account is signed in: the first destination chosen at sign-in, the
// volumes mounted and ejected afterwards, and the size flags the daemon's
// backup-set size calculation waits for when a mounted volume holds part
// of a set. The destination itself lives in the account's files the daemon
// reads ("DestinationDrivePath", "DestinationDrivePermissionCheck"), which
// the local backup page writes. Window's thread only.
class KVLocalDestination : public QObject
{
    Q_OBJECT
public:
    // send hands a message to the daemon, linked tells whether the
    // account's link to it is up; storageAccount: the account is the
    // storage service's (an older server's account decides its online
    // folder from its own root listing, and records no drive).
    KVLocalDestination(const QString &account, bool deduplicated, bool storageAccount, LocalBackupViewController *page,
                       std::function<void(const QVariantMap &)> send, std::function<bool()> linked, QObject *parent = nullptr);
    ~KVLocalDestination() override;

    // The attached volume the application runs from (a program kept on a
    // portable disk); "" when it runs from the computer's own disk.
    static QString getInstallationVolume();
    // At sign-in: a recorded destination stays (shown as ejected while its
    // volume is away); without one, the installation volume, else the
    // first attached volume the user may write, becomes the destination.
    // The computer's own disk never does: the daemon backs up only to a
    // disk of its own.
    void chooseDestinationAtSignIn();
    // The destination the local backups go to ("" for none), mounted or not.
    QString currentDestinationDrive() const;
    // The page's word that the destination may have changed (the user chose
    // one, or a volume that is not the destination went away): a mounted
    // destination the user chose is recorded; the page's menu keeps one that
    // is away, marked. A drive that comes is offered, never taken by itself.
    void destinationDriveDidChange(const QVariantMap &details);
    // A mounted volume holding a path of the online or the local backup set
    // has the daemon measure that set again.
    void VolumeDidMount(const QString &volume);
    void CheckForBackupSetInVolume(const QString &volume);

    // Whether the volume can take the account's local backups (an attached
    // disk the user may write).
    static bool canHoldBackups(const QString &volume);

    // The multiple-computer file, root's, names the drive of each account's
    // local backups beside its computer folder: the daemon records a
    // storage-service account's at sign-in and at each choice of the user. Its answer
    // ("ComputerName" of the action "LocalBackupPath") is only traced when
    // it refused.
    void recordLocalBackupPath(const QString &destination);
    static bool isLocalBackupPathAnswer(const QVariantMap &answer);
    void didRecordLocalBackupPath(const QVariantMap &answer) const;
    // The account's link to the daemon came up (again): the destination is
    // recorded once more. Until then, and from its loss to its return,
    // nothing is recorded: the link made at sign-in is not up yet when the
    // destination is chosen, and what waited in a link that was down would
    // go twice with the record at its return.
    void linkConnected();

signals:
    void destinationChosen(const QString &volume);

private:
    void writeSizeFlag(const char *key) const;

    QString mAccount;
    bool mDeduplicated;
    bool mStorageAccount;
    QPointer<LocalBackupViewController> mPage;
    std::function<void(const QVariantMap &)> mSend;
    std::function<bool()> mLinked;
    Volumes *mVolumes;
};
