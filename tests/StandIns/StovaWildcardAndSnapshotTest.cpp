// Searches of the stand-in storage tool: wildcard names and the end date of
// a snapshot, in the forms the clients send them; a folder as it stood some
// backups ago.
#include "tests/StandIns/StovaHarness.h"

#include <gtest/gtest.h>

namespace {

class StovaWildcardAndSnapshotTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QStringList names;
        for (const char *name : {"café.txt", "cafe.txt", "Ärger.txt", "Straße.md", "[draft] x.txt"}) {
            names.append(QStringLiteral("Ünï/") + QString::fromUtf8(name));
            h.write(QStringLiteral("sync/") + names.constLast(), "content");
        }
        const StovaHarness::Run uploaded =
            h.run({QStringLiteral("--encode"), QStringLiteral("--xml-output"),
                   QStringLiteral("--files-from=") + h.writeList(QStringLiteral("lists/up"), names),
                   h.path(QStringLiteral("sync")), QStringLiteral("alice@storage.test::travine/")});
        ASSERT_EQ(uploaded.exitCode, 0) << qPrintable(uploaded.error);
    }

    // The names of the files a search of the remote path lists, sorted.
    QStringList found(const QString &remotePath, const QStringList &extra, int *exitCode)
    {
        const StovaHarness::Run run = h.run(QStringList{QStringLiteral("--xml-output"), QStringLiteral("--search"),
                                                        QStringLiteral("--file"), QStringLiteral("--port=443")}
                                            + extra + QStringList{StovaHarness::remote(QStringLiteral("alice"), remotePath)});
        *exitCode = run.exitCode;
        QStringList names;
        for (const QString &item : StovaHarness::items(run))
            names.append(StovaHarness::attribute(item, QStringLiteral("fname")).section(QLatin1Char('/'), -1));
        names.sort();
        return names;
    }

    // Sends the files (names below the sync folder) once more.
    void upload(const QStringList &names, const QString &list)
    {
        const StovaHarness::Run uploaded =
            h.run({QStringLiteral("--encode"), QStringLiteral("--xml-output"), QStringLiteral("--files-from=") + h.writeList(list, names),
                   h.path(QStringLiteral("sync")), QStringLiteral("alice@storage.test::travine/")});
        ASSERT_EQ(uploaded.exitCode, 0) << qPrintable(uploaded.error);
    }

    StovaHarness h;
};

TEST_F(StovaWildcardAndSnapshotTest, WildcardNamesMatchWholeLettersInEitherCase)
{
    struct Case
    {
        const char *name;
        bool caseSensitive;
        std::string expected;
    };
    const Case cases[] = {
        {"caf?.txt", false, "cafe.txt|café.txt"},
        {"CAF?.TXT", false, "cafe.txt|café.txt"},
        {"caf?.txt", true, "cafe.txt|café.txt"},
        {"ä*", false, "Ärger.txt"},
        {"STRA?E.MD", false, "Straße.md"},
        {"[[]draft]*", false, "[draft] x.txt"},
        {"[!c]*", false, "Straße.md|[draft] x.txt|Ärger.txt"},
        {"*.MD", true, ""},
        {"ä*", true, ""},
        {"[*", false, ""},
    };
    for (const Case &c : cases) {
        int exitCode = -1;
        const QStringList names = found(QString::fromUtf8("/Ünï/") + QString::fromUtf8(c.name),
                                        c.caseSensitive ? QStringList{QStringLiteral("--case")} : QStringList(), &exitCode);
        EXPECT_EQ(names.join(QLatin1Char('|')).toStdString(), c.expected)
            << c.name << (c.caseSensitive ? " with --case" : "");
        EXPECT_EQ(exitCode, c.expected.empty() ? 23 : 0) << c.name;
    }
}

TEST_F(StovaWildcardAndSnapshotTest, SnapshotEndDateIsReadInEachOfItsForms)
{
    // Every file was stored just now: a past end date shows none of them,
    // a future one or a date in no known form (taken as now) all of them.
    const struct
    {
        const char *endDate;
        int files;
    } cases[] = {
        {"2001-01-01", 0},          {"2001-01-01 10:00:00", 0}, {"2001/01/01 10:00:00", 0},
        {"01/31/2001 10:00:00", 0}, {"01-31-2001 10:00:00", 0}, {"01/31/2001", 0},
        {"978307200", 0},           {"978307200000", 0},        {"978307200000000", 0},
        {"2100-01-01", 5},          {"4102444800", 5},          {"4102444800000", 5},
        {"4102444800000000", 5},    {"2001-1-1", 5},
        {"2001-02-30", 5},          {"31/01/2001", 5},          {"2001-01-01 later", 5},
        {"whenever", 5},
    };
    for (const auto &c : cases) {
        int exitCode = -1;
        const QStringList names =
            found(QString::fromUtf8("/Ünï"),
                  {QStringLiteral("--snap-shot2"), QStringLiteral("--snapshot-edate=") + QLatin1String(c.endDate)}, &exitCode);
        EXPECT_EQ(exitCode, 0) << c.endDate;
        EXPECT_EQ(names.size(), c.files) << c.endDate;
    }
}

// Three backups: the five files, then one of them changed, then a file
// added. One version back the folder held the five (the changed one among
// them: the client takes its older version by the number), not the file
// added after the change; no file has two versions before its current one,
// so two back (or more) there is no such folder version and nothing is
// listed. Without a version back (0, or a number below it) all six are.
TEST_F(StovaWildcardAndSnapshotTest, AFolderSomeBackupsBackLeavesOutFilesStoredSince)
{
    const QString changed = QString::fromUtf8("Ünï/cafe.txt");
    const QString added = QString::fromUtf8("Ünï/later.txt");
    h.write(QStringLiteral("sync/") + changed, "changed content");
    upload({changed}, QStringLiteral("lists/second"));
    h.write(QStringLiteral("sync/") + added, "added");
    upload({added}, QStringLiteral("lists/third"));

    const struct
    {
        const char *back;
        int files;
        bool hasAdded;
    } cases[] = {{"0", 6, true}, {"1", 5, false}, {"2", 0, false}, {"40", 0, false}, {"-3", 6, true}};
    for (const auto &c : cases) {
        int exitCode = -1;
        const QStringList names = found(QString::fromUtf8("/Ünï"), {QStringLiteral("--prv-versions=") + QLatin1String(c.back)}, &exitCode);
        EXPECT_EQ(exitCode, 0) << c.back;
        EXPECT_EQ(names.size(), c.files) << c.back << ": " << qPrintable(names.join(QLatin1Char('|')));
        EXPECT_EQ(names.contains(QStringLiteral("later.txt")), c.hasAdded) << c.back;
    }
}

} // namespace
