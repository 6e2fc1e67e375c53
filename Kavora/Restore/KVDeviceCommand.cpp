/*
 * Turns a numbered operation and two maps of details into a run of an external command-line tool
 * and returns its output and error text. run() puts runNow() on a pool thread and delivers the
 * result through a future watcher. runNow() writes secrets and lists into a temporary folder, adds
 * the options from argumentsForOperationType() and starts the tool, reading large answers back
 * from files. A Canceller shared by caller and run holds the cancel flag and the registered runner
 * under one lock.
 */
#include "Kavora/Restore/KVDeviceCommand.h"

#include "CommonSources/StovaLib/KVCommandDelegate.h"
#include "CommonSources/StovaLib/KVCommandExcecuter.h"
#include "CommonSources/StovaLib/StovaArgumentFile.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/urlEncode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QScopeGuard>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// A missing key reads as an empty string, so the callers test isEmpty() and need no separate check
// for presence.
QString detail(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

// A text (a secret, a list) in a file only its owner may read; empty when
// it cannot be written.
QString secretFile(const QTemporaryDir &folder, const QString &name, const QString &secret)
{
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    // The permissions are narrowed while the file is still empty, so the secret is not written
    // under wider ones.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = secret.toUtf8();
    // The count is compared in UTF-8 bytes, not characters: "é" is one character but two bytes. An
    // empty text still gives a valid path, so an empty result means failure and not an empty
    // secret.
    return file.write(bytes) == bytes.size() ? file.fileName() : QString();
}

// 5 * 1024 * 1024 bytes, handed to the runner as the size of one piece in file mode.
constexpr qint64 kToolFilePieceBytes = 5242880;

// Whether the operation's whole answer may be large: the tool then writes it
// to its own files, which are read back in pieces after it ends.
bool writesToolFiles(int type)
{
    // The paged searches stay out of this list: they ask for at most 1000 rows and return their
    // answer through the ordinary run.
    return type == KVDeviceCommand::Search || type == KVDeviceCommand::FolderVersionSearch
           || type == KVDeviceCommand::TrashSearch;
}

// The reader of a run in file mode: the output file's pieces come as chunk
// files of the folder, taken in the order they were written; a cancelled
// run reads no further piece.
class ToolFilesReader : public KVCommandDelegate
{
public:
    ToolFilesReader(QString chunks, std::function<bool()> cancelled)
        : mChunks(std::move(chunks)), mCancelled(std::move(cancelled))
    {
    }
    // The output and error callbacks are left empty because runNow() takes the text from mOutput,
    // outStr() and errorStr() once the run has ended.
    void getOutput(const QString &) override {}
    void getError(const QString &) override {}
    void onTaskCompletion() override {}
    bool isCanceled() override { return mCancelled && mCancelled(); }
    void readOutPut(KVCommandExcecuter *) override
    {
        QDir folder(mChunks);
        // The order rests on the file names, compared as text: "10" would come before "9", so the
        // names must sort the way the pieces were written.
        for (const QString &name : folder.entryList(QDir::Files, QDir::Name)) {
            QFile chunk(folder.filePath(name));
            if (chunk.open(QIODevice::ReadOnly))
                mOutput += QString::fromUtf8(chunk.readAll()) + QLatin1Char('\n');
            // Removed once read, so a later call on the same folder does not add the piece to
            // mOutput a second time.
            chunk.remove();
        }
    }
    QString mOutput;

private:
    QString mChunks;
    std::function<bool()> mCancelled;
};

} // namespace

const QString KVDeviceCommand::kSystemName = QStringLiteral("Linux");

QString KVDeviceCommand::systemVersion()
{
    return QStringLiteral("%1 %2").arg(kSystemName, QSysInfo::kernelVersion());
}

