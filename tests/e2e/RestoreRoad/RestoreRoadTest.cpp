// Restores all the way: the built daemon backs a profile's folder up
// through the stand-in storage tool and then restores it, as the
// application asks over the command channel: into another folder and into
// the original place, one earlier version of a file, a folder from the
// trash, and restores that must end as failures with their reasons.
#include "Platform/ChildProcess.h"
#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "tests/e2e/Support/EditedNoteRestore.h"
#include "Platform/PropertyList.h"
#include "tests/Support/QtPrinters.h"
#include "tests/e2e/Support/Polling.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <algorithm>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QVariantMap folderEntry(const QString &path)
{
    return {{QStringLiteral("FileName"), path}, {QStringLiteral("FileType"), QStringLiteral("Folder")}};
}

QVariantMap fileEntry(const QString &localPath, const QString &accountPath)
{
    return {{QStringLiteral("FileName"), accountPath},
            {QStringLiteral("FileType"), QStringLiteral("File")},
            {QStringLiteral("fileSize"), QFileInfo(localPath).size()}};
}

class RestoreRoad : public DaemonRoadFixture
{
protected:
    // A folder of some tens of files: deep, with spaces and non-ASCII names.
    QStringList makeDocuments()
    {
        QStringList files;
        QString deep = QStringLiteral("Docs/deep");
        for (int level = 1; level < 8; ++level)
            deep += QStringLiteral("/level %1").arg(level);
        for (int i = 0; i < 30; ++i) {
            const QByteArray content = QByteArray::number(i * 7919).repeated(50 + i);
            const qint64 mtime = 1600000000 + i * 3600;
            switch (i % 3) {
            case 0:
                files << addFile(QStringLiteral("Docs/plain/file%1.txt").arg(i), content, mtime);
                break;
            case 1:
                files << addFile(QStringLiteral("Docs/with spaces/a file %1.txt").arg(i), content, mtime);
                break;
            default:
                files << addFile(deep + QStringLiteral("/Ünïcødé №%1 日本.txt").arg(i), content, mtime);
            }
        }
        return files;
    }

    // The account path of a local path that was backed up: online backups
    // keep the set below the computer's folder of the account.
    QString accountPath(const QString &localPath)
    {
        const QString base = storage() + QStringLiteral("/acc/home");
        const QString profileFolder = home().mid(root.path().size()) + QLatin1Char('/');
        QDirIterator files(base, QDir::Files, QDirIterator::Subdirectories);
        while (mAccountPrefix.isNull() && files.hasNext()) {
            const QString stored = files.next();
            if (const qsizetype at = stored.indexOf(profileFolder); at >= 0)
                mAccountPrefix = stored.mid(base.size(), at - base.size());
        }
        EXPECT_FALSE(mAccountPrefix.isNull()) << "nothing of the profile on the account";
        return mAccountPrefix + localPath.mid(root.path().size());
    }

    // Restores and reads its messages to the completion.
    QList<Progress> restore(int detailedType, const QVariantMap &operationData)
    {
        sendOperation(restoreRequest(detailedType, operationData));
        const QList<Progress> messages = readUntil();
        EXPECT_TRUE(jobRecordGone());
        return messages;
    }

    QString makeProfileFolder(const QString &name) const
    {
        const QString folder = home() + QLatin1Char('/') + name;
        QDir().mkpath(folder);
        giveTree(folder);
        return folder;
    }

    void expectSameFile(const QString &source, const QString &restored) const
    {
        const QFileInfo copy(restored);
        ASSERT_TRUE(copy.isFile()) << restored.toStdString();
        EXPECT_EQ(readAll(restored), readAll(source)) << restored.toStdString();
        EXPECT_EQ(copy.lastModified().toSecsSinceEpoch(), QFileInfo(source).lastModified().toSecsSinceEpoch())
            << restored.toStdString();
        EXPECT_EQ(copy.ownerId(), kAliceUid) << restored.toStdString();
    }

