// The settings tab's computer name requests: the name is cleaned to what a
// folder name of the account may hold, stored in the account's own entry
// of the machine's file, refused when too long or, for a deduplicated
// account, unless its device took it, and another account's entry is never
// touched.
#include "tests/KavoraDaemon/Core/CoreTestSupport.h"
#include "KavoraDaemon/Core/KVComputerNameRequests.h"
#include "Platform/PerUserRecord.h"
#include "Platform/PropertyList.h"
#include "tests/Support/TempRoot.h"
#include "CommonSources/Utility/TRUtility.h"
#include "KavoraDaemon/ClassicDriver/KVClassicDestination.h"
#include "KavoraDaemon/LocalDatabase/KVMultipleComputerState.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>

#include <thread>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// The holders' record as the daemon gives it (each user's accounts) from
// the holders of each account.
QHash<uid_t, QStringList> holdingsOf(const QHash<QString, QList<uid_t>> &holders)
{
    QHash<uid_t, QStringList> held;
    for (auto account = holders.cbegin(); account != holders.cend(); ++account)
        for (const uid_t uid : account.value())
            held[uid] << account.key();
    return held;
}

class KVComputerNameRequestsTest : public ::testing::Test
{
protected:
    QString file() const { return root.filePath(QStringLiteral("var/lib/kavora/MultiplePCState.plist")); }
    QVariantMap save(const QString &name, bool deduplicated = false)
    {
        return KVComputerNameRequests::answer({{QStringLiteral("Action"), QStringLiteral("Save")}, {QStringLiteral("Name"), name}},
                                              QStringLiteral("acc"), deduplicated, file());
    }
    QString storedFor(const QString &account) const
    {
        return PropertyList::readFile(file()).toMap().value(account).toMap().value(QStringLiteral("MultipleMacFolderName")).toString();
    }
    // The drives these cases record, mounted in the table the daemon reads.
    void SetUp() override
    {
        QByteArray table = "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n";
        int minor = 17;
        for (const char *name : {"Holiday Drive", "Stick", "Other"}) {
            const QString volume = root.filePath(QStringLiteral("media/alice/") + QLatin1String(name));
            QDir().mkpath(volume);
            // The table writes a blank in a path as "\040".
            table += QByteArray::number(minor) + " 1 8:" + QByteArray::number(minor) + " / " + volume.toUtf8().replace(" ", "\\040")
                     + " rw - ext4 /dev/sdb" + QByteArray::number(minor) + " rw\n";
            ++minor;
        }
        root.writeFile(QStringLiteral("proc/self/mountinfo"), table);
    }
    TempRoot root;
};

TEST_F(KVComputerNameRequestsTest, TheNameIsCleanedToAFolderNameOfItsOwn)
{
    const struct
    {
        QString typed;
        QString stored;
    } cases[] = {
        {QStringLiteral("Office Mac"), QStringLiteral("OfficeMac")},
        {QStringLiteral("../../etc"), QStringLiteral("etc")},
        {QStringLiteral("a/b\\c"), QStringLiteral("abc")},
        {QStringLiteral("Büro_2–neu-x"), QStringLiteral("Büro_2–neu-x")},
        {QStringLiteral("bad\nname\x01"), QStringLiteral("badname")},
        {QStringLiteral("...///"), TRUtility::machineName()},
        // A second computer of one name drops its number; only a last word
        // wholly in parentheses is such a number.
        {QStringLiteral("Office Mac (2)"), QStringLiteral("OfficeMac")},
        {QStringLiteral("Anna\u2019s Mac Book (12)"), QStringLiteral("AnnasMacBook")},
        {QStringLiteral("Anna's Mac(2)"), QStringLiteral("AnnasMac2")},
        {QStringLiteral("(2)"), TRUtility::machineName()},
        {QStringLiteral("$%^ (3)"), TRUtility::machineName()},
        // The ends are letters or digits; marks stay with their letters.
        {QStringLiteral("_-Mac\u2013-"), QStringLiteral("Mac")},
        {QStringLiteral("e\u0301cole"), QStringLiteral("e\u0301cole")},
    };
    for (const auto &c : cases) {
        const QVariantMap answer = save(c.typed);
        EXPECT_EQ(answer.value("Status").toString(), QStringLiteral("Success")) << qPrintable(c.typed);
        EXPECT_EQ(answer.value("Name").toString(), c.stored) << qPrintable(c.typed);
        EXPECT_EQ(storedFor(QStringLiteral("acc")), c.stored) << qPrintable(c.typed);
    }
}