QStringList KVDeviceCommand::argumentsForOperationType(int type, const QVariantMap &object, const QVariantMap &userDetails)
{
    // The proxy option is present even without a proxy, with an empty value. The rest follows in a
    // fixed order: the operation's options, the device details for create and link, the port, and
    // the target last. A type that matches no branch gets just the proxy, port and target.
    QStringList arguments = {detail(object, "proxyargument").isEmpty() ? QStringLiteral("--proxy=")
                                                                       : detail(object, "proxyargument")};
    if (type == ListDevices) {
        arguments << QStringLiteral("--list-device");
    } else if (type == DatabaseType) {
        arguments << QStringLiteral("--db-type");
    } else if (type == Search || type == FolderVersionSearch || type == TrashSearch) {
        arguments << QStringLiteral("--timeout=900") << QStringLiteral("--search");
        // A missing or non-numeric "folderVersion" converts to 0 and is sent as
        // "--prv-versions=0".
        if (type == FolderVersionSearch)
            arguments << QStringLiteral("--file")
                      << QStringLiteral("--prv-versions=%1").arg(object.value(QStringLiteral("folderVersion")).toLongLong());
        else if (type == TrashSearch)
            arguments << QStringLiteral("--trash");
    } else if (type == GetQuota) {
        arguments << QStringLiteral("--get-quota");
    } else if (type == QuotaFromFile) {
        arguments << QStringLiteral("--quota-fromfile");
    } else if (type == CreateDevice) {
        arguments << QStringLiteral("--create-bucket") << QStringLiteral("--timeout=900");
    } else if (type == LinkDevice) {
        arguments << QStringLiteral("--link-bucket");
    } else if (type == ListFolder) {
        arguments << QStringLiteral("--auth-list") << QStringLiteral("--device-id=") + detail(object, "deviceid");
    } else if (type == ListTrashFolder) {
        arguments << QStringLiteral("--auth-list") << QStringLiteral("--trash");
        // The device is optional here, unlike in ListFolder: without an id the option is left out
        // altogether instead of being sent empty.
        if (!detail(object, "deviceid").isEmpty())
            arguments << QStringLiteral("--device-id=") + detail(object, "deviceid");
    } else if (type == SnapshotListing) {
        arguments << QStringLiteral("--timeout=900") << QStringLiteral("--snap-shot2") << QStringLiteral("--snapshot-sdate=0")
                  << QStringLiteral("--snapshot-edate=") + detail(object, "enddate")
                  << QStringLiteral("--device-id=") + detail(object, "deviceid");
    } else if (type == UploadRate) {
        // The tool sends for ten seconds and answers with the rate.
        arguments << QStringLiteral("--trf-uprate") << QStringLiteral("--trf-time=10");
    } else if (type == DownloadRate) {
        // The tool reads from the account's home on its server and answers
        // with the rate.
        arguments << QStringLiteral("--trf-downrate") << QStringLiteral("--trf-time=10");
    } else if (type == ListFolderNoDevice) {
        arguments << QStringLiteral("--timeout=900") << QStringLiteral("--auth-list2");
    } else if (type == PagedSearch || type == PagedTrashSearch) {
        arguments << QStringLiteral("--timeout=900") << QStringLiteral("--file") << QStringLiteral("--search");
        if (type == PagedTrashSearch)
            arguments << QStringLiteral("--trash");
        // The folder row belongs to the device form alone. With device "D1", "flrowid" 40 and
        // "rowid" 2000 the options are "--fld-rowid=40 --rowid=2000 --limit=1000 --device-id=D1";
        // without a device only the row and the limit remain.
        const bool device = !detail(object, "deviceid").isEmpty();
        if (device)
            arguments << QStringLiteral("--fld-rowid=") + detail(object, "flrowid");
        arguments << QStringLiteral("--rowid=") + detail(object, "rowid") << QStringLiteral("--limit=1000");
        if (device)
            arguments << QStringLiteral("--device-id=") + detail(object, "deviceid");
    } else if (type == DeleteItems) {
        arguments << QStringLiteral("--delete-items");
        // The two account kinds get different options: without a device the paths are sent with
        // "--no-relative" and a timeout, with one only the device id is added.
        if (detail(object, "deviceid").isEmpty())
            arguments << QStringLiteral("--no-relative") << QStringLiteral("--timeout=900");
        else
            arguments << QStringLiteral("--device-id=") + detail(object, "deviceid");
        // "filesfrom" is the path of the list file. runNow() fills it in from "fileslist"; a
        // direct caller of this method has to supply it.
        arguments << QStringLiteral("--files-from=") + detail(object, "filesfrom");
    } else if (type == MoveToOriginal) {
        arguments << QStringLiteral("--moveto-original") << QStringLiteral("--no-relative") << QStringLiteral("--timeout=900");
        if (!detail(object, "deviceid").isEmpty())
            arguments << QStringLiteral("--device-id=") + detail(object, "deviceid");
        arguments << QStringLiteral("--files-from=") + detail(object, "filesfrom");
    } else if (type == DeleteFromTrash) {
        // A deduplicated account empties its device's trash ("/" is all of
        // it), an account on the newer database its one trash.
        const bool oneTrash = !detail(object, "deviceid").isEmpty() || object.value(QStringLiteral("newdb")).toBool();
        // A device id or "newdb" alone is enough for "--empty-trash"; with neither, the option is
        // "--deletefrom-trash". The device id is added separately below, so a "newdb" account
        // without one sends "--empty-trash" and no device.
        arguments << (oneTrash ? QStringLiteral("--empty-trash") : QStringLiteral("--deletefrom-trash"))
                  << QStringLiteral("--timeout=900");
        if (!detail(object, "deviceid").isEmpty())
            arguments << QStringLiteral("--device-id=") + detail(object, "deviceid");
        arguments << QStringLiteral("--files-from=") + detail(object, "filesfrom");
    } else if (type == RenameItems) {
        arguments << QStringLiteral("-v") << QStringLiteral("--rename2") << QStringLiteral("--timeout=90");
        if (!detail(object, "deviceid").isEmpty())
            arguments << QStringLiteral("--device-id=") + detail(object, "deviceid");
        arguments << QStringLiteral("--files-from=") + detail(object, "filesfrom");
    } else if (type == FolderSize) {
        arguments << QStringLiteral("-v") << QStringLiteral("--get-size") << QStringLiteral("--timeout=900");
        if (!detail(object, "deviceid").isEmpty())
            arguments << QStringLiteral("--device-id=") + detail(object, "deviceid");
    } else if (type == FolderSizeSnapshot) {
        arguments << QStringLiteral("--timeout=900") << QStringLiteral("--snap-shot2") << QStringLiteral("--snapshot-sdate=0")
                  << QStringLiteral("--snapshot-edate=") + detail(object, "enddate") << QStringLiteral("--folder-size")
                  << QStringLiteral("--device-id=") + detail(object, "deviceid");
    } else if (type == ItemProperties) {
        arguments << QStringLiteral("--timeout=900") << QStringLiteral("--properties");
        if (!detail(object, "deviceid").isEmpty())
            arguments << QStringLiteral("--device-id=") + detail(object, "deviceid");
    } else if (type == VersionsOfLocalBackup) {
        // The account's own key is told by its stored form: a default-key
        // account keeps the word itself.
        const bool defaultKey = KVStringExtensions::decryptedString(detail(userDetails, "pvtkey")) == QLatin1String("pvtkey");
        arguments << QStringLiteral("--version-info") << QStringLiteral("--no-relative") << QStringLiteral("--enc-opt")
                  << QStringLiteral("--mask-name") << QStringLiteral("--portable");
        // The value is 1 when the decrypted key is the word "pvtkey" and 0 for anything else, an
        // empty key included. Leaving the option out is a third state, distinct from 0.
        if (object.value(QStringLiteral("keysagree")).toBool())
            arguments << QStringLiteral("--def-local=%1").arg(defaultKey ? 1 : 0);
        arguments << QStringLiteral("--portable-dest=") + detail(object, "poratbleDest") << QStringLiteral("--timeout=900");
    } else if (type >= VersionsOfDevice && type <= VersionsInTrash) {
        // Covers the values 24 to 27, so the enum must keep these four adjacent. 24 adds the
        // device, 25 the device and the trash, 26 neither, and 27 the trash alone; 28 has its own
        // branch above.
        arguments << QStringLiteral("--version-info") << QStringLiteral("--no-relative") << QStringLiteral("--timeout=900");
        if (type == VersionsOfDeviceTrash || type == VersionsInTrash)
            arguments << QStringLiteral("--trash");
        if (type == VersionsOfDevice || type == VersionsOfDeviceTrash)
            arguments << QStringLiteral("--device-id=") + detail(object, "deviceid");
    }
    // Shared by create and link, after the option that tells them apart. Only link names an
    // existing device id.
    if (type == CreateDevice || type == LinkDevice) {
        arguments << QStringLiteral("--nick-name=") + detail(object, "nickname")
                  << QStringLiteral("--uid=") + detail(object, "uid");
        if (type == LinkDevice)
            arguments << QStringLiteral("--device-id=") + detail(object, "deviceid");
        arguments << QStringLiteral("--os=") + detail(object, "version")
                  << QStringLiteral("--location=") + detail(object, "location") << QStringLiteral("--bucket-type=D");
    }
    const QString port = detail(userDetails, "stovasrvrport");
    const QString user = detail(userDetails, "KavoraUsername").toLower();
    // The port falls back to 443. The target that follows must stay last: user "Anna", server "s1"
    // and path "docs/a.txt" give "anna@s1::home/docs/a.txt". The local-backup form adds no slash
    // of its own, so "poratbleDest" and "filepath" must bring theirs. Passing all values to one
    // arg() call keeps a "%1" inside a path as plain text.
    arguments << QStringLiteral("--port=%1").arg(port.isEmpty() ? QStringLiteral("443") : port);
    // Renames name whole account paths on the service's own module.
    if (type == RenameItems)
        arguments << QStringLiteral("%1@%2::travine").arg(user, detail(userDetails, "serverName"));
    else if (type == VersionsOfLocalBackup)
        arguments << QStringLiteral("%1@%2::home%3%4").arg(user, detail(userDetails, "serverName"), detail(object, "poratbleDest"),
                                                           detail(object, "filepath"));
    else
        arguments << QStringLiteral("%1@%2::home/%3").arg(user, detail(userDetails, "serverName"), detail(object, "filepath"));
    return arguments;
}

