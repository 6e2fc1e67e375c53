#include "Platform/LockedPropertyList.h"
#include "Platform/PropertyList.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kUpdates = 150;

// A child process that adds one to its own key, kUpdates times, as the
// application and the sync engine each add their own keys.
pid_t startCounter(const QString &path, const QString &key)
{
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    bool ok = true;
    for (int i = 0; i < kUpdates; ++i) {
        ok = LockedPropertyList::update(path, [&key](QVariantMap &details) {
                 details.insert(key, details.value(key).toInt() + 1);
                 return true;
             }) && ok;
    }
    ::_exit(ok ? 0 : 1);
}

} // namespace

TEST(LockedPropertyList, TwoProcessesUpdatingAtOnceLoseNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("LastSyncUserLoginDetails.plist"));
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{QStringLiteral("stovaserver"), QStringLiteral("s1")}}));
    const pid_t first = startCounter(path, QStringLiteral("USEDQUOTASIZE"));
    const pid_t second = startCounter(path, QStringLiteral("Pause"));
    for (const pid_t child : {first, second}) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const QVariantMap details = PropertyList::readFile(path).toMap();
    EXPECT_EQ(details.value(QStringLiteral("USEDQUOTASIZE")).toInt(), kUpdates);
    EXPECT_EQ(details.value(QStringLiteral("Pause")).toInt(), kUpdates);
    EXPECT_EQ(details.value(QStringLiteral("stovaserver")).toString(), QStringLiteral("s1"));
}

TEST(LockedPropertyList, AMissingOrBrokenFileIsLeftAsItIs)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.plist"));
    bool called = false;
    QString error;
    EXPECT_FALSE(LockedPropertyList::update(missing, [&](QVariantMap &) { return called = true; }, &error));
    EXPECT_FALSE(called);
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_FALSE(error.isEmpty());

    const QString broken = dir.filePath(QStringLiteral("broken.plist"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<plist><dict><key>half");
    file.close();
    EXPECT_FALSE(LockedPropertyList::update(broken, [&](QVariantMap &) { return called = true; }));
    EXPECT_FALSE(called);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("<plist><dict><key>half"));
}
