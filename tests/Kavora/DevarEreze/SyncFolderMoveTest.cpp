// Moving the Devar Ereze folder from the page: the places it refuses, the
// name the folder gets in the chosen place, what is recorded after a move,
// and a move across file systems that keeps times and links or, when it
// fails, leaves the folder whole.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "Platform/PropertyList.h"
#include "tests/Support/SpinUntil.h"
#include "Kavora/DevarEreze/SyncView.h"
#include "Kavora/DevarEreze/SyncViewController.h"
#include "tests/Support/TempRoot.h"
#include "tests/Support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// The parent folders are made first, because in a new temporary home most of them do not exist
// yet. The result of mkpath() is not looked at; a missing folder shows up as a false from the
// write.
bool writePlist(const QString &path, const QVariantMap &content)
{
    QDir().mkpath(QFileInfo(path).path());
    return PropertyList::writeFile(path, content);
}

// Fixture with a page whose user, alice, has a sync folder holding docs/a.txt, with sync turned
// off. The page's dialogs are replaced by functions: questions are noted and answered with yes,
// alerts are collected, and moveTo() supplies the chosen folder and presses the button. Results
// are read from disk, through recorded() and the files themselves, as well as from the page.
class SyncFolderMove : public ::testing::Test
{
protected:
    // A failed ASSERT in here makes gtest skip the test body, so no test runs on a half-made home.
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        KVAppUser::set(QStringLiteral("alice"), home.path());
        folder = home.filePath(QStringLiteral("Devar Ereze"));
        TestFiles::write(folder + QStringLiteral("/docs/a.txt"), "a");
        ASSERT_TRUE(writePlist(references(), QVariantMap{{QStringLiteral("alice"), folder}}));
        ASSERT_TRUE(writePlist(home.filePath(QStringLiteral(".local/share/kavora/SyncState.plist")),
                                            QVariantMap{{QStringLiteral("alice"), false}}));
        // Made after the user and both plists are in place, so the page cannot start from an empty
        // home.
        page = std::make_unique<SyncViewController>(QStringLiteral("alice"));
        page->setConfirmation([this](const QString &question) {
            questions << question;
            return true;
        });
        page->setAlert([this](const QString &, const QString &text) { alerts << text; });
        page->syncClicked();
    }

    // The user is global and would otherwise point later tests to a home that has been deleted.
    void TearDown() override { KVAppUser::set(QString(), QString()); }

    QString references() const { return home.filePath(QStringLiteral(".local/share/kavora/Sync/SyncFolderPath.plist")); }
    // Reads the file anew on each call, so it tells what was saved and not what the page
    // remembers.
    QString recorded() const { return PropertyList::readFile(references()).toMap().value(QStringLiteral("alice")).toString(); }

    // Moves through the page's button to the chosen folder; true when a
    // move ran and succeeded.
    bool moveTo(const QString &chosen)
    {
        page->setFolderChooser([chosen](const QString &) { return chosen; });
        bool finished = false, succeeded = false;
        // Connected before the click, so that a move which ends during the click is noticed too.
        const auto connection = QObject::connect(page.get(), &SyncViewController::moveFinished, [&](bool ok) {
            finished = true;
            succeeded = ok;
        });
        page->view()->modifyButton->click();
        // A refused move never starts and sends no signal; without this check each refusal would
        // wait out the 20 seconds.
        if (page->isMoving())
            spinUntil([&] { return finished; }, 20000);
        // The function above refers to locals of this call, so it must not stay connected after
        // the return.
        QObject::disconnect(connection);
        // False for a refusal, for a failed move and for one that did not end in time; a test
        // tells them apart by the alerts.
        return finished && succeeded;
    }

    QTemporaryDir home;
    QString folder;
    std::unique_ptr<SyncViewController> page;
    QStringList questions;
    QStringList alerts;
};

