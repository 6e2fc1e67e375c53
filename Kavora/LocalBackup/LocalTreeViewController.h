#pragma once
#include <QByteArray>
#include <QDialog>
#include <QObject>
#include <QPointer>

class BackupPageHost;
class FileSystemController;
class QLabel;
class SetWindowGuide;
class QPushButton;
class QTreeView;
class QWidget;

// The window in which the user ticks the local backup set (what goes to an
// attached drive) in the check-box file tree, with Save and Cancel. The
// tree writes the set file as the user ticks; the window keeps the file as
// it was when it opened, which Cancel and the title-bar close put back.
// Save tells the daemon when the set's sizes changed and the dashboard that
// the local set was edited. The copy is kept in memory: the daemon's
// folder, where an older layout kept it, is root's, and the user's set
// file must never be restored from a place another account could write.
// Window's thread only.
class LocalTreeViewController : public QObject
{
    Q_OBJECT
public:
    LocalTreeViewController(BackupPageHost *host, QWidget *page, QObject *parent = nullptr);
    ~LocalTreeViewController() override;

    QDialog *window() const { return mWindow; }
    FileSystemController *fileSystemController() const { return mLocalFileSysController; }
    QTreeView *outlineView() const { return mOutlineView; }
    QPushButton *saveButton() const { return mSaveButton; }
    QLabel *headerText() const;

    // Reloads the tree from the stored set, keeps a copy of the set file
    // and shows the window, modal to the application.
    void open();
    void themeChanged();
    void dismissSaveChanges();
    void saveChanges();
    void cancelChanges();
    // The title-bar close: undoes like Cancel, without telling the dashboard.
    void closebuttonPressed();

signals:
    // The stored local set may differ from what the page shows.
    void backupSetNeedsReading();

private:
    void setupButtonUI();
    void putBackSetFile();
    void endWindow();
    QString accountFile(const char *key) const;

    BackupPageHost *mHost;
    FileSystemController *mLocalFileSysController;
    QPointer<QDialog> mWindow;
    QTreeView *mOutlineView;
    QPushButton *mSaveButton;
    QPushButton *mCancelButton;
    // Opens the window on the home folder and totals what is ticked.
    SetWindowGuide *mSetWindowGuide;
    // The set file as it was when the window opened (none: there was none).
    QByteArray mSavedSet;
    bool mHadSetFile = false;
    bool mEnding = false;
};
