#pragma once
#include "KavoraSync/Database/SyncCycleServices.h"
#include "tests/Support/TempRoot.h"

#include <atomic>

#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <gtest/gtest.h>

// The modification date most journal tests give their files.
inline const QString T1 = QStringLiteral("2024-03-01 10:00:00 +0000");

// One journal row as a test writes it: operation and the 12 record values
// (13 with the modification time in nanoseconds).
struct JournalRow
{
    QString operation;
    QVariantList record;
};

// A 12-value journal record with the usual "NA" fill.
QVariantList journalRecord(const QString &path, const QString &lmd = QStringLiteral("NA"),
                           const QVariant &size = QStringLiteral("NA"), const QString &backup = QStringLiteral("0"),
                           const QString &cdp = QStringLiteral("1"), const QString &restore = QStringLiteral("1"),
                           const QString &refId = QStringLiteral("NA"), const QString &checksum = QStringLiteral("NA"),
                           int folder = 0);

// Writes a closed journal through the access layer; returns its path.
QString writeJournal(const QString &folder, const QList<JournalRow> &rows);
// Writes a closed journal under a chosen name with plain SQLite.
QString writeNamedJournal(const QString &folder, const QString &name, const QList<JournalRow> &rows);
// Creates a master with FILE_TABLE rows of the first columns of the current
// layout (as many as each row has values).
void writeMaster(const QString &folder, const QString &user, const QList<QVariantList> &rows);

// FILE_TABLE as path -> column -> text.
QMap<QString, QVariantMap> masterRows(const QString &folder, const QString &user);
QStringList closedJournals(const QString &folder);

// A sync cycle for the tests: the sync root and user, and what it was asked.
class FakeSyncCycle : public SyncCycleServices
{
public:
    FakeSyncCycle(const QString &root, const QString &user);
    ~FakeSyncCycle() override;

    bool isBackupGoingOn() const override { return backupRunning; }
    bool isRestoreGoingOn() const override { return restoreRunning; }
    bool isAccountDedup() const override { return dedup; }
    QString getKavoraSyncRootPath() const override { return root; }
    QString syncUserName() const override { return user; }
    void GetTotalCountAndTotalSizeOfBackupFiles() override { ++backupRecounts; }
    void GetTotalCountAndTotalSizeOfRestoreFiles() override { ++restoreRecounts; }
    void SetTotalBackupCount(qint64 count) override { totalBackupCount = count; }
    void SetTotalBackupSize(qint64 size) override { totalBackupSize = size; }
    void SetQueriedForBackup(bool flag) override { queriedForBackup = flag; }
    QVariantMap DedupRestoreSet() const override { return servedLocally; }
    void queryMainDB(const QVariant &) override { ++mainDBQueries; }

    QString root;
    QString user;
    bool backupRunning = false;
    bool restoreRunning = false;
    bool dedup = false;
    int backupRecounts = 0;
    int restoreRecounts = 0;
    qint64 totalBackupCount = -1;
    qint64 totalBackupSize = -1;
    bool queriedForBackup = false;
    QVariantMap servedLocally;
    // Asked from the queue manager's flush thread.
    std::atomic<int> mainDBQueries{0};
};

// Fixture: a temporary root, a database folder, no real pauses, trace lines kept.
class SyncDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QStringList traces() const;
    bool traced(const QString &fragment) const;

    TempRoot mRoot;
    QString mFolder;
    QString mUser = QStringLiteral("bob");
    QList<double> mPauses;
    mutable QMutex mTraceLock;
    QStringList mTraces;
};