    // Moves account paths into the account's trash, as the application's
    // own storage-tool run does.
    void moveToTrash(const QStringList &paths)
    {
        const QString list = root.writeFile(QStringLiteral("tmp/trash-list"), paths.join(QLatin1Char('\n')).toUtf8());
        const ChildProcess::Result result = ChildProcess::run(
            {builtProgram(QStringLiteral("StandIns/stova/stova")), QStringLiteral("--delete-items"),
             QStringLiteral("--password-file=pw1"), QStringLiteral("--files-from=") + list,
             QStringLiteral("acc@storage.kavora.test::home/")},
            60000);
        EXPECT_TRUE(result.standardError.isEmpty()) << result.standardError.toStdString();
        giveTree(storage());
    }

    QString mAccountPrefix;
};

} // namespace

TEST_F(RestoreRoad, RestoresTheBackedUpFolderIntoAnotherFolderAndIntoItsPlace)
{
    const QStringList documents = makeDocuments();
    const QString single = addFile(QStringLiteral("single note.txt"), "one file alone", 1600000000);
    signIn();
    startDaemon();
    ASSERT_EQ(backUp(), 0);

    // Into another folder: the folder under its name, the file by itself.
    const QString elsewhere = makeProfileFolder(QStringLiteral("Restored"));
    sendOperation(restoreRequest(
        2, {{QStringLiteral("restoreLocation"), elsewhere},
            {QStringLiteral("restoreSetSize"), QVariantList{folderEntry(accountPath(data() + QStringLiteral("/Docs"))), fileEntry(single, accountPath(single))}}}));
    // The next restore is asked for the moment this one ends (as a page
    // does): it waits for this one to go, it is not refused.
    const QList<Progress> messages = readUntil();
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.first().type(), 0);
    EXPECT_EQ(messages.first().message.value(QStringLiteral("operationType")).toInt(), 2);
    EXPECT_EQ(completionStatus(messages), 0);
    const QVariantMap stats = completionStats(messages);
    EXPECT_EQ(stats.value(QStringLiteral("fileCountConsideredForEngine")).toInt(), documents.size() + 1);
    EXPECT_EQ(stats.value(QStringLiteral("fileCountSuccessForEngine")).toInt(), documents.size() + 1);
    EXPECT_FALSE(stats.contains(QStringLiteral("fileCountFailureForEngine")));
    for (const QString &file : documents)
        expectSameFile(file, elsewhere + file.mid(data().size()));
    expectSameFile(single, elsewhere + QStringLiteral("/single note.txt"));
    expectFileProgressPaced(messages);
    EXPECT_TRUE(std::any_of(messages.cbegin(), messages.cend(), [](const Progress &entry) { return entry.type() == 2; }))
        << "all lists written";
    EXPECT_TRUE(trace("InteractiveTrace.log").contains(QStringLiteral("Starting Operation With type OnlineRestoreOp")));
    EXPECT_TRUE(profileLogs().contains(QStringLiteral("single note.txt")));

    // The first list holds the file by its full path (the engine takes its
    // marker line for "--no-relative"); the engine runs with the cancel file
    // and without a time-out.
    const QString folder = operationFolder(QStringLiteral("Restore"));
    const QStringList arguments = QString::fromUtf8(readAll(folder + QStringLiteral("ArgData_0.txt"))).split(QLatin1Char('\n'));
    EXPECT_TRUE(arguments.contains(QStringLiteral("--no-relative")));
    EXPECT_TRUE(arguments.contains(QStringLiteral("--chk-cancel=") + folder + QStringLiteral("intCancel")));
    EXPECT_TRUE(arguments.filter(QStringLiteral("--timeout")).isEmpty());
    EXPECT_EQ(arguments.constLast(), elsewhere);

    // Into its place: what was lost comes back, the rest is in sync.
    const QString lost = documents.at(4);
    const QByteArray content = readAll(lost);
    QFile::remove(lost);
    const QList<Progress> again = restore(2, {{QStringLiteral("restoreLocation"), data()},
                                               {QStringLiteral("restoreSetSize"), QVariantList{folderEntry(accountPath(data() + QStringLiteral("/Docs")))}}});
    EXPECT_EQ(completionStatus(again), 0);
    EXPECT_EQ(readAll(lost), content);
    EXPECT_EQ(QFileInfo(lost).ownerId(), kAliceUid);
    const QVariantMap placed = completionStats(again);
    EXPECT_EQ(placed.value(QStringLiteral("fileCountSuccessForEngine")).toInt(), 1);
    EXPECT_EQ(placed.value(QStringLiteral("fileCountSyncForEngine")).toInt(), documents.size() - 1);
}