TEST_F(KVComputerNameRequestsTest, RefusalsLeaveEveryEntryAsItWas)
{
    root.writeFile(QStringLiteral("var/lib/kavora/.keep"), "");
    ASSERT_TRUE(PropertyList::writeFile(file(), QVariantMap{{"other", QVariantMap{{"EnableMultipleMacBackupKey", "1"}, {"MultipleMacFolderName", "Theirs"}}}}));
    EXPECT_EQ(KVComputerNameRequests::answer({{QStringLiteral("Action"), QStringLiteral("Get")}}, QStringLiteral("acc"), false, file())
                  .value("Name")
                  .toString(),
              TRUtility::machineName()) << "nothing stored: the computer's own name";
    EXPECT_EQ(save(QString(65, QLatin1Char('a'))).value("Status").toString(), QStringLiteral("Failed"));
    EXPECT_EQ(save(QStringLiteral("Dedup"), true).value("Status").toString(), QStringLiteral("Failed"));
    EXPECT_TRUE(storedFor(QStringLiteral("acc")).isEmpty());
    ASSERT_EQ(save(QString(64, QLatin1Char('a'))).value("Status").toString(), QStringLiteral("Success"));
    EXPECT_EQ(storedFor(QStringLiteral("other")), QStringLiteral("Theirs"));

    root.writeFile(QStringLiteral("var/lib/kavora/MultiplePCState.plist"), "broken");
    EXPECT_EQ(save(QStringLiteral("New")).value("Status").toString(), QStringLiteral("Failed"));
    EXPECT_EQ(PropertyList::readFile(file()).typeId(), QMetaType::UnknownType);
}

// A deduplicated account's name goes to its device first: the device is
// asked with the cleaned name, and only a name the device took is kept.
TEST_F(KVComputerNameRequestsTest, ADeduplicatedAccountsNameIsKeptOnlyOnceItsDeviceTookIt)
{
    QStringList asked;
    const auto renameAs = [&](const QString &refusal) {
        return [&asked, refusal](const QString &name) {
            asked << name;
            return refusal;
        };
    };
    const QVariantMap request{{QStringLiteral("Action"), QStringLiteral("Save")}, {QStringLiteral("Name"), QStringLiteral("Den PC")}};
    const QVariantMap refused = KVComputerNameRequests::answer(request, QStringLiteral("acc"), true, file(), renameAs(QStringLiteral("taken")));
    EXPECT_EQ(refused.value("Status").toString(), QStringLiteral("Failed"));
    EXPECT_TRUE(refused.value("Reason").toString().endsWith(QLatin1String("taken")));
    EXPECT_TRUE(storedFor(QStringLiteral("acc")).isEmpty());
    EXPECT_EQ(KVComputerNameRequests::answer(request, QStringLiteral("acc"), true, file(), renameAs(QString())).value("Status").toString(),
              QStringLiteral("Success"));
    EXPECT_EQ(storedFor(QStringLiteral("acc")), QStringLiteral("DenPC"));
    EXPECT_EQ(asked, (QStringList{QStringLiteral("DenPC"), QStringLiteral("DenPC")}));
    EXPECT_EQ(KVComputerNameRequests::answer(request, QStringLiteral("other"), false, file(), renameAs(QStringLiteral("x"))).value("Status").toString(),
              QStringLiteral("Success"))
        << "an account that does not deduplicate has no device to ask";
    EXPECT_EQ(asked.size(), 2);
}

} // namespace

