// The engine's single-list uploader against the stand-in storage tool: what
// the tool's error file and exit say decides the answer, the error file
// goes, and a second upload asked while one runs is refused.
#include "KavoraSync/Transfer/Backup.h"
#include "KavoraSync/Transfer/SyncToolInvocation.h"
#include "tests/Support/SpinUntil.h"
#include "tests/Support/StandInAccountRoot.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <thread>

using kavora::sync::Backup;

namespace {

// Everything a preview upload names, in the folder of its list.
struct PreviewUpload
{
    // Kept without a trailing slash; the arguments add one where the folder is the source of the
    // upload.
    QString folder;
    QString list;
    // The file named to the tool by "--errlog-from=", where it reports files it refuses.
    QString errors;
    QStringList arguments;
};

// Lays out one preview, a list naming it and an empty error file below the root, then builds the
// full command line by hand. The root has to outlive the returned value, which holds only paths
// into it.
PreviewUpload previewUpload(const StandInAccountRoot &root, const QString &password, const QByteArray &preview)
{
    PreviewUpload upload;
    upload.folder = root.path(QStringLiteral("Thumbs"));
    QDir().mkpath(upload.folder + QStringLiteral("/Album"));
    QFile file(upload.folder + QStringLiteral("/Album/a.png_THSML"));
    file.open(QIODevice::WriteOnly);
    file.write(preview);
    file.close();
    upload.list = upload.folder + QStringLiteral("/source.txt");
    QFile list(upload.list);
    list.open(QIODevice::WriteOnly);
    // The entry starts with a slash but is meant relative to the source folder:
    // "/Album/a.png_THSML" stands for the file in "Thumbs/Album".
    list.write("/Album/a.png_THSML");
    list.close();
    upload.errors = upload.folder + QStringLiteral("/error.rtf");
    // Creates the error file empty. It has to exist beforehand, or the later check that it is gone
    // would prove nothing.
    QFile(upload.errors).open(QIODevice::WriteOnly);

    kavora::sync::User user;
    user.setUserName(QStringLiteral("Alice"));
    user.setStovaServerIP(QStringLiteral("storage.test"));
    user.setPort(QStringLiteral("--port=443"));
    // The user holds the path of the password's file, not the password, so the arguments built
    // from it name only that path.
    user.setEncPassword(SyncToolInvocation::writeSecretFile(root.path(QStringLiteral("secrets")), QStringLiteral("pass"), password));
    // Options come first, then the account's arguments, and the source folder and remote target
    // close the list in that order.
    upload.arguments = QStringList{QStringLiteral("--encode"), QStringLiteral("--relative"), QStringLiteral("--timeout=120"),
                                   QStringLiteral("--errlog-from=") + upload.errors, QStringLiteral("--thumbnail")}
                       + SyncToolInvocation::accountArguments(user)
                       + QStringList{QStringLiteral("--temp=") + upload.folder, QStringLiteral("--files-from=") + upload.list,
                                     upload.folder + QLatin1Char('/'), SyncToolInvocation::remoteSpec(user, QStringLiteral("/"))};
    return upload;
}

bool storedPreview(const QString &storage)
{
    // The search goes by file name through all subfolders, so the test need not know where below
    // the storage an account's files are kept.
    QDirIterator it(storage, {QStringLiteral("a.png_THSML")}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext();
}

TEST(SyncSingleListUpload, TheErrorFileAndTheExitDecideAndTheErrorFileGoes)
{
    // The byte strings give their length: 4 escaped bytes and the 8 characters of " preview" make
    // 12. The space also ends the last hex escape. The third row sends a good preview with a wrong
    // password, so its failure can only come from the account.
    const struct {
        const char *name;
        const char *password;
        QByteArray preview;
        int result;
        const char *error;
    } cases[] = {
        {"a preview is sent", "pw1", QByteArray("\xFF\xD8\xFF\xE0 preview", 12), 0, ""},
        {"the tool refuses a file in its error file", "pw1", QByteArray("not a picture"), -1, "not a JPEG preview"},
        {"the tool fails with an empty error file", "wrong", QByteArray("\xFF\xD8\xFF\xE0 preview", 12), -1,
         "kvstova error: the tool ended with status"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets its own root, so a preview stored by one row cannot pass for the result of
        // the next.
        StandInAccountRoot root;
        const PreviewUpload upload = previewUpload(root, QLatin1String(c.password), c.preview);
        Backup backup;
        backup.initWith(StandInAccountRoot::stovaPath(), QStringLiteral("alice"), QString(), QStringLiteral("--port=443"),
                        QStringLiteral("storage.test"), upload.errors, upload.list, QStringLiteral("/"), true, false, true,
                        QString());
        EXPECT_TRUE(backup.uploadLogFlag());
        // The flag is off although the arguments hold "--thumbnail": this call runs the arguments
        // as they are given.
        EXPECT_FALSE(backup.thumbnailUploadFlag());
        EXPECT_EQ(backup.RunKVSTOVACommand(upload.arguments), c.result);
        EXPECT_TRUE(backup.lastError().contains(QLatin1String(c.error))) << backup.lastError().toStdString();
        // The error text and the result must agree both ways: a success leaves no words behind and
        // a failure always has some.
        EXPECT_EQ(backup.lastError().isEmpty(), c.result == 0);
        EXPECT_EQ(storedPreview(root.storage()), c.result == 0);
        // The error file goes after a success, a refused file and a failed run alike.
        EXPECT_FALSE(QFileInfo::exists(upload.errors));
    }
}

TEST(SyncSingleListUpload, ASecondUploadWhileOneRunsIsRefused)
{
    StandInAccountRoot root;
    // A tool that waits for the test's word before it ends.
    const QString tool = root.path(QStringLiteral("slow-tool"));
    const QString started = root.path(QStringLiteral("started"));
    const QString go = root.path(QStringLiteral("go"));
    QFile script(tool);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The script creates the "started" file to show it is running, then looks for the "go" file
    // every 0.02 seconds. The single quotes keep paths with spaces whole.
    script.write(QStringLiteral("#!/bin/sh\n: > '%1'\nwhile [ ! -f '%2' ]; do sleep 0.02; done\n").arg(started, go).toUtf8());
    // Closing flushes the text, and Linux refuses to execute a file that is still open for
    // writing.
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    Backup backup;
    backup.initWith(tool, QStringLiteral("alice"), QString(), QString(), QString(), root.path(QStringLiteral("errors")),
                    QString(), QStringLiteral("/"), true, false, true, QString());
    // Starts at 1, which is neither the 0 of a success nor the -1 of a refusal, so the later check
    // shows that the thread really stored its answer.
    int first = 1;
    std::thread running([&] { first = backup.RunKVSTOVACommand({}); });
    // The second call may only come once the first tool is known to run; otherwise the two could
    // race and either might be the one refused.
    ASSERT_TRUE(spinUntil([&] { return QFileInfo::exists(started); }));
    // The refusal has to come at once. The "go" file is created only after this call, so a second
    // tool let through here would wait without end.
    EXPECT_EQ(backup.RunKVSTOVACommand({}), -1);
    QFile(go).open(QIODevice::WriteOnly);
    // The join comes before "first" is read, as the thread writes that variable without a lock.
    running.join();
    EXPECT_EQ(first, 0);
    // The refusal held only while the first ran.
    QFile::remove(started);
    // The "go" file is still there, so the tool ends at once. Its fresh "started" file proves that
    // it ran, and that 0 was not merely returned.
    EXPECT_EQ(backup.RunKVSTOVACommand({}), 0);
    EXPECT_TRUE(QFileInfo::exists(started));
}

bool storedFile(const QString &storage, const QString &name, const QString &below)
{
    // The folder text is looked for anywhere in the full path, and an empty one matches every
    // path, so the search then goes by name alone.
    QDirIterator it(storage, {name}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // The call to next() also moves the iterator on; without it the loop would not end.
        if (it.next().contains(below))
            return true;
    }
    return false;
}

// The upload of one list builds its own arguments: a preview list, a plain
// list into a folder of the account (as the session logs go) and a refused
// run. The tool's output and error streams go to files beside the error
// file, which never stay; a refusal keeps the tool's words.
TEST(SyncSingleListUpload, AListGoesIntoItsServerFolderByItsOwnArguments)
{
    // A null "stored" marks the row where nothing may reach the storage; the others name the file
    // and a part of the path it must lie under.
    const struct {
        const char *name;
        bool thumbnail;
        const char *password;
        const char *serverPath;
        int result;
        const char *stored;
        const char *below;
    } cases[] = {
        {"previews", true, "pw1", "/", 0, "a.png_THSML", "Album"},
        {"a plain list into a folder", false, "pw1", "/backup_restore_logs_do_not_delete/mac/", 0, "a.png_THSML",
         "backup_restore_logs_do_not_delete/mac/Album"},
        {"a wrong password", false, "wrong", "/logs/", -1, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StandInAccountRoot root;
        const PreviewUpload upload = previewUpload(root, QLatin1String(c.password), QByteArray("\xFF\xD8\xFF\xE0 preview", 12));
        // "--password-file=" has 16 characters, so mid(16) leaves the bare path. value(0) yields
        // an empty string if the option is not there, where at(0) would be out of range.
        const QString passwordFile = upload.arguments.filter(QStringLiteral("--password-file=")).value(0).mid(16);
        Backup backup;
        backup.initWith(StandInAccountRoot::stovaPath(), QStringLiteral("Alice"), passwordFile, QStringLiteral("--port=443"),
                        QStringLiteral("storage.test"), upload.errors, upload.folder, QString::fromLatin1(c.serverPath), false,
                        false, true, QString());
        backup.setThumbnailUploadFlag(c.thumbnail);
        // This only builds the list and runs nothing, so "O" and "E" can be plain words for the
        // two stream files.
        const QStringList arguments =
            backup.uploadArguments(upload.list, QString::fromLatin1(c.serverPath), QStringLiteral("O"), QStringLiteral("E"));
        EXPECT_EQ(arguments.contains(QStringLiteral("--thumbnail")), c.thumbnail);
        EXPECT_TRUE(arguments.contains(QStringLiteral("--files-from=") + upload.list));
        EXPECT_EQ(arguments.last(), QStringLiteral("alice@storage.test::travine") + QLatin1String(c.serverPath));
        EXPECT_EQ(arguments.value(arguments.size() - 2), upload.folder + QLatin1Char('/'));

        // The real run builds its arguments itself from the same list and path, so the list
        // checked above is not passed in.
        EXPECT_EQ(backup.BackupData(upload.list, QString::fromLatin1(c.serverPath)), c.result) << backup.lastError().toStdString();
        EXPECT_EQ(backup.lastError().isEmpty(), c.result == 0) << backup.lastError().toStdString();
        if (c.stored)
            EXPECT_TRUE(storedFile(root.storage(), QLatin1String(c.stored), QLatin1String(c.below)));
        else
            EXPECT_FALSE(storedFile(root.storage(), QStringLiteral("a.png_THSML"), QString()));
        // The stream files would lie beside the error file, so this folder is searched by their
        // name patterns, after failed runs too.
        const QStringList streams = QDir(upload.folder).entryList({QStringLiteral("outFile_*"), QStringLiteral("errorFile_*")});
        EXPECT_TRUE(streams.isEmpty()) << streams.join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(QFileInfo::exists(upload.errors));
    }
}

} // namespace