TEST_F(RestoreRoad, RestoresAnEarlierVersionAndAFolderFromTheTrash)
{
    const QString report = addFile(QStringLiteral("Notes/report.txt"), "the first words", 1600000000);
    addFile(QStringLiteral("Old/a.txt"), "a", 1600000000);
    addFile(QStringLiteral("Old/b.txt"), "bb", 1600000000);
    signIn();
    startDaemon();
    ASSERT_EQ(backUp(), 0);
    addFile(QStringLiteral("Notes/report.txt"), "the second words, longer", 1600099999);
    ASSERT_EQ(backUp(), 0);

    const QString versions = makeProfileFolder(QStringLiteral("Versions"));
    const QList<Progress> version = restore(6, {{QStringLiteral("restoreLocation"), versions},
                                                {QStringLiteral("versionRestoreType"), 1},
                                                {QStringLiteral("versionForRestore"), 1},
                                                {QStringLiteral("versionRestoreFileName"), accountPath(report)},
                                                {QStringLiteral("OVersionRestoreFileSizeInBytes"), 15.0}});
    EXPECT_EQ(completionStatus(version), 0);
    EXPECT_EQ(readAll(versions + QStringLiteral("/report.txt")), QByteArray("the first words"));
    EXPECT_EQ(version.last().data().value(QStringLiteral("restoreLocation")).toString(), versions);
    EXPECT_EQ(version.last().data().value(QStringLiteral("versionRestoreType")).toInt(), 1);
    EXPECT_EQ(readAll(report), QByteArray("the second words, longer")) << "the current file stays";

    const QString old = accountPath(data() + QStringLiteral("/Old"));
    moveToTrash({old});
    const QString fromTrash = makeProfileFolder(QStringLiteral("FromTrash"));
    const QList<Progress> trash = restore(3, {{QStringLiteral("restoreLocation"), fromTrash},
                                              {QStringLiteral("newDBStova"), 1},
                                              {QStringLiteral("restoreSetSize"), QVariantList{folderEntry(old)}}});
    EXPECT_EQ(completionStatus(trash), 0);
    EXPECT_EQ(readAll(fromTrash + QStringLiteral("/Old/a.txt")), QByteArray("a"));
    EXPECT_EQ(readAll(fromTrash + QStringLiteral("/Old/b.txt")), QByteArray("bb"));
}