// The drive of the account's local backups is kept in the account's own
// entry, and nothing else of the entry changes: an account that backs up at
// its root ("2", "0") stays there, a kept folder name stays; only an account
// without an entry, or one of mode "1" without a folder name, is given this
// computer's folder. A name that is no single folder name is refused with
// every entry left as it was.
TEST_F(KVComputerNameRequestsTest, TheLocalBackupDriveIsRecordedInTheAccountsOwnEntry)
{
    const auto record = [this](const QString &volume) {
        return KVComputerNameRequests::answer({{QStringLiteral("Action"), QStringLiteral("LocalBackupPath")},
                                               {QStringLiteral("LocalBackupPath"), volume}},
                                              QStringLiteral("acc"), false, file());
    };
    // The computer's name is letters and digits only: it is its own folder name.
    const QString machine = TRUtility::machineName();
    ASSERT_FALSE(machine.isEmpty());
    const QVariantMap others{{QStringLiteral("other"), QVariantMap{{QStringLiteral("MultipleMacFolderName"), QStringLiteral("TheirMac")},
                                                                  {QStringLiteral("LocalBackupPath"), QStringLiteral("Theirs")}}}};
    const auto entry = [](const char *mode, const QString &folder, const char *drive) {
        QVariantMap e;
        if (mode)
            e.insert(QStringLiteral("EnableMultipleMacBackupKey"), QString::fromLatin1(mode));
        if (!folder.isEmpty())
            e.insert(QStringLiteral("MultipleMacFolderName"), folder);
        if (drive)
            e.insert(QStringLiteral("LocalBackupPath"), QString::fromUtf8(drive));
        return e;
    };
    const struct
    {
        const char *name;
        QVariantMap before; // the account's entry, none when empty
        QString volume;
        QVariantMap after; // empty: refused, the file as it was
    } cases[] = {
        {"no entry", {}, QStringLiteral("Holiday Drive"), entry("1", machine, "Holiday Drive")},
        {"at the root after the listing", entry("2", {}, nullptr), QStringLiteral("Stick"), entry("2", {}, "Stick")},
        {"switched off", entry("0", {}, "Old"), QStringLiteral("Stick"), entry("0", {}, "Stick")},
        {"switched off with a folder kept", entry("0", QStringLiteral("Office"), nullptr), QStringLiteral("Stick"),
         entry("0", QStringLiteral("Office"), "Stick")},
        {"a folder of its own without a name", entry("1", {}, nullptr), QStringLiteral("Stick"), entry("1", machine, "Stick")},
        {"a kept folder name", entry("1", QStringLiteral("Office"), "Old"), QStringLiteral("Stick"),
         entry("1", QStringLiteral("Office"), "Stick")},
        {"a path", {}, QStringLiteral("../Stick"), {}},
        {"the parent", {}, QStringLiteral(".."), {}},
        {"no name", {}, QString(), {}},
        {"past the bound", {}, QString(256, QLatin1Char('x')), {}},
        {"an escape", {}, QStringLiteral("a\x1b[2Jb"), {}},
        {"a control byte", entry("2", {}, "Old"), QStringLiteral("a\x01" "b"), {}},
        {"a new line", {}, QStringLiteral("a\nb"), {}},
        {"a delete", {}, QStringLiteral("a\x7f" "b"), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QVariantMap state = others;
        if (!c.before.isEmpty())
            state.insert(QStringLiteral("acc"), c.before);
        root.writeFile(QStringLiteral("var/lib/kavora/.keep"), "");
        ASSERT_TRUE(PropertyList::writeFile(file(), state));
        const QVariantMap answer = record(c.volume);
        EXPECT_EQ(answer.value("Action").toString(), QStringLiteral("LocalBackupPath"));
        if (c.after.isEmpty()) {
            EXPECT_EQ(answer.value("Status").toString(), QStringLiteral("Failed"));
            EXPECT_EQ(answer.value("Reason").toString(), QStringLiteral("The local backup drive's name is not a drive name."));
            EXPECT_EQ(PropertyList::readFile(file()).toMap(), state);
            continue;
        }
        EXPECT_EQ(answer.value("Status").toString(), QStringLiteral("Success"));
        QVariantMap expected = others;
        expected.insert(QStringLiteral("acc"), c.after);
        EXPECT_EQ(PropertyList::readFile(file()).toMap(), expected);
    }
}

// A classic account at its root stays there once its drive is recorded:
// its next backup does not move into a new computer folder.
TEST_F(KVComputerNameRequestsTest, RecordingTheDriveKeepsAnAccountAtItsRoot)
{
    root.writeFile(QStringLiteral("var/lib/kavora/.keep"), "");
    ASSERT_TRUE(PropertyList::writeFile(file(), QVariantMap{{QStringLiteral("acc"), QVariantMap{{QStringLiteral("EnableMultipleMacBackupKey"), QStringLiteral("2")}}}}));
    ASSERT_TRUE(KVClassicDestination::forAccount(QStringLiteral("acc"), file()).remotePath.isEmpty());
    const QVariantMap answer = KVComputerNameRequests::answer({{QStringLiteral("Action"), QStringLiteral("LocalBackupPath")},
                                                               {QStringLiteral("LocalBackupPath"), QStringLiteral("Stick")}},
                                                              QStringLiteral("acc"), false, file());
    EXPECT_EQ(answer.value("Status").toString(), QStringLiteral("Success"));
    const KVClassicDestination::Folder after = KVClassicDestination::forAccount(QStringLiteral("acc"), file());
    EXPECT_TRUE(after.remotePath.isEmpty()) << "the online backups moved to " << after.remotePath.toStdString();
    EXPECT_TRUE(after.refused.isEmpty());
}

// The same drive again leaves the machine's file untouched, and a file
// that cannot be read is never written over.
TEST_F(KVComputerNameRequestsTest, TheDriveIsWrittenOnlyWhenTheEntryChanged)
{
    const auto record = [this](const QString &volume) {
        return KVComputerNameRequests::answer({{QStringLiteral("Action"), QStringLiteral("LocalBackupPath")},
                                               {QStringLiteral("LocalBackupPath"), volume}},
                                              QStringLiteral("acc"), false, file());
    };
    ASSERT_EQ(record(QStringLiteral("Stick")).value("Status").toString(), QStringLiteral("Success"));
    struct stat first{};
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &first), 0);
    ASSERT_EQ(record(QStringLiteral("Stick")).value("Status").toString(), QStringLiteral("Success"));
    struct stat again{};
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &again), 0);
    EXPECT_EQ(again.st_ino, first.st_ino) << "the same entry was written again";
    ASSERT_EQ(record(QStringLiteral("Other")).value("Status").toString(), QStringLiteral("Success"));
    struct stat changed{};
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &changed), 0);
    EXPECT_NE(changed.st_ino, first.st_ino);

    // The dashboard's choice of the drive goes through the same recording.
    root.writeFile(QStringLiteral("var/lib/kavora/MultiplePCState.plist"), "broken");
    EXPECT_FALSE(KVMultipleComputerState::recordLocalBackupDrive(file(), QStringLiteral("acc"), QStringLiteral("Stick")).isEmpty());
    QFile kept(file());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("broken"));
}

