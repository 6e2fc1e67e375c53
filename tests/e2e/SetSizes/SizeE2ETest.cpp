// The application asks the daemon for the sizes of its backup set and gets
// them back on its own connection, item by item and then as totals.
#include "DaemonRoadFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

// Bytes of the regular files below a path and how many there are, counted
// as du --apparent-size -b and find -type f count them (links not followed).
struct Tally
{
    qint64 bytes = 0;
    qint64 files = 0;
};

Tally tallyOf(const QString &path)
{
    Tally tally;
    const auto add = [&](const QString &entry) {
        struct stat info;
        if (::lstat(QFile::encodeName(entry).constData(), &info) == 0 && S_ISREG(info.st_mode)) {
            tally.bytes += info.st_size;
            ++tally.files;
        }
    };
    add(path);
    QDirIterator walk(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                      QDirIterator::Subdirectories);
    while (walk.hasNext())
        add(walk.next());
    return tally;
}

} // namespace

class SizeE2ETest : public DaemonRoadFixture
{
protected:
    void SetUp() override
    {
        DaemonRoadFixture::SetUp();
        if (IsSkipped())
            return;
        addFile(QStringLiteral("docs/a.txt"), QByteArray(1500, 'a'));
        addFile(QStringLiteral("docs/deep/er/b.bin"), QByteArray(70000, 'b'));
        addFile(QStringLiteral("docs/naïve name.txt"), "unicode");
        addFile(QStringLiteral("docs/.hidden"), "h");
        addFile(QStringLiteral("photo.jpg"), QByteArray(4096, 'p'));
        ASSERT_TRUE(QFile::link(data() + QStringLiteral("/photo.jpg"), data() + QStringLiteral("/docs/link")));
        giveTree(data());
        signIn();
        backupSet = {data() + QStringLiteral("/docs"), data() + QStringLiteral("/photo.jpg")};
        writePlist(QStringLiteral("home/alice/.local/share/kavora/") + kAccount + QStringLiteral("/Backupset.plist"),
                   backupSet);
    }

    // The "BackupsetSize" frames up to the closing one.
    QList<QVariantMap> sizeFramesUntilEnd()
    {
        QList<QVariantMap> frames;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 60000) {
            const QVariantMap message = client.receive(500);
            if (message.value(QStringLiteral("type")) != QLatin1String("BackupsetSize"))
                continue;
            const QVariantMap data = message.value(QStringLiteral("data")).toMap();
            frames.append(data);
            if (data.value(QStringLiteral("state")) != QLatin1String("InProgress"))
                break;
        }
        return frames;
    }

    QStringList backupSet;
};

TEST_F(SizeE2ETest, TheSetSizesReachTheAskingApplicationAndMatchAWalkOfTheTree)
{
    startDaemon();
    client.send(QStringLiteral("CalculateSize"), {{QStringLiteral("kavoraUserName"), kAccount}});
    const QList<QVariantMap> frames = sizeFramesUntilEnd();
    ASSERT_FALSE(frames.isEmpty()) << "no size frames";
    const QVariantMap last = frames.constLast();
    ASSERT_EQ(last.value(QStringLiteral("state")).toString(), QStringLiteral("Finished"));
    EXPECT_EQ(last.value(QStringLiteral("UserName")).toString(), kAccount);
    EXPECT_EQ(last.value(QStringLiteral("profile")).toString(), kProfile);
    ASSERT_EQ(frames.size(), backupSet.size() + 1);

    const QVariantMap items = last.value(QStringLiteral("items")).toMap();
    Tally total;
    for (const QString &item : std::as_const(backupSet)) {
        SCOPED_TRACE(item.toStdString());
        const Tally expected = tallyOf(item);
        const QVariantMap reported = items.value(item).toMap();
        EXPECT_EQ(reported.value(QStringLiteral("size")).toLongLong(), expected.bytes);
        EXPECT_EQ(reported.value(QStringLiteral("count")).toLongLong(), expected.files);
        EXPECT_TRUE(reported.value(QStringLiteral("fileStatus")).toBool());
        total.bytes += expected.bytes;
        total.files += expected.files;
    }
    EXPECT_EQ(last.value(QStringLiteral("totalSize")).toLongLong(), total.bytes);
    EXPECT_EQ(last.value(QStringLiteral("totalCount")).toLongLong(), total.files);
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QLatin1String("CalculateSizeOnKavoraAppLaunchAndSuccessfullLogin")));
}
