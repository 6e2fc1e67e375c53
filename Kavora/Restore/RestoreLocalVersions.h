#pragma once
#include <QObject>
#include <QString>
#include <QVariantMap>

class RemoteViewController;
class VersionViewController;

// The versions of a file of the local backup the restore page shows (a
// drive or a Wi-Fi device), in the page's version panel, whose listing
// controller asks the daemon, which reads them from the backup's database. The backup keeps one copy of each file, and the versions it
// lists are that copy's: restoring the chosen one is that file's own
// restore from the backup. Window's thread.
class RestoreLocalVersions : public QObject
{
    Q_OBJECT
public:
    RestoreLocalVersions(RemoteViewController *page, VersionViewController *panel);

    // Asks the daemon for the versions of the tree's file (its item path)
    // and shows the panel waiting for them. A backup whose volume is gone
    // is said so, and nothing is asked.
    void showVersionHistory(const QString &itemPath);
    // The daemon's answer: the panel's rows when it is the waiting one's.
    bool didReceiveVersionsAnswer(const QVariantMap &answer);
    // Whether the panel shows a local backup's versions (its Restore is
    // then restoreChosenVersion's).
    bool isShowingLocalVersions() const { return !mFilePath.isEmpty(); }
    // Restores the chosen version into the page's destination; the refusal
    // shown, or empty once the daemon was asked.
    QString restoreChosenVersion();
    void clear() { mFilePath.clear(); }

    static bool isVolumeGone(const QString &volume);

private:
    RemoteViewController *mPage;
    VersionViewController *mPanel;
    // The file whose versions the panel shows ("/" and its item path).
    QString mFilePath;
};
