// Two computers of one account keep their sync folders the same through the
// real sync engine and the stand-in storage account.
#include "Polling.h"
#include "SyncTwoComputers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

const int kSyncMs = qEnvironmentVariableIntValue("SYNC_E2E_WAIT_MS") > 0 ? qEnvironmentVariableIntValue("SYNC_E2E_WAIT_MS") : 60000;

QString describe(const QMap<QString, QByteArray> &tree)
{
    QString text;
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        text += it.key() + QStringLiteral(" (%1 bytes)\n").arg(it.value().size());
    return text;
}

class SyncE2E : public ::testing::Test
{
protected:
    SyncE2E() : a(QStringLiteral("A"), account.config()), b(QStringLiteral("B"), account.config()) {}

    bool same(int timeoutMs = kSyncMs)
    {
        return waitFor([this] { return a.tree() == b.tree() && !a.tree().isEmpty(); }, timeoutMs);
    }

    // Every file of the folder has a row in the computer's database that
    // says it is in sync, and every such row names a file that is there.
    static void expectDatabaseAgrees(const SyncComputer &computer)
    {
        const bool agrees = waitFor([&computer] {
            const QMap<QString, QString> rows = computer.databaseRows();
            const QMap<QString, QByteArray> tree = computer.tree();
            for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
                if (!it.key().endsWith(QLatin1Char('/')) && rows.value(QLatin1Char('/') + it.key()) != QLatin1String("1"))
                    return false;
            }
            for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
                if (it.value() == QLatin1String("1") && !QFileInfo::exists(computer.folder() + it.key()))
                    return false;
            }
            return true;
        }, kSyncMs);
        EXPECT_TRUE(agrees) << describe(computer.tree()).toStdString();
    }

    SyncAccount account;
    SyncComputer a;
    SyncComputer b;
};

TEST_F(SyncE2E, ChangesOnOneComputerArriveOnTheOther)
{
    a.start();
    b.start();
    a.write(QStringLiteral("Docs/report one.txt"), "first draft");
    a.write(QStringLiteral("Ünïcødé/été.txt"), "accents");
    a.write(QStringLiteral("deep/er/and/deeper/leaf.bin"), QByteArray(70000, 'x'));
    a.write(QStringLiteral("top.txt"), "top");
    QDir().mkpath(a.path(QStringLiteral("Empty folder")));
    ASSERT_TRUE(same()) << "A:\n" << describe(a.tree()).toStdString() << "B:\n" << describe(b.tree()).toStdString()
                        << "A's trace:\n" << a.trace().right(6000).toStdString() << "B's trace:\n"
                        << b.trace().right(6000).toStdString();

    // Changed, renamed, moved and deleted on B this time.
    b.write(QStringLiteral("Docs/report one.txt"), "second draft, longer");
    ASSERT_TRUE(QFile::rename(b.path(QStringLiteral("top.txt")), b.path(QStringLiteral("top renamed.txt"))));
    ASSERT_TRUE(QFile::rename(b.path(QStringLiteral("Ünïcødé/été.txt")), b.path(QStringLiteral("Docs/été.txt"))));
    ASSERT_TRUE(QDir(b.path(QStringLiteral("deep"))).removeRecursively());
    ASSERT_TRUE(waitFor([this] {
        const QMap<QString, QByteArray> tree = a.tree();
        return tree.value(QStringLiteral("Docs/report one.txt")) == "second draft, longer"
            && tree.contains(QStringLiteral("top renamed.txt")) && !tree.contains(QStringLiteral("top.txt"))
            && tree.contains(QStringLiteral("Docs/été.txt")) && !tree.contains(QStringLiteral("deep/er/and/deeper/leaf.bin"));
    }, kSyncMs)) << describe(a.tree()).toStdString();
    ASSERT_TRUE(waitFor([this] { return a.tree().value(QStringLiteral("Docs/été.txt")) == "accents"; }, kSyncMs));
    expectDatabaseAgrees(a);
    expectDatabaseAgrees(b);
}

TEST_F(SyncE2E, AnEditOnBothSidesKeepsBothVersions)
{
    a.start();
    b.start();
    a.write(QStringLiteral("shared.txt"), "original");
    ASSERT_TRUE(same());
    b.kill();
    a.write(QStringLiteral("shared.txt"), "edited on A");
    const QString stored = QDir(account.storage()).filePath(QStringLiteral("syncer/home/shared.txt"));
    ASSERT_TRUE(waitFor([&] { return readAll(stored) == "edited on A"; }, kSyncMs));
    // B changes the file while its engine is stopped, and gains a new file.
    b.write(QStringLiteral("shared.txt"), "edited on B while stopped");
    b.write(QStringLiteral("made while stopped.txt"), "new on B");
    b.start();
    ASSERT_TRUE(waitFor([&] { return b.tree().value(QStringLiteral("shared.txt")) == "edited on A"; }, kSyncMs))
        << describe(b.tree()).toStdString();
    EXPECT_EQ(readAll(b.path(QStringLiteral(".KVSCache/ConflictData/shared.txt"))), QByteArray("edited on B while stopped"));
    EXPECT_TRUE(waitFor([&] { return a.tree().value(QStringLiteral("made while stopped.txt")) == "new on B"; }, kSyncMs));
    EXPECT_TRUE(same());
}

} // namespace
