/*
 * Runs the modal window in which the user picks the local backup set. The tree writes the set file
 * while she ticks, so opening the window first keeps a copy of the file's bytes. Save keeps what
 * the tree wrote and tells the daemon when the stored sizes changed; Cancel and closing the window
 * put the copy back and reload the tree from it. Each ending hides the window, settles the file
 * and then signals that the set needs reading, in that order.
 */
#include "Kavora/LocalBackup/LocalTreeViewController.h"

#include "Kavora/Backup/BackupPageHost.h"
#include "CommonSources/AppModels/BackupSetFiles.h"
#include "Kavora/Backup/FileSystemController.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "Kavora/Backup/SetWindowGuide.h"
#include "Kavora/Backup/TreeViewController.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QSaveFile>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The size dictionary, and whether there was one at all.
struct SizeState
{
    bool exists = false;
    QVariantMap sizes;
};

SizeState readSizes(const QString &path)
{
    // Existence is read apart from the contents, so that a dictionary file that first appears
    // counts as a change even when it holds no entries.
    return {QFile::exists(path), BackupSetFiles::readDictionary(path)};
}

} // namespace

LocalTreeViewController::LocalTreeViewController(BackupPageHost *host, QWidget *page, QObject *parent)
    : QObject(parent), mHost(host), mLocalFileSysController(new FileSystemController(this)), mWindow(new QDialog(page)),
      mOutlineView(new QTreeView), mSaveButton(new QPushButton(tr("Save"))), mCancelButton(new QPushButton(tr("Cancel"))),
      mSetWindowGuide(new SetWindowGuide(
          mLocalFileSysController, mOutlineView, [this] { return mLocalFileSysController->maskedSetLater(); },
          [this] { return mHost->accountUserName(); }, this))
{
    mLocalFileSysController->setServesLocalSet(true);
    mLocalFileSysController->setUserName(mHost->accountUserName());
    mLocalFileSysController->monitorVolumes();

    mWindow->setObjectName(QStringLiteral("LocalTreeView"));
    mWindow->setWindowTitle(tr("Local Backup Set"));
    mWindow->setWindowModality(Qt::ApplicationModal);
    mWindow->resize(760, 520);
    mOutlineView->setObjectName(QStringLiteral("localOutlineView"));
    mLocalFileSysController->showIn(mOutlineView);

    mSaveButton->setObjectName(QStringLiteral("saveButton"));
    mCancelButton->setObjectName(QStringLiteral("cancelButton"));
    // Without this, Cancel would become the default button while it has the focus; now Enter still
    // means Save there.
    mCancelButton->setAutoDefault(false);
    mSaveButton->setDefault(true);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(mSetWindowGuide->chosenSizeLabel(), 1);
    buttons->addWidget(mCancelButton);
    buttons->addWidget(mSaveButton);
    auto *layout = new QVBoxLayout(mWindow);
    layout->addLayout(mSetWindowGuide->header(tr("Select the files and folders to back up to the local destination")));
    layout->addWidget(mOutlineView, 1);
    layout->addLayout(buttons);

    connect(mSaveButton, &QPushButton::clicked, this, &LocalTreeViewController::saveChanges);
    connect(mCancelButton, &QPushButton::clicked, this, &LocalTreeViewController::cancelChanges);
    // The title-bar close and Escape both reject the dialog.
    connect(mWindow, &QDialog::rejected, this, [this] {
        // A second ending must not run: putBackSetFile has by then cleared mHadSetFile, and
        // another call would delete the set file it had just restored.
        if (!mEnding)
            closebuttonPressed();
    });
    // The tree writes the set while the user ticks; the page shows the set
    // only once the window is gone, and a write from elsewhere (the
    // dashboard) at once.
    connect(mLocalFileSysController, &FileSystemController::backupSetSavedAtPath, this, [this] {
        // A save made while the window shows is not passed on, so each ending emits the signal
        // itself.
        if (!mWindow->isVisible())
            emit backupSetNeedsReading();
    });
    setupButtonUI();
}

// A dialog made without a page has no parent and is deleted here, along with the tree and buttons
// its layout took over.
LocalTreeViewController::~LocalTreeViewController()
{
    // The page's view owns the window.
    if (mWindow && !mWindow->parent())
        delete mWindow;
}

QLabel *LocalTreeViewController::headerText() const
{
    return mSetWindowGuide->headerText();
}

QString LocalTreeViewController::accountFile(const char *key) const
{
    return BackupSetFiles::pathForApplicationFile(QLatin1String(key), mHost->accountUserName());
}