// The drive is recorded only as a mounted volume's name, as the dashboard's
// choice of it is: a name no volume has is refused with the file as it was.
TEST_F(KVComputerNameRequestsTest, ADriveNameNoMountedVolumeHasIsRefused)
{
    root.writeFile(QStringLiteral("var/lib/kavora/.keep"), "");
    const QVariantMap state{{QStringLiteral("acc"), QVariantMap{{QStringLiteral("LocalBackupPath"), QStringLiteral("Stick")}}}};
    ASSERT_TRUE(PropertyList::writeFile(file(), state));
    for (const QString &drive : {QStringLiteral("Elsewhere"), QStringLiteral("alice"), QStringLiteral("media")}) {
        const QVariantMap answer = KVComputerNameRequests::answer(
            {{QStringLiteral("Action"), QStringLiteral("LocalBackupPath")}, {QStringLiteral("LocalBackupPath"), drive}},
            QStringLiteral("acc"), false, file());
        EXPECT_EQ(answer.value("Status").toString(), QStringLiteral("Failed")) << qPrintable(drive);
        EXPECT_EQ(answer.value("Reason").toString(), QStringLiteral("The local backup drive is not a mounted volume.")) << qPrintable(drive);
        EXPECT_EQ(PropertyList::readFile(file()).toMap(), state) << qPrintable(drive);
        // The recording itself asks, whoever calls it.
        EXPECT_EQ(KVMultipleComputerState::recordLocalBackupDrive(file(), QStringLiteral("acc"), drive),
                  QStringLiteral("The local backup drive is not a mounted volume."))
            << qPrintable(drive);
        EXPECT_EQ(PropertyList::readFile(file()).toMap(), state) << qPrintable(drive);
    }
}

