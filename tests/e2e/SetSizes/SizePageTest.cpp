// The page's figure for "/" after a sign-in is the one the daemon's size
// pass reports for it: the application writes it into the size list when
// the sign-in saves the set, and the daemon's pass writes its own over it.
#include "tests/e2e/Support/ApplicationRoadFixture.h"
#include "tests/e2e/SetSizes/RootSizeCheck.h"
#include "Kavora/Backup/BackupViewController.h"
#include "Kavora/Backup/FileSystemController.h"
#include "Kavora/Shell/KVMainController.h"
#include "Platform/PropertyList.h"
#include "tests/Support/SpinUntil.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

using RootSizeCheck::usedSpaceOfRoot;

class SizePageTest : public ApplicationRoadFixture
{
protected:
    void TearDown() override
    {
        controller.reset();
        ApplicationRoadFixture::TearDown();
    }

    std::unique_ptr<KVMainController> controller;
};

} // namespace

// Her set holds "/", and her exclusions name a sparse file on it, of a
// length that stands out above what other writers do to the disk meanwhile,
// so a page that showed the plain used space would be that far above the
// daemon's figure.
TEST_F(SizePageTest, ThePagesRootAfterSignInIsTheDaemonsRoot)
{
    const RootSizeCheck::Sizes sizes = RootSizeCheck::forThisDisk();
    if (sizes.excluded == 0)
        GTEST_SKIP() << "the root's file system holds too little for the check";
    const qint64 kExcluded = sizes.excluded;
    const qint64 kSlack = sizes.slack;
    QTemporaryDir onRoot(QStringLiteral("/var/tmp/kavora-size-XXXXXX"));
    ASSERT_TRUE(onRoot.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(onRoot.path()).constData(), 0755), 0);
    const QString excluded = onRoot.filePath(QStringLiteral("disk.img"));
    {
        QFile file(excluded);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(kExcluded));
    }
    struct stat rootInfo, fileInfo;
    ASSERT_EQ(::stat("/", &rootInfo), 0);
    ASSERT_EQ(::stat(QFile::encodeName(excluded).constData(), &fileInfo), 0);
    ASSERT_EQ(fileInfo.st_dev, rootInfo.st_dev);
    ASSERT_GT(usedSpaceOfRoot(), 2 * kExcluded + kSlack) << "the disk is too empty for the check";
    signIn();
    const QString lists = QStringLiteral("home/alice/.local/share/kavora/") + kAccount;
    writePlist(lists + QStringLiteral("/Backupset.plist"), QStringList{QStringLiteral("/")});
    // The settings file holds the application's settings too.
    const QString settingsFile = QStringLiteral("home/alice/.config/kavora/Kavora.plist");
    QVariantMap settings = PropertyList::readFile(root.filePath(settingsFile)).toMap();
    settings.insert(kAccount, QVariantMap{{QStringLiteral("User specified Exclusion"), QVariantMap{{excluded, true}}}});
    writePlist(settingsFile, settings);
    giveTree(home());
    startDaemon();

    const QString sizeList = root.filePath(lists + QStringLiteral("/BackupsetSize.plist"));
    const QString records = root.filePath(lists + QStringLiteral("/NewOnlineBackupsetSize.plist"));
    const qint64 usedBefore = usedSpaceOfRoot();
    controller = std::make_unique<KVMainController>();
    ASSERT_TRUE(signInThroughTheForm(*controller));
    // The sign-in's save writes the application's figure first; the
    // daemon's pass starts at its next check, seconds later.
    qint64 pages = -1;
    ASSERT_TRUE(spinUntil([&] {
        bool number = false;
        pages = PropertyList::readFile(sizeList).toMap().value(QStringLiteral("/")).toString().toLongLong(&number);
        return number;
    }, 30000)) << "the sign-in wrote no size for \"/\"";
    // The daemon's records of an item carry its count too.
    ASSERT_TRUE(spinUntil([&] {
        return PropertyList::readFile(records).toMap().value(QStringLiteral("/")).toMap().contains(QStringLiteral("fileSize"));
    }, 60000)) << trace("DaemonTrace.log").right(2000).toStdString();
    const qint64 daemons = PropertyList::readFile(records).toMap().value(QStringLiteral("/")).toMap().value(QStringLiteral("fileSize")).toLongLong();
    // The pass may have come before the look above: the next save of the
    // set writes the application's figure again, with nothing in between.
    FileSystemController *tree = controller->backupViewController()->fileSystemController();
    tree->saveDataToDisk();
    const qint64 saved = PropertyList::readFile(sizeList).toMap().value(QStringLiteral("/")).toString().toLongLong();
    const qint64 usedAfter = usedSpaceOfRoot();

    EXPECT_GE(daemons, qMin(usedBefore, usedAfter) - kExcluded - kSlack);
    EXPECT_LE(daemons, qMax(usedBefore, usedAfter) - kExcluded + kSlack);
    for (const qint64 figure : {pages, saved})
        EXPECT_LE(qAbs(figure - daemons), qAbs(usedAfter - usedBefore) + kSlack)
            << "the page showed " << figure << " for \"/\", the daemon " << daemons;
}