TEST_F(SyncFolderMove, PlacesThatWouldLoseOrNestTheFolderAreRefusedAndNothingMoves)
{
    const QString other = home.filePath(QStringLiteral("Bob's sync"));
    QDir().mkpath(other);
    // Records a second user's folder in the same file, so that it can be refused as a destination
    // for alice.
    ASSERT_TRUE(writePlist(references(), QVariantMap{{QStringLiteral("alice"), folder}, {QStringLiteral("bob"), other}}));
    const QString existing = QStringLiteral("You cannot choose the existing Devar Ereze folder as the destination. Choose a different location.");
    // Three places get the same alert: the folder itself, the home that directly holds it and the
    // folder of another user. One inside the folder and one that does not exist have alerts of
    // their own.
    const struct
    {
        QString chosen;
        QString alert;
    } cases[] = {
        {folder, existing},
        {home.path(), existing},
        {other, existing},
        {folder + QStringLiteral("/docs"), QStringLiteral("This folder is inside your current Devar Ereze!")},
        {home.filePath(QStringLiteral("no such folder")), QStringLiteral("The selected folder does not have appropriate permissions")},
    };
    for (const auto &c : cases) {
        // The page lives through all cases, so the alerts of the case before have to go.
        alerts.clear();
        EXPECT_FALSE(moveTo(c.chosen)) << qPrintable(c.chosen);
        EXPECT_EQ(alerts, QStringList{c.alert}) << qPrintable(c.chosen);
        EXPECT_EQ(recorded(), folder);
        EXPECT_EQ(TestFiles::read(folder + QStringLiteral("/docs/a.txt")), "a");
        // The tooltip carries the full path, while the field's text is a shortened form.
        EXPECT_EQ(page->view()->syncHomePathField->toolTip(), folder);
    }
}

// A folder on a network share is refused like a place without rights; a
// folder on a drive mounted by the desktop is a place like any other.
TEST_F(SyncFolderMove, AFolderOnANetworkShareIsRefusedAndOneOnAMountedDriveIsTaken)
{
    TempRoot root;
    const QString share = home.filePath(QStringLiteral("share"));
    const QString drive = root.filePath(QStringLiteral("media/alice/Drive"));
    QDir().mkpath(share + QStringLiteral("/Team"));
    QDir().mkpath(drive);
    // The mount table is a plain file under the temporary root, so nothing is really mounted. The
    // fifth field of a line is the mount point and the word after " - " the file system type: cifs
    // for the share, ext4 for the drive.
    root.writeFile(QStringLiteral("proc/self/mountinfo"),
                   "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n71 27 0:60 / " + share.toUtf8()
                       + " rw - cifs //nas/share rw\n72 27 8:17 / " + drive.toUtf8() + " rw - ext4 /dev/sdb1 rw\n");
    // /Team is not a mount point and has no line in the table; its refusal has to come from the
    // mount above it.
    for (const QString &chosen : {share, share + QStringLiteral("/Team")}) {
        alerts.clear();
        EXPECT_FALSE(moveTo(chosen)) << qPrintable(chosen);
        EXPECT_EQ(alerts, QStringList{QStringLiteral("The selected folder is on a network volume. Choose a folder on a disk of this computer.")})
            << qPrintable(chosen);
        EXPECT_EQ(recorded(), folder);
        EXPECT_EQ(TestFiles::read(folder + QStringLiteral("/docs/a.txt")), "a");
    }

    alerts.clear();
    EXPECT_TRUE(moveTo(drive)) << qPrintable(alerts.join(u'\n'));
    EXPECT_TRUE(alerts.isEmpty()) << qPrintable(alerts.join(u'\n'));
    // Compared with the slash, so that the new folder must lie inside the drive and not merely
    // beside it under a longer name.
    EXPECT_TRUE(recorded().startsWith(drive + QLatin1Char('/'))) << qPrintable(recorded());
    EXPECT_EQ(TestFiles::read(recorded() + QStringLiteral("/docs/a.txt")), "a");
}