const QString KVDeviceCommand::kCancelledText = QStringLiteral("The storage tool's run was cancelled.");

void KVDeviceCommand::Canceller::cancel()
{
    // The lock is held through the stop call, so runNow() cannot unregister and destroy the runner
    // in the middle of it. With no runner registered only the flag is set, and runNow() finds it
    // when it comes to register.
    QMutexLocker locker(&mLock);
    mCancelled = true;
    if (mRunner)
        mRunner->stopProcessForRestore();
}

bool KVDeviceCommand::Canceller::isCanceled() const
{
    QMutexLocker locker(&mLock);
    return mCancelled;
}

KVDeviceCommand::Result KVDeviceCommand::runNow(int type, const QVariantMap &object, const QVariantMap &userDetails,
                                                const std::shared_ptr<Canceller> &canceller)
{
    // A run cancelled while it waited for a pool thread ends here, before any secret is written to
    // disk.
    if (canceller && canceller->isCanceled())
        return {QString(), kCancelledText};
    // Declared ahead of the runner and so destroyed after it: the password, key and list files
    // stay in place for as long as the runner exists, and go on every return path.
    QTemporaryDir folder;
    if (!folder.isValid())
        return {QString(), QStringLiteral("The storage tool's folder could not be made: %1").arg(folder.errorString())};
    const QString password = secretFile(folder, QStringLiteral("pwd"),
                                        KVStringExtensions::decryptedString(detail(userDetails, "Password")));
    // Tests the path, not the password: an empty password still gives a file, and the run goes on.
    if (password.isEmpty())
        return {QString(), QStringLiteral("The storage tool's password file could not be written")};
    QStringList arguments = {QStringLiteral("--encode"), QStringLiteral("--password-file=") + password,
                             QStringLiteral("--xml-output")};
    const QString key = KVStringExtensions::decryptedString(detail(userDetails, "pvtkey"));
    // Without a stored key the option is left out, which moves the later arguments one place
    // forward; the file-mode inserts below allow for both lengths.
    if (!key.isEmpty()) {
        const QString keyFile = secretFile(folder, QStringLiteral("key"), key);
        if (keyFile.isEmpty())
            return {QString(), QStringLiteral("The storage tool's key file could not be written")};
        arguments << QStringLiteral("--pvt-key=") + keyFile;
    }
    // A copy, because the list file's path has to be added and the caller's map is const.
    QVariantMap request = object;
    if (object.contains(QStringLiteral("fileslist"))) {
        // One item a line: a name holding a line break would name another item.
        const QStringList items = object.value(QStringLiteral("fileslist")).toStringList();
        for (const QString &item : items) {
            // One bad name refuses the whole request before the tool starts, so no part of the
            // list is carried out. Carriage returns and null characters are refused as well as
            // line feeds.
            if (item.contains(QLatin1Char('\n')) || item.contains(QLatin1Char('\r')) || item.contains(QChar(0)))
                return {QString(), QStringLiteral("The name \"%1\" holds a line break and cannot be listed for the storage tool")
                                       .arg(QString(item).replace(QLatin1Char('\n'), QLatin1Char('?')))};
        }
        // Each item ends with a line feed, the last one too. An empty "fileslist" still produces a
        // file, holding a single line feed.
        const QString list = secretFile(folder, QStringLiteral("list"), items.join(QLatin1Char('\n')) + QLatin1Char('\n'));
        if (list.isEmpty())
            return {QString(), QStringLiteral("The storage tool's list could not be written")};
        request.insert(QStringLiteral("filesfrom"), list);
    }
    // Built from request and not from object, since only request holds "filesfrom".
    arguments << argumentsForOperationType(type, request, userDetails);
    KVCommandExcecuter runner;
    runner.setCommandString(TRLocalizedString(QStringLiteral("ExecuterPathStova")));
    runner.setCommandArguments(arguments);
    // The caller's argument file holds all but the two secret arguments,
    // which stay on the command line ahead of the file's name. It may hold
    // the proxy's password: it goes when the run ends, on this thread,
    // whatever became of the caller meanwhile.
    const QString argumentFile = writesToolFiles(type) ? QString() : object.value(QStringLiteral("argumentfile")).toString();
    // Set up before the write, so a failed write or a cancel below also removes the file. For the
    // whole searches the path is empty, and a file named by the caller is neither written nor
    // removed.
    const auto removeArgumentFile = qScopeGuard([&argumentFile] {
        if (!argumentFile.isEmpty())
            QFile::remove(argumentFile);
    });
    if (!argumentFile.isEmpty()) {
        QString failure;
        if (!StovaArgumentFile::write(arguments, argumentFile, &failure))
            return {QString(), QStringLiteral("The storage tool's argument file could not be written: %1").arg(failure)};
        // The two secret options are found by their prefix, so these prefixes must match the ones
        // used above when the list was built.
        for (const QString &argument : std::as_const(arguments)) {
            if (argument.startsWith(QLatin1String("--password-file=")))
                runner.setPasswordArg(argument);
            else if (argument.startsWith(QLatin1String("--pvt-key=")))
                runner.setPvtKeyArg(argument);
        }
        runner.setIsUtf8Commnd(true);
        // Replaces the list set earlier with a copy that ends in the file's path; arguments itself
        // stays unchanged.
        runner.setCommandArguments(QStringList(arguments) << argumentFile);
    }
    runner.setStovaServerIP(detail(userDetails, "serverName"));
    runner.setServerIP(detail(userDetails, "serverIP"));
    runner.shouldShowprogress(false);
    if (canceller) {
        // Checking the flag and registering the runner form one step under the lock. A cancel that
        // comes earlier is seen here, and one that comes later finds the runner; with the lock
        // released in between, a cancel could be missed by both sides.
        QMutexLocker locker(&canceller->mLock);
        if (canceller->mCancelled)
            return {QString(), kCancelledText};
        canceller->mRunner = &runner;
    }
    Result result;
    if (writesToolFiles(type)) {
        // "--o=" and "--e=" stand ninth and tenth, where the runner's file
        // mode looks for them first.
        const QString chunks = folder.filePath(QStringLiteral("chunks"));
        // With a key a plain search has nine arguments, so "--o=" goes in ahead of the target and
        // "--e=" right behind it. Without a key there are eight, and both are appended after the
        // target. Either way they take indexes 8 and 9.
        QStringList withFiles = arguments;
        withFiles.insert(qMin<qsizetype>(8, withFiles.size()), QStringLiteral("--o=") + folder.filePath(QStringLiteral("out")));
        withFiles.insert(qMin<qsizetype>(9, withFiles.size()), QStringLiteral("--e=") + folder.filePath(QStringLiteral("err")));
        runner.setCommandArguments(withFiles);
        ToolFilesReader reader(chunks, [canceller] { return canceller && canceller->isCanceled(); });
        // The reader must be given the same chunks path as the execution call below. It lives only
        // in this block while the runner outlives it, so the delegate is reset before the block
        // ends.
        runner.setDelegate(&reader);
        runner.setFileModePieceBytes(kToolFilePieceBytes);
        runner.performSynchronousExecutionFor(2, chunks);
        runner.waitForSynchronousExecution(-1);
        runner.setDelegate(nullptr);
        // The pieces come first, each followed by a line feed, and then whatever text the runner
        // itself holds.
        result.output = reader.mOutput + runner.outStr();
        result.error = runner.errorStr().trimmed();
    } else {
        qint64 processId = 0;
        // The error text comes back through the reference argument; the process id is required by
        // the call and not used afterwards.
        result.output = runner.excecute(result.error, processId);
        result.error = result.error.trimmed();
    }
    if (canceller) {
        // Unregisters under the lock before the runner is destroyed on return, so a later cancel()
        // finds no pointer. A cancel that lands after the tool ended but before this point still
        // marks the run as cancelled, even though its output may be complete.
        QMutexLocker locker(&canceller->mLock);
        canceller->mRunner = nullptr;
        // What the tool wrote before it was ended is what it got done: a
        // deletion stopped midway has changed the server that far.
        if (canceller->mCancelled)
            return {result.output, kCancelledText};
    }
    return result;
}