// From the tenth version on, a version is still asked for in the tool's one
// form, three digits or more: a folder as it stood one backup back names its
// file by the distance of its versions, and a file ticked in a snapshot by
// the version the snapshot showed. Each comes back under its own name with
// that version's bytes.
TEST_F(RestoreRoad, VersionsFromTheTenthOnAreAskedForInOneFormAndComeBackUnderTheirNames)
{
    const auto words = [](int backup) { return QByteArray("the words of backup ") + QByteArray::number(backup); };
    const QString report = addFile(QStringLiteral("Notes/report.txt"), words(1), 1600000000);
    const QString kept = addFile(QStringLiteral("Notes/kept.txt"), "never changed", 1600000000);
    signIn();
    startDaemon();
    ASSERT_EQ(backUp(), 0);
    for (int backup = 2; backup <= 12; ++backup) {
        addFile(QStringLiteral("Notes/report.txt"), words(backup), 1600000000 + backup * 3600);
        ASSERT_EQ(backUp(), 0) << "backup " << backup;
    }
    // The lines of the report's versions the restore's engines were given
    // to fetch; the argument files of the run before are dropped first.
    const QString work = operationFolder(QStringLiteral("Restore"));
    const auto argumentFiles = [&] { return QDir(work).entryList({QStringLiteral("ArgData_*.txt")}, QDir::Files); };
    const auto forgetRun = [&] {
        for (const QString &name : argumentFiles())
            QFile::remove(work + name);
    };
    const auto askedVersions = [&] {
        QStringList lines;
        for (const QString &name : argumentFiles()) {
            for (const QString &argument : QString::fromUtf8(readAll(work + name)).split(QLatin1Char('\n'))) {
                if (argument.startsWith(QStringLiteral("--files-from=")))
                    lines << QString::fromUtf8(readAll(argument.mid(13))).split(QLatin1Char('\n'));
            }
        }
        return lines.filter(QStringLiteral("report.txt_TRVER"));
    };
    const auto versionedNames = [](const QString &folder) {
        QStringList names;
        QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            if (const QString name = files.next(); name.contains(QStringLiteral("_TRVER")))
                names << name;
        return names;
    };
    const QString stored = accountPath(report);

    // Current version 12, one backup back: version 11 of the report, the
    // file that never changed as it is.
    const QString asItWas = makeProfileFolder(QStringLiteral("AsItWas"));
    forgetRun();
    const QList<Progress> older = restore(6, {{QStringLiteral("restoreLocation"), asItWas},
                                              {QStringLiteral("versionRestoreType"), 0},
                                              {QStringLiteral("versionForRestore"), 1},
                                              {QStringLiteral("restoreSetSize"),
                                               QVariantList{folderEntry(accountPath(data() + QStringLiteral("/Notes")))}}});
    ASSERT_EQ(completionStatus(older), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
    const QStringList folderVersion = askedVersions();
    ASSERT_EQ(folderVersion.size(), 1) << qPrintable(folderVersion.join(QLatin1Char('\n')));
    EXPECT_TRUE(folderVersion.first().endsWith(QStringLiteral("/report.txt_TRVER011"))) << qPrintable(folderVersion.first());
    EXPECT_EQ(readAll(asItWas + QStringLiteral("/Notes/report.txt")), words(11));
    EXPECT_EQ(readAll(asItWas + QStringLiteral("/Notes/kept.txt")), QByteArray("never changed"));
    EXPECT_EQ(versionedNames(asItWas), QStringList()) << "a version comes back under its file's name";

    // A snapshot restore of the report as the snapshot showed it, into a
    // new folder.
    const auto restoreShown = [&](const QString &version, const QString &into) {
        QVariantMap shown = fileEntry(report, stored);
        shown.insert(QStringLiteral("fileVersion"), version);
        forgetRun();
        return restore(5, {{QStringLiteral("restoreLocation"), makeProfileFolder(into)},
                           {QStringLiteral("restoreSetSize"), QVariantList{shown}}});
    };
    // A snapshot that showed version 10 of the report.
    const QString snapshot = home() + QStringLiteral("/Snapshot");
    const QList<Progress> snapped = restoreShown(QStringLiteral("10"), QStringLiteral("Snapshot"));
    ASSERT_EQ(completionStatus(snapped), 0) << trace("InteractiveTrace.log").right(3000).toStdString();
    EXPECT_EQ(askedVersions(), QStringList{stored + QStringLiteral("_TRVER010")});
    EXPECT_EQ(readAll(snapshot + QStringLiteral("/report.txt")), words(10));
    EXPECT_EQ(versionedNames(snapshot), QStringList());
    EXPECT_EQ(readAll(report), words(12)) << "the current file stays";
    EXPECT_EQ(readAll(kept), QByteArray("never changed"));

    // A snapshot entry whose version is no number names no stored version:
    // refused and counted as failed, never fetched as the file stands now.
    const QString unnamed = home() + QStringLiteral("/Unnamed");
    const QList<Progress> refused = restoreShown(QStringLiteral("latest"), QStringLiteral("Unnamed"));
    EXPECT_NE(completionStatus(refused), 0);
    EXPECT_EQ(completionStats(refused).value(QStringLiteral("fileCountFailureForEngine")).toInt(), 1)
        << qPrintable(QJsonDocument(QJsonObject::fromVariantMap(completionStats(refused))).toJson());
    EXPECT_TRUE(QDir(unnamed).isEmpty());
    EXPECT_EQ(askedVersions(), QStringList());
}

TEST_F(RestoreRoad, RestoresThatCannotSucceedEndAsFailuresWithTheirReasons)
{
    makeDocuments();
    for (int i = 0; i < 4; ++i) {
        QByteArray content(600 * 1024, Qt::Uninitialized);
        for (qsizetype at = 0; at < content.size(); ++at)
            content[at] = char((at * 31 + i * 17) % 251);
        addFile(QStringLiteral("Big/%1.bin").arg(i), content);
    }
    signIn();
    startDaemon();
    ASSERT_EQ(backUp(), 0);
    const QVariantList documents{folderEntry(accountPath(data() + QStringLiteral("/Docs")))};

    // A destination the profile's user may not write: refused, nothing runs.
    const QString rootOwned = root.filePath(QStringLiteral("srv/closed"));
    QDir().mkpath(rootOwned);
    const QList<Progress> closed =
        restore(2, {{QStringLiteral("restoreLocation"), rootOwned}, {QStringLiteral("restoreSetSize"), documents}});
    EXPECT_EQ(completionStatus(closed), 1);
    EXPECT_TRUE(completionStats(closed).value(QStringLiteral("errorString")).toString().contains(
        QStringLiteral("The destination folder selected does not have write permission")))
        << completionStats(closed).value(QStringLiteral("errorString")).toString().toStdString();
    EXPECT_TRUE(QDir(rootOwned).isEmpty());

    // A folder the account does not hold: the search finds nothing.
    const QString target = makeProfileFolder(QStringLiteral("Target"));
    const QList<Progress> empty = restore(2, {{QStringLiteral("restoreLocation"), target},
                                              {QStringLiteral("restoreSetSize"),
                                               QVariantList{folderEntry(accountPath(data()) + QStringLiteral("/Never backed up"))}}});
    EXPECT_EQ(completionStatus(empty), 1);
    EXPECT_TRUE(completionStats(empty).value(QStringLiteral("errorString")).toString().contains(
        QStringLiteral("There are no files to restore")));

    // A full file system: no space left, the missing files named, no file
    // left half written under its own name.
    const QString small = makeProfileFolder(QStringLiteral("Small"));
    if (::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, "size=1m,mode=0755,uid=1000,gid=1000") != 0)
        GTEST_SKIP() << "tmpfs cannot be mounted here";
    const QList<Progress> full = restore(2, {{QStringLiteral("restoreLocation"), small},
                                             {QStringLiteral("restoreSetSize"), QVariantList{folderEntry(accountPath(data() + QStringLiteral("/Big")))}}});
    QStringList left;
    QMap<QString, QByteArray> leftBytes;
    QDirIterator items(small, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (items.hasNext()) {
        const QString path = items.next();
        left << path;
        leftBytes.insert(path, readAll(path));
    }
    ::umount2(QFile::encodeName(small).constData(), MNT_DETACH);
    EXPECT_EQ(completionStatus(full), 1);
    const QVariantMap stats = completionStats(full);
    EXPECT_TRUE(stats.value(QStringLiteral("errorString")).toString().contains(QStringLiteral("free space")))
        << stats.value(QStringLiteral("errorString")).toString().toStdString();
    const int considered = stats.value(QStringLiteral("fileCountConsideredForEngine")).toInt();
    const int success = stats.value(QStringLiteral("fileCountSuccessForEngine")).toInt();
    EXPECT_EQ(considered, 4);
    EXPECT_EQ(stats.value(QStringLiteral("fileCountFailureForEngine")).toInt(), considered - success);
    for (const QString &path : std::as_const(left)) {
        const QString name = QFileInfo(path).fileName();
        if (!name.startsWith(QLatin1Char('.')))
            EXPECT_EQ(leftBytes.value(path), readAll(data() + QStringLiteral("/Big/") + name)) << path.toStdString();
    }
    // Every file that did not come back is named with its reason, whether
    // the tool reported it or the daemon found it missing at the end.
    // (A file can also be written whole and still count as failed, when
    // the disk filled up as the tool finished it.)
    const QStringList failureLines = profileLogs().split(QLatin1Char('\n')).filter(QStringLiteral("Error Info"));
    for (int i = 0; i < 4; ++i) {
        const QString name = QStringLiteral("%1.bin").arg(i);
        if (!left.contains(small + QStringLiteral("/Big/") + name))
            EXPECT_FALSE(failureLines.filter(QStringLiteral("/Big/") + name).isEmpty())
                << name.toStdString() << " is not named in\n" << failureLines.join(QLatin1Char('\n')).toStdString();
    }
}

// Whatever mask the daemon was started with, what a restore makes keeps
// the usual modes: folders 0755, files 0644, nothing writable by others.
TEST_F(RestoreRoad, ARestoredTreeHasNoEntryOthersMayWrite)
{
    makeDocuments();
    signIn();
    const mode_t startMask = ::umask(0);
    startDaemon();
    ::umask(startMask);
    ASSERT_EQ(backUp(), 0);

    const QString target = makeProfileFolder(QStringLiteral("Restored"));
    const QList<Progress> messages = restore(2, {{QStringLiteral("restoreLocation"), target},
                                                 {QStringLiteral("restoreSetSize"),
                                                  QVariantList{folderEntry(accountPath(data() + QStringLiteral("/Docs")))}}});
    ASSERT_EQ(completionStatus(messages), 0);
    int entries = 0;
    QDirIterator items(target + QStringLiteral("/Docs"), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (items.hasNext()) {
        const QString path = items.next();
        struct stat info {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        EXPECT_EQ(info.st_mode & S_IWOTH, 0u) << path.toStdString();
        EXPECT_EQ(info.st_mode & 07777, S_ISDIR(info.st_mode) ? 0755u : 0644u) << path.toStdString();
        EXPECT_EQ(info.st_uid, kAliceUid) << path.toStdString();
        ++entries;
    }
    EXPECT_GE(entries, 30 + 10) << "the files and their folders";
}

// A restore into the original place over a note edited since its backup, as
// a schedule or the dashboard asks for it (no choice in the request) and as
// the restore page asks after its question: the edit is never lost without
// the user's say, an unchanged file is already present, and the completion
// counts what became of the edited one. An earlier version restored beside
// the edited note keeps it too.
TEST_F(RestoreRoad, ANoteEditedSinceItsBackupIsKeptReplacedOrSkippedAsTheRequestSays)
{
    const QString note = addFile(QStringLiteral("Notes/note.txt"), "as it was backed up", 1600000000);
    const QString same = addFile(QStringLiteral("Notes/same.txt"), "never changed", 1600000000);
    signIn();
    startDaemon();
    ASSERT_EQ(backUp(), 0);
    const QString notes = data() + QStringLiteral("/Notes");
    const QVariantList set{folderEntry(accountPath(notes))};
    for (const EditedNoteCase &c : editedNoteCases()) {
        SCOPED_TRACE(c.choice ? c.choice : "no choice");
        removeCopiesBesideTheNote(notes);
        addFile(QStringLiteral("Notes/note.txt"), "edited after the backup", 1700000000);
        giveTree(home());
        QVariantMap operationData{{QStringLiteral("restoreLocation"), data()}, {QStringLiteral("restoreSetSize"), set}};
        if (c.choice)
            operationData.insert(QStringLiteral("existingFileChoice"), QLatin1String(c.choice));
        const QList<Progress> messages = restore(2, operationData);
        ASSERT_EQ(completionStatus(messages), 0);
        EXPECT_EQ(readAll(same), QByteArray("never changed"));
        expectEditedNoteOutcome(c, notes, completionStats(messages), 0, kAliceUid);
        EXPECT_EQ(QDir(notes).entryList(QDir::Files | QDir::Hidden).size(), 2 + c.beside) << "no second name left behind";
    }

    // The backed-up version into the note's own folder: the edit stays.
    removeCopiesBesideTheNote(notes);
    addFile(QStringLiteral("Notes/note.txt"), "edited after the backup", 1700000000);
    giveTree(home());
    const QList<Progress> version = restore(6, {{QStringLiteral("restoreLocation"), notes},
                                                {QStringLiteral("versionRestoreType"), 1},
                                                {QStringLiteral("versionForRestore"), 1},
                                                {QStringLiteral("versionRestoreFileName"), accountPath(note)},
                                                {QStringLiteral("OVersionRestoreFileSizeInBytes"), 19.0}});
    EXPECT_EQ(completionStatus(version), 0);
    EXPECT_EQ(readAll(note), QByteArray("edited after the backup"));
    const QStringList beside = QDir(notes).entryList({QStringLiteral("note (restored *).txt")}, QDir::Files);
    ASSERT_EQ(beside.size(), 1);
    EXPECT_EQ(readAll(notes + QLatin1Char('/') + beside.constFirst()), QByteArray("as it was backed up"));
    EXPECT_EQ(completionStats(version).value(QStringLiteral("fileCountKeptBothForEngine")).toInt(), 1);
}

// A paused restore moves nothing until it is resumed, then ends whole: the
// pause reaches the running tool, it is not only reported. The storage
// moves a file at a time and each is slowed to its full speed, so that the
// restore is still going when it is paused.
TEST_F(RestoreRoad, APausedRestoreMovesNoBytesUntilResumedAndThenEndsWhole)
{
    QStringList files;
    for (int i = 0; i < 40; ++i)
        files << addFile(QStringLiteral("Bulk/part%1.bin").arg(i, 2, 10, QLatin1Char('0')), QByteArray(16000, char('a' + i % 26)),
                         1600000000 + i);
    signIn();
    // A backup limit of the settings stays the backup's: the restore is not
    // slowed by it and ends in the time the test allows.
    writeDaemonPreferences({{QStringLiteral("BandwidthThrottleKey"), 1}});
    startDaemon();
    ASSERT_EQ(backUp(), 0);
    writeStandInConfig(32000);

    const QString into = makeProfileFolder(QStringLiteral("Held"));
    QVariantMap operationData{{QStringLiteral("restoreLocation"), into},
                              {QStringLiteral("restoreSetSize"), QVariantList{folderEntry(accountPath(data() + QStringLiteral("/Bulk")))}}};
    sendOperation(restoreRequest(2, operationData));
    ASSERT_TRUE(waitFor([&] { return bytesBelow(into) > 0; }, 60000)) << "the restore never began to bring files";

    QVariantMap pause = restoreRequest(2, operationData);
    pause.insert(QStringLiteral("actionType"), 1);
    sendOperation(pause);
    ASSERT_FALSE(readUntil(4, 30000).isEmpty()) << "the restore was not reported paused";
    EXPECT_TRUE(waitFor([&] { return everyStorageToolHeld(); }, 30000)) << "the storage tools were not held";
    const qint64 held = bytesBelow(into);
    ASSERT_LT(held, 40 * 16000) << "the restore ended before it was paused";
    QThread::msleep(2500);
    EXPECT_EQ(bytesBelow(into), held) << "bytes arrived while the restore was paused";

    QVariantMap resume = pause;
    resume.insert(QStringLiteral("actionType"), 2);
    sendOperation(resume);
    const QList<Progress> messages = readUntil(6, 120000);
    EXPECT_EQ(completionStatus(messages), 0);
    EXPECT_TRUE(jobRecordGone());
    for (const QString &file : std::as_const(files))
        expectSameFile(file, into + QStringLiteral("/Bulk/") + QFileInfo(file).fileName());
    EXPECT_EQ(bytesBelow(into), 40 * 16000) << "a partial copy was left";
}