// The page names the folder by the name it has on disk, and shows its
// place as the Backup page shows paths: below the home with "~", the
// middle left out when the window is too narrow for it.
TEST_F(SyncFolderMove, ThePageNamesTheFolderAndShowsItsPlaceFromTheHome)
{
    SyncView *view = page->view();
    // The fixture's folder lies directly in the home, so its whole path becomes "~/" and its name.
    EXPECT_EQ(view->syncHomePathField->text(), QStringLiteral("~/Devar Ereze"));
    EXPECT_TRUE(view->mIntroLabel->text().contains(QStringLiteral("Devar Ereze folder, Devar Ereze, are kept"))) << qPrintable(view->mIntroLabel->text());
    QDir().mkpath(home.filePath(QStringLiteral("Elsewhere")));
    ASSERT_TRUE(moveTo(home.filePath(QStringLiteral("Elsewhere")))) << qPrintable(alerts.join('\n'));
    // The move also renames the folder, from Devar Ereze to Zozor-Overi, and the same page must
    // show the new name without being rebuilt.
    EXPECT_TRUE(view->mIntroLabel->text().contains(QStringLiteral(", Zozor-Overi, "))) << qPrintable(view->mIntroLabel->text());
    EXPECT_EQ(view->syncHomePathField->text(), QStringLiteral("~/Elsewhere/Zozor-Overi"));

    const QString deep = home.filePath(QStringLiteral("a rather long folder name/that goes on/and on for a while"));
    QDir().mkpath(deep);
    ASSERT_TRUE(moveTo(deep)) << qPrintable(alerts.join('\n'));
    view->resize(420, 400);
    // Qt holds back the resize event of a widget that is not shown yet. With the view shown first,
    // narrowing the field takes effect at once and its text can be read on the next line.
    view->show();
    // Too narrow for "~/a rather long folder name/that goes on/and on for a while/Zozor-Overi", so
    // the middle has to go while "~/a" and "Overi" stay.
    view->syncHomePathField->resize(160, view->syncHomePathField->height());
    const QString shown = view->syncHomePathField->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("~/a"))) << qPrintable(shown);
    EXPECT_TRUE(shown.endsWith(QStringLiteral("Overi"))) << qPrintable(shown);
    // U+2026 is the ellipsis that stands for the part left out.
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << qPrintable(shown);
    EXPECT_EQ(view->syncHomePathField->toolTip(), deep + QStringLiteral("/Zozor-Overi"));
}

TEST_F(SyncFolderMove, ASiblingWhoseNameBeginsLikeTheFolderIsAPlaceOfItsOwn)
{
    // The sibling is "Devar Ereze2", whose path begins with the whole path of the folder. A check
    // for "inside the folder" that compared text without the slash would refuse it.
    const QString sibling = folder + QStringLiteral("2");
    QDir().mkpath(sibling);
    ASSERT_TRUE(moveTo(sibling)) << qPrintable(alerts.join('\n'));
    const QString moved = sibling + QStringLiteral("/Zozor-Overi");
    EXPECT_EQ(recorded(), moved);
    EXPECT_EQ(TestFiles::read(moved + QStringLiteral("/docs/a.txt")), "a");
    // A move and not a copy: the old place must be empty afterwards.
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(page->view()->syncHomePathField->toolTip(), moved);
    EXPECT_EQ(page->view()->syncHomePathField->text(), QStringLiteral("~/Devar Ereze2/Zozor-Overi"));
    // A move that goes through asks the user twice.
    EXPECT_EQ(questions.size(), 2);
}

TEST_F(SyncFolderMove, ATakenNameGetsTheUserAndTheSyncDetailsFollowTheFolder)
{
    const QString place = home.filePath(QStringLiteral("elsewhere"));
    // Takes the usual name in the chosen place with a folder that belongs to someone else; it must
    // be neither merged into nor replaced.
    TestFiles::write(place + QStringLiteral("/Zozor-Overi/not ours.txt"), "theirs");
    const QString details = home.filePath(QStringLiteral(".local/share/kavora/Sync/LastSyncUserLoginDetails.plist"));
    ASSERT_TRUE(writePlist(details, QVariantMap{{QStringLiteral("KavoraSync username"), QStringLiteral("syncer")},
                                                             {QStringLiteral("Pause"), QStringLiteral("1")}}));
    ASSERT_TRUE(moveTo(place));
    // With Zozor-Overi taken, the user's name is added after an underscore.
    const QString moved = place + QStringLiteral("/Zozor-Overi_alice");
    EXPECT_EQ(TestFiles::read(moved + QStringLiteral("/docs/a.txt")), "a");
    EXPECT_EQ(TestFiles::read(place + QStringLiteral("/Zozor-Overi/not ours.txt")), "theirs");
    const QVariantMap written = PropertyList::readFile(details).toMap();
    EXPECT_EQ(written.value(QStringLiteral("Sync container path")).toString(), moved);
    // Writing the new path must keep the other entries of the details, here the pause.
    EXPECT_EQ(written.value(QStringLiteral("Pause")).toString(), QStringLiteral("1"));
}

