#pragma once
#include <QObject>
#include <QPointer>

#include <functional>

class BackupPageHost;
class DedupBackupContainerView;
class QWidget;

// The backup tab for every account type: it hosts the online backup page
// or the local backup page (a drive, a Wi-Fi or a Ferrow device) and offers
// the choice between them. It backs nothing up itself. Made once at start;
// the shell hands it the pages after each sign-in. Which choice is shown
// lives in the two radio buttons until the next switch.
class DedupBackupContainerViewController : public QObject
{
    Q_OBJECT
public:
    enum BackupType { Online = 0, Local = 1 };

    explicit DedupBackupContainerViewController(BackupPageHost *delegate, QObject *parent = nullptr);

    DedupBackupContainerView *view() const { return mView; }

    // The pages' views and whether each page's backup runs; a page given
    // again replaces the one before.
    void setBackupViewController(QWidget *onlinePage, std::function<bool()> isRunning);
    void setLocalViewController(QWidget *localPage, std::function<bool()> isRunning);
    // The network-drive set's list for the network-drive box, and whether
    // a network-drive backup runs.
    void setMappedDriveBackupSetView(QWidget *list, std::function<bool()> isRunning);

    // Chooses the online choice's layout from the account's layout record
    // ("ExpendCollapse"), read when the queued layout runs: the online page
    // alone, or with the network-drive box in full or as its strip. A
    // missing record is created, saying the online area is expanded.
    void setMainUI();
    void refreshView() { setMainUI(); }
    // Re-applies the network-drive layout when the record selects a
    // network drive.
    void resetMainUI();
    // The network-drive layouts: the strip below a large online area
    // (expanded), or the whole box below a smaller one.
    void isNetworkDriveBanckupSetExpanded(bool expanded);
    // The strip's button: the whole box, recorded as "IsExpanded" "NO".
    void expendCollapseBtnAction();
    // The box's collapse button: the strip, recorded as "IsExpanded" "YES".
    void expandCollapseBtn();
    // The box and the strip say whether the network-drive backup runs.
    void setNetworkDriveBackupRunning(bool running);
    // Whether the tab list's mini progress stays hidden while a
    // network-drive backup runs: shown when the record selects no network
    // drive and has the box out of sight, else hidden while the backup tab
    // shows the online choice, whose box or strip reports the run.
    bool networkDriveMiniProgressHidden(bool backupTabShown) const;

    // Switches to the choice of the tag (a radio's, or -1 for none, which
    // counts as the online choice); the tab list's mini progress shows the
    // backup whose page goes out of view. Any other tag only repaints.
    void changeBackupType(int tag);
    // Selects a choice without touching the mini progress.
    void isOnlineTab(bool online);
    // Only repaints the choice: radio and bold title.
    void updateRadioButtonSelection(bool local);
    bool isOnlineChoice() const;
    // The network-drive box or its strip is shown.
    bool showsNetworkDrives() const;
    // The backup start countdown beside the choices (empty: hidden).
    void setBackupTimerText(const QString &text);

    // After a sign-in: the choice is a storage-tool account's only; every
    // other account gets the online page alone, the choices hidden.
    void loadBackupType(bool isStovaUser);
    // Shows both choices again.
    void resetBackupViewFrame();

    // False after a disconnect: the next appearance starts again from the
    // online choice.
    void setIsViewLoaded(bool loaded) { mIsViewLoaded = loaded; }
    bool isViewLoaded() const { return mIsViewLoaded; }

signals:
    // The network-drive box asks for the network-drive page.
    void networkDrivesPageRequested();
    // The help page of the choice shown ("Backup" or "Local Backup"), which
    // the view also keeps in its "helpTitle" property for the tab list's
    // help button.
    void helpRequested(const QString &pageTitle);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showPage(QWidget *page);
    // Puts the page in the slot's place; whether the slot's page was shown.
    bool replacePage(QPointer<QWidget> &slot, QWidget *page);
    void setTitles();
    void applyMainUI();
    void showPlainLayout();
    QString layoutFilePath() const;
    void recordExpanded(bool expanded);

    BackupPageHost *mDelegate;
    DedupBackupContainerView *mView;
    QPointer<QWidget> mOnlinePage;
    QPointer<QWidget> mLocalPage;
    QPointer<QWidget> mMappedDriveList;
    std::function<bool()> mOnlineRunning;
    std::function<bool()> mLocalRunning;
    std::function<bool()> mNetworkDriveRunning;
    bool mIsViewLoaded = false;
};