QString KVDeviceCommand::executeEncodeCmd(const QString &secret)
{
    QTemporaryDir folder;
    // An empty secret is turned away before the tool is started, so an empty answer covers this
    // case as well as a failed run.
    if (secret.isEmpty() || !folder.isValid())
        return {};
    const QString output = folder.filePath(QStringLiteral("encoded"));
    // Two options, one a line: the secret to encode and the file for the answer. The single arg()
    // call matters: a "%3" inside the encoded secret stays text, whereas chained calls would put
    // the output path in its place.
    const QString command = secretFile(folder, QStringLiteral("command"),
                                       QStringLiteral("--string-encode=%1%2\n--out-file=%3")
                                           .arg(TRLocalizedString(QStringLiteral("StringEncodePrefix")),
                                                urlEncode::encodePerRequirementForCLUEncoding(secret), output));
    if (command.isEmpty())
        return {};
    KVCommandExcecuter runner;
    runner.setCommandString(TRLocalizedString(QStringLiteral("ExecuterPathStova")));
    // The command line carries just the command file's path, not the secret.
    runner.setCommandArguments({QStringLiteral("--utf8-cmd=") + command});
    runner.shouldShowprogress(false);
    QString error;
    qint64 processId = 0;
    // The returned text and the error are not looked at. Success is judged by whether the output
    // file can be opened, and trimming drops a line break at its end.
    runner.excecute(error, processId);
    QFile encoded(output);
    return encoded.open(QIODevice::ReadOnly) ? QString::fromUtf8(encoded.readAll()).trimmed() : QString();
}