void LocalTreeViewController::open()
{
    mLocalFileSysController->setUserName(mHost->accountUserName());
    mLocalFileSysController->refreshLocalView();
    mLocalFileSysController->loadDataFromDisk();
    dismissSaveChanges();
    // Read before the window shows, so no tick of this session is in the copy. An empty file and
    // no file both leave mSavedSet empty; mHadSetFile tells them apart: the first is written back
    // with 0 bytes, the second is removed.
    QFile set(accountFile("LocalBackupsetPath"));
    mHadSetFile = set.open(QIODevice::ReadOnly);
    mSavedSet = mHadSetFile ? set.readAll() : QByteArray();
    themeChanged();
    // The last ending left this true; unless it is reset, Escape and the title-bar close would no
    // longer put the set back.
    mEnding = false;
    mWindow->show();
    mWindow->raise();
    mWindow->activateWindow();
    mSetWindowGuide->opened();
}

void LocalTreeViewController::themeChanged()
{
    setupButtonUI();
}

void LocalTreeViewController::setupButtonUI()
{
    const QPalette palette = QApplication::palette();
    QPalette window = mWindow->palette();
    // Only the window colour follows the application's palette; the dialog's other colours stay as
    // they are.
    window.setColor(QPalette::Window, palette.color(QPalette::Window));
    mWindow->setPalette(window);
    mSetWindowGuide->styleHeader();
}

void LocalTreeViewController::dismissSaveChanges()
{
    // Undoes the disabling at the end of saveChanges, so that the next opening can save again.
    mSaveButton->setEnabled(true);
}

void LocalTreeViewController::saveChanges()
{
    // Must be read before the save, which may rewrite the dictionary.
    const QString sizePath = accountFile("LocalBackupsetSizePath");
    const SizeState before = readSizes(sizePath);
    mLocalFileSysController->saveDataToDisk();
    const SizeState after = readSizes(sizePath);
    // Sizes {a: 10} before and {a: 10, b: 5} after are reported, as is a first dictionary; equal
    // sizes, or no dictionary after the save, are not.
    if (after.exists && (!before.exists || after.sizes != before.sizes)) {
        KVAppTrace::log(QStringLiteral("Local backup set changed: the daemon is told"));
        mHost->sendData({{QStringLiteral("type"), QStringLiteral("BackupSetChanged")},
                         {QStringLiteral("data"), QVariantMap{{QStringLiteral("Profile"), KVAppUser::profileName()},
                                                              {QStringLiteral("UserName"), mHost->accountUserName()},
                                                              {QStringLiteral("ChangeType"), QStringLiteral("Local")}}}});
    }
    endWindow();
    // The saved set stands from here on, so the copy to go back to is dropped.
    mSavedSet.clear();
    mHadSetFile = false;
    emit backupSetNeedsReading();
    mHost->updateDetailsServer(QStringLiteral("LocalBackupSet"));
    mSaveButton->setEnabled(false);
}

void LocalTreeViewController::cancelChanges()
{
    endWindow();
    // The file is restored before the tree reloads; the other way round, the tree would load the
    // cancelled ticks again.
    putBackSetFile();
    mLocalFileSysController->refreshLocalView();
    mLocalFileSysController->loadDataFromDisk();
    emit backupSetNeedsReading();
    mHost->updateDetailsServer(QStringLiteral("LocalBackupSet"));
}

void LocalTreeViewController::closebuttonPressed()
{
    endWindow();
    putBackSetFile();
    // The tree's nodes are dropped before the restored file is loaded, so none of the abandoned
    // ticks carry over.
    mLocalFileSysController->mController()->clearAllNodes();
    mLocalFileSysController->loadDataFromDisk();
    mLocalFileSysController->refreshLocalView();
    emit backupSetNeedsReading();
}

void LocalTreeViewController::endWindow()
{
    mEnding = true;
    mWindow->hide();
}

// The set file goes back to what it was when the window opened; with no
// file then, none is left now. A failed write keeps the tree's file and
// says so in the trace: the user's set is never left half written.
void LocalTreeViewController::putBackSetFile()
{
    const QString path = accountFile("LocalBackupsetPath");
    if (!mHadSetFile) {
        QFile::remove(path);
    } else {
        QSaveFile file(path);
        // A short or failed write skips the commit, and QSaveFile then discards its temporary file
        // and leaves the existing one untouched.
        if (!file.open(QIODevice::WriteOnly) || file.write(mSavedSet) != mSavedSet.size() || !file.commit())
            KVAppTrace::log(QStringLiteral("The local backup set could not be put back at %1").arg(path));
    }
    mSavedSet.clear();
    mHadSetFile = false;
}
