#pragma once
#include "KavoraDaemon/FileDatabase/DataBaseAccountInfo.h"
#include "KavoraDaemon/FileDatabase/DataBaseController.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"
#include "tests/Support/TempRoot.h"

#include <QVariantMap>
#include <gtest/gtest.h>
#include <memory>

// Readable failure messages for Qt values.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QVariant &value, std::ostream *os)
{
    *os << value.typeName() << ':' << value.toString().toStdString();
}

// Account answers chosen by the test.
class FakeAccountInfo : public DataBaseAccountInfo
{
public:
    int type = 1;
    QString mpcName = QStringLiteral("mac1");
    int typeOfUser(const QString &) override { return type; }
    QString currentMPCNameForUser(const QString &) override { return mpcName; }
    bool isEnumerationInProgressForUser(const QString &, const QString &, const QString &) override { return false; }
};

// A controller for user "acct" on profile "ann" in a private root tree, and
// a second connection to look at what it wrote.
class FileDatabaseTest : public ::testing::Test
{
protected:
    static inline const QString kProfile = QStringLiteral("ann");
    static inline const QString kOnline = QStringLiteral("Online");
    static inline const QString kSet = QStringLiteral("Default Backupset_ann");

    void SetUp() override;
    void TearDown() override;

    DataBaseController &open(int accountType);
    // Closes the controller as a crash would leave it: no replay, no emptying.
    void dropController() { controller.reset(); }

    QList<QVariantList> rows(const QString &sql, const QVariantList &binds = {}, const QString &path = QString());
    QVariant value(const QString &sql, const QVariantList &binds = {}, const QString &path = QString());
    bool execute(const QString &sql, const QVariantList &binds = {});
    qint64 fileCount();
    // Runs an empty write through the writer queue, so every write queued before it has run.
    void drainWriterQueue();

    static QVariantMap fileRecord(const QString &path, const QString &lmd = QStringLiteral("01-31-2024 10:00:00"),
                                  qint64 size = 100, int excluded = 0);
    static QVariantMap change(const QString &type, const QString &path, bool isFolder = false,
                              const QString &newPath = QString(), const QString &lmd = QStringLiteral("07-31-2024 09:15:00"),
                              qint64 size = 10);
    // Full paths of the file rows of the backup set, sorted.
    QStringList filePaths();

    TempRoot root;
    std::shared_ptr<FakeAccountInfo> info;
    std::unique_ptr<DataBaseController> controller;
};