// A deduplicated account's save waits for the storage service: a drive the
// dashboard records in that wait stays in the entry the save writes. And
// writers on several threads at once each keep what they wrote.
TEST_F(KVComputerNameRequestsTest, WhatAnotherWriterRecordsMeanwhileSurvivesTheSave)
{
    const auto recordTheDriveMeanwhile = [this](const QString &) {
        EXPECT_EQ(KVMultipleComputerState::recordLocalBackupDrive(file(), QStringLiteral("acc"), QStringLiteral("Stick")), QString());
        return QString();
    };
    const QVariantMap answer = KVComputerNameRequests::answer(
        {{QStringLiteral("Action"), QStringLiteral("Save")}, {QStringLiteral("Name"), QStringLiteral("Den PC")}}, QStringLiteral("acc"),
        true, file(), recordTheDriveMeanwhile);
    ASSERT_EQ(answer.value("Status").toString(), QStringLiteral("Success")) << qPrintable(answer.value("Reason").toString());
    const QVariantMap entry = PropertyList::readFile(file()).toMap().value(QStringLiteral("acc")).toMap();
    EXPECT_EQ(entry.value(QStringLiteral("MultipleMacFolderName")).toString(), QStringLiteral("DenPC"));
    EXPECT_EQ(entry.value(QStringLiteral("LocalBackupPath")).toString(), QStringLiteral("Stick")) << "the drive recorded in the wait was lost";

    constexpr int kThreads = 4;
    constexpr int kAccountsEach = 15;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([this, t] {
            for (int i = 0; i < kAccountsEach; ++i)
                KVMultipleComputerState::recordLocalBackupDrive(file(), QStringLiteral("acc%1-%2").arg(t).arg(i), QStringLiteral("Stick"));
        });
    for (std::thread &writer : writers)
        writer.join();
    const QVariantMap state = PropertyList::readFile(file()).toMap();
    EXPECT_EQ(state.size(), 1 + kThreads * kAccountsEach);
    EXPECT_EQ(state.value(QStringLiteral("acc")).toMap(), entry);
}

// The file names every account of the machine: each holder of an account
// gets its entry in her own part (hers, 0600), the entries of other
// accounts never; a change rewrites the parts, and a user taken off an
// account loses its entry, her part with her last one.
TEST_F(KVComputerNameRequestsTest, EachHolderReadsTheEntriesOfHerAccountsAlone)
{
    constexpr uid_t kHers = 4201;
    constexpr uid_t kHis = 4202;
    QHash<QString, QList<uid_t>> holders{{QStringLiteral("acc"), {kHers}},
                                         {QStringLiteral("his"), {kHis}},
                                         {QStringLiteral("Shared"), {kHers, kHis, 0}}};
    KVMultipleComputerState::setReaders([&holders] { return holdingsOf(holders); });
    const auto forget = qScopeGuard([] { KVMultipleComputerState::setReaders({}); });
    const QVariantMap his{{QStringLiteral("MultipleMacFolderName"), QStringLiteral("HisPC")}};
    const QVariantMap shared{{QStringLiteral("MultipleMacFolderName"), QStringLiteral("Office")}};
    root.writeFile(QStringLiteral("var/lib/kavora/.keep"), "");
    ASSERT_TRUE(PropertyList::writeFile(file(), QVariantMap{{QStringLiteral("his"), his}, {QStringLiteral("Shared"), shared}}));
    ASSERT_EQ(save(QStringLiteral("Den PC")).value("Status").toString(), QStringLiteral("Success"));

    const auto part = [this](uid_t uid) { return PerUserRecord::partPath(file(), uid); };
    const auto entriesOf = [&part](uid_t uid) { return PropertyList::fromData(readAll(part(uid))).toMap(); };
    const QVariantMap hers = entriesOf(kHers);
    EXPECT_EQ(hers.keys(), (QStringList{QStringLiteral("Shared"), QStringLiteral("acc")}));
    EXPECT_EQ(hers.value(QStringLiteral("acc")).toMap().value(QStringLiteral("MultipleMacFolderName")).toString(), QStringLiteral("DenPC"));
    EXPECT_EQ(entriesOf(kHis), (QVariantMap{{QStringLiteral("his"), his}, {QStringLiteral("Shared"), shared}}));
    EXPECT_FALSE(QFileInfo::exists(part(0))) << "root reads the file itself";
    for (const uid_t uid : {kHers, kHis}) {
        struct stat status{};
        ASSERT_EQ(::stat(QFile::encodeName(part(uid)).constData(), &status), 0);
        EXPECT_EQ(status.st_uid, uid);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
    }

    // He is taken off the shared account, then off his own.
    holders[QStringLiteral("Shared")] = {kHers};
    ASSERT_TRUE(KVMultipleComputerState::shareParts(file()));
    EXPECT_EQ(entriesOf(kHis), (QVariantMap{{QStringLiteral("his"), his}}));
    holders.remove(QStringLiteral("his"));
    ASSERT_TRUE(KVMultipleComputerState::shareParts(file()));
    EXPECT_FALSE(QFileInfo::exists(part(kHis)));
    EXPECT_EQ(entriesOf(kHers).keys(), (QStringList{QStringLiteral("Shared"), QStringLiteral("acc")}));

    // A file that cannot be read leaves the parts as they were.
    root.writeFile(QStringLiteral("var/lib/kavora/MultiplePCState.plist"), "broken");
    EXPECT_FALSE(KVMultipleComputerState::shareParts(file()));
    EXPECT_EQ(entriesOf(kHers).keys(), (QStringList{QStringLiteral("Shared"), QStringLiteral("acc")}));
}