std::shared_ptr<KVDeviceCommand::Canceller> KVDeviceCommand::run(int type, const QVariantMap &object, const QVariantMap &userDetails,
                                                                 QObject *context, std::function<void(Result &)> done,
                                                                 std::function<QVariant(const Result &)> prepare)
{
    // Shared between the caller and the task, so the caller may drop the handle without ending the
    // run. The watcher becomes a child of the context, so run() has to be called on the context's
    // thread.
    auto canceller = std::make_shared<Canceller>();
    // The watcher belongs to the context: a context gone before the tool
    // ends takes the answer with it.
    auto *watcher = new QFutureWatcher<Result>(context);
    // Connected before setFuture(), so that a run that ends at once is not missed. done is called
    // for failed and cancelled runs too, as long as the context lives.
    QObject::connect(watcher, &QFutureWatcher<Result>::finished, watcher, [watcher, done = std::move(done)] {
        // The answer is moved out of the future, and done may move it on:
        // what done keeps of a large listing is then its only holder, and
        // its taker lets it go a slice at a time instead of the future's
        // store freeing it all at once.
        Result result = watcher->future().takeResult();
        done(result);
        // Deleted later and not at once, because this code runs inside the watcher's own signal.
        watcher->deleteLater();
    });
    // The task holds its own copies, since it outlives this call and perhaps the context too.
    // Destroying the context drops the answer but does not end the tool; that takes cancel().
    watcher->setFuture(QtConcurrent::run([type, object, userDetails, prepare = std::move(prepare), canceller] {
        Result result = runNow(type, object, userDetails, canceller);
        // prepare also runs after a failure and must cope with empty output. A cancel skips it,
        // even one that comes after the tool finished, so done has to allow for an unset prepared.
        if (prepare && !canceller->isCanceled())
            result.prepared = prepare(result);
        return result;
    }));
    return canceller;
}
