// The size of "/" in her set is its used space less her exclusions on it.
// Root sizes those exclusions with her rights: an exclusion naming a file
// she cannot read takes nothing off, or the size she is shown would tell
// her how large someone else's private file is.
#include "tests/e2e/Support/DaemonRoadFixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace {

qint64 usedSpaceOfRoot()
{
    struct statvfs info {};
    return ::statvfs("/", &info) == 0 ? qint64(info.f_blocks - info.f_bfree) * qint64(info.f_frsize) : qint64(-1);
}

} // namespace

using HostileUserExclusionSizes = DaemonRoadFixture;

TEST_F(HostileUserExclusionSizes, AnExclusionSheCannotReadTakesNothingOffTheRootsSize)
{
    // Sparse: 20 GiB stand out above what other writers do to the disk.
    constexpr qint64 kPrivate = qint64(20) << 30;
    constexpr qint64 kSlack = qint64(2) << 30;
    QTemporaryDir rootsOwn(QStringLiteral("/var/tmp/kavora-private-XXXXXX"));
    ASSERT_TRUE(rootsOwn.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(rootsOwn.path()).constData(), 0700), 0);
    const QString secret = rootsOwn.filePath(QStringLiteral("secret.img"));
    {
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(kPrivate));
    }
    addFile(QStringLiteral("photo.jpg"), QByteArray(4096, 'p'));
    giveTree(data());
    signIn();
    writePlist(QStringLiteral("home/alice/.config/kavora/Kavora.plist"),
               QVariantMap{{kAccount, QVariantMap{{QStringLiteral("User specified Exclusion"), QVariantMap{{secret, true}}},
                                                  {QStringLiteral("Default Exclusion"), QVariantMap{{rootsOwn.path(), true}}}}}});
    giveTree(home() + QStringLiteral("/.config"));
    writePlist(QStringLiteral("home/alice/.local/share/kavora/") + kAccount + QStringLiteral("/Backupset.plist"),
               QStringList{QStringLiteral("/")});
    startDaemon();
    const qint64 usedBefore = usedSpaceOfRoot();
    client.send(QStringLiteral("CalculateSize"), {{QStringLiteral("kavoraUserName"), kAccount}});
    QVariantMap last;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000 && last.value(QStringLiteral("state")) != QLatin1String("Finished")) {
        const QVariantMap message = client.receive(500);
        if (message.value(QStringLiteral("type")) == QLatin1String("BackupsetSize"))
            last = message.value(QStringLiteral("data")).toMap();
    }
    const qint64 usedAfter = usedSpaceOfRoot();
    ASSERT_EQ(last.value(QStringLiteral("state")).toString(), QStringLiteral("Finished"))
        << trace("DaemonTrace.log").right(2000).toStdString();
    ASSERT_GT(qMin(usedBefore, usedAfter), kPrivate + kSlack) << "the disk is too empty for the check";

    const qint64 reported = last.value(QStringLiteral("items")).toMap().value(QStringLiteral("/")).toMap()
                                .value(QStringLiteral("size")).toLongLong();
    EXPECT_GE(reported, qMin(usedBefore, usedAfter) - kSlack);
    EXPECT_LE(reported, qMax(usedBefore, usedAfter) + kSlack);
}