// A change of the file writes the parts from one reading of the holders'
// record, however many accounts the file names; a save that leaves the file
// as it was leaves the parts as they were. With no holders known (no daemon
// set them) no part is taken from its reader.
TEST_F(KVComputerNameRequestsTest, ThePartsAreWrittenOnlyWhenTheFileChangedFromOneReadingOfTheHolders)
{
    constexpr uid_t kHers = 4201;
    const QHash<QString, QList<uid_t>> holders{{QStringLiteral("acc"), {kHers}}, {QStringLiteral("his"), {4202}},
                                               {QStringLiteral("Shared"), {kHers}}};
    int readings = 0;
    KVMultipleComputerState::setReaders([&] {
        ++readings;
        return holdingsOf(holders);
    });
    const auto forget = qScopeGuard([] { KVMultipleComputerState::setReaders({}); });
    root.writeFile(QStringLiteral("var/lib/kavora/.keep"), "");
    ASSERT_TRUE(PropertyList::writeFile(
        file(), QVariantMap{{QStringLiteral("his"), QVariantMap{{QStringLiteral("MultipleMacFolderName"), QStringLiteral("HisPC")}}},
                            {QStringLiteral("Shared"), QVariantMap{{QStringLiteral("MultipleMacFolderName"), QStringLiteral("Office")}}}}));
    const QString part = PerUserRecord::partPath(file(), kHers);

    ASSERT_EQ(save(QStringLiteral("Den PC")).value("Status").toString(), QStringLiteral("Success"));
    EXPECT_EQ(readings, 1) << "the holders' record was read for each entry";
    ASSERT_TRUE(QFileInfo::exists(part));

    // Her part goes (a cleaner, say); the same name saved again changes
    // nothing in the file, so nothing is written and the record is not read.
    ASSERT_TRUE(QFile::remove(part));
    ASSERT_EQ(save(QStringLiteral("Den PC")).value("Status").toString(), QStringLiteral("Success"));
    EXPECT_EQ(readings, 1) << "an unchanged file rewrote the parts";
    EXPECT_FALSE(QFileInfo::exists(part));
    ASSERT_TRUE(KVMultipleComputerState::shareParts(file()));
    EXPECT_EQ(readings, 2);
    EXPECT_EQ(PropertyList::fromData(readAll(part)).toMap().keys(), (QStringList{QStringLiteral("Shared"), QStringLiteral("acc")}));

    KVMultipleComputerState::setReaders({});
    ASSERT_EQ(save(QStringLiteral("Hall PC")).value("Status").toString(), QStringLiteral("Success"));
    EXPECT_EQ(storedFor(QStringLiteral("acc")), QStringLiteral("HallPC"));
    EXPECT_TRUE(QFileInfo::exists(part)) << "with no holders known her part was taken";
}