TEST_F(SyncFolderMove, AMoveIsRefusedWhileTheEngineIsAtWorkAndWhenTheUserSaysNo)
{
    const QString place = home.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(place);
    const QString details = home.filePath(QStringLiteral(".local/share/kavora/Sync/LastSyncUserLoginDetails.plist"));
    // The account name in the details leads to the engine's state file, in the folder syncer below
    // Sync.
    ASSERT_TRUE(writePlist(details, QVariantMap{{QStringLiteral("KavoraSync username"), QStringLiteral("syncer")}}));
    const QString inProcess = home.filePath(QStringLiteral(".local/share/kavora/Sync/syncer/InProcess.plist"));
    ASSERT_TRUE(writePlist(inProcess, QVariantMap{{QStringLiteral("InProcess"), QStringLiteral("1")}}));
    EXPECT_FALSE(moveTo(place));
    EXPECT_EQ(alerts, QStringList{QStringLiteral("Devar Ereze folder location could not be modified as Sync operation is in progress.")});
    // The engine is looked at before the user is asked anything.
    EXPECT_TRUE(questions.isEmpty());

    // With the engine idle, the answer is the one thing left that can stop the move.
    ASSERT_TRUE(writePlist(inProcess, QVariantMap{{QStringLiteral("InProcess"), QStringLiteral("0")}}));
    // Replaces the fixture's function, which says yes to everything.
    page->setConfirmation([](const QString &) { return false; });
    EXPECT_FALSE(moveTo(place));
    EXPECT_EQ(recorded(), folder);
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST_F(SyncFolderMove, AnotherFileSystemGetsACopyWithItsTimesAndLinksAndTheSourceGoes)
{
    QTemporaryDir shm(QStringLiteral("/dev/shm/kavora-move-XXXXXX"));
    struct stat a {}, b {};
    // rename() does not work across devices, so a differing st_dev is what forces the copy this
    // test is about. Where both places are on one device the test is skipped, as it would prove
    // nothing.
    if (!shm.isValid() || ::stat("/dev/shm", &a) != 0 || ::stat(QFile::encodeName(home.path()).constData(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system here";
    // Three days back, so a copy that simply got the current time cannot match.
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-3);
    QFile file(folder + QStringLiteral("/docs/a.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(old, QFileDevice::FileModificationTime));
    file.close();
    // The link holds the relative text "docs/a.txt". Copied as a link it leads to the file in the
    // new place, which is what the check on symLinkTarget() below expects.
    ASSERT_TRUE(QFile::link(QStringLiteral("docs/a.txt"), folder + QStringLiteral("/link")));
    // A hidden file of no length, alone in its folder: a copy that listed entries without the
    // hidden ones would lose it.
    TestFiles::write(folder + QStringLiteral("/empty/.keep"), "");

    QString error;
    const QString destination = shm.filePath(QStringLiteral("Zozor-Overi"));
    // Called directly on the class, without the page, so no chooser, question or record takes
    // part.
    ASSERT_TRUE(SyncViewController::moveKavoraSyncFolder(folder, destination, &error)) << qPrintable(error);
    EXPECT_EQ(TestFiles::read(destination + QStringLiteral("/docs/a.txt")), "a");
    // Compared in whole seconds, so that a finer part of the time lost on the way does not matter.
    EXPECT_EQ(QFileInfo(destination + QStringLiteral("/docs/a.txt")).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
    EXPECT_EQ(QFileInfo(destination + QStringLiteral("/link")).symLinkTarget(), destination + QStringLiteral("/docs/a.txt"));
    EXPECT_TRUE(QFileInfo::exists(destination + QStringLiteral("/empty/.keep")));
    // The source goes once the copy is complete; the next test covers the copy that fails.
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST_F(SyncFolderMove, ACopyThatCannotBeMadeLeavesTheFolderWholeAndSaysWhy)
{
    QString error;
    // /proc is another file system where nothing can be made.
    EXPECT_FALSE(SyncViewController::moveKavoraSyncFolder(folder, QStringLiteral("/proc/Zozor-Overi"), &error));
    EXPECT_FALSE(error.isEmpty());
    // Nothing may be taken from the source before the copy has succeeded.
    EXPECT_EQ(TestFiles::read(folder + QStringLiteral("/docs/a.txt")), "a");

    // An empty folder already stands at the destination. On Linux rename() would silently replace
    // it, so the refusal has to come from the function itself.
    const QString taken = home.filePath(QStringLiteral("taken"));
    QDir().mkpath(taken);
    EXPECT_FALSE(SyncViewController::moveKavoraSyncFolder(folder, taken, &error));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/docs")).isDir());
}

} // namespace
