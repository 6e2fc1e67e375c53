// The engine pool's argument arrays and operation files.
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationEnginesController.h"

#include "Platform/AtomicFile.h"
#include "Platform/InputBounds.h"
#include "Platform/NoFollowFolder.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationEngineOperation.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineControllerOperationManagerProtocol.h"
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"
#include "CommonSources/Utility/TRUtility.h"


namespace {

// Compared with a restore list's root line. It takes no closing slash, and for a server type other
// than 3 it is replaced by "/" together with --no-relative.
const QString kFullPathMarker = QStringLiteral("$$$$$$$$$$$$$$###############");
const QString kRegularListName = QStringLiteral("File");

// The argument table is looked up through keys derived from an option's template text, so the text
// here must match the template exactly, placeholder included: "--def-local=%d" finds the entry, a
// finished option with its number is a different text.
QString key(const QString &optionText)
{
    return KavoraEngineArgumentKeyTable::keyForOption(optionText);
}

// Swaps the two opposite options in one step, so the tool is not given both. The callers pass
// their own copy of the table, which leaves the pool's configuration unchanged for the next list.
void useFullPaths(KavoraEngineArguments &table)
{
    table.remove(key(QStringLiteral("--relative")));
    table.insert(key(QStringLiteral("--no-relative")), QStringLiteral("--no-relative"));
}

} // namespace

// ---------------------------------------------------------------- files

QString KavoraCoreOperationEnginesController::filePath(const QString &name, qint64 index) const
{
    // With the folder "/op/", the name "ArgData" and index 3, the list name "File" gives
    // "/op/ArgData_3.txt" and "Wifi_File" gives "/op/Wifi_File_ArgData_3.txt". No separator is
    // added after the folder, so its path must end in a slash.
    const QString listName = engineInputFileName();
    const QString prefix = listName.isEmpty() || listName == kRegularListName ? QString() : listName + QLatin1Char('_');
    return QStringLiteral("%1%2%3_%4.txt").arg(pathForOperationFolder(), prefix, name).arg(index);
}

QString KavoraCoreOperationEnginesController::inputFilePath(qint64 index) const
{
    // Unlike the other operation files, the list itself carries its list name even when that is
    // "File", and it has no extension: "/op/File_3".
    return QStringLiteral("%1%2_%3").arg(pathForOperationFolder(), engineInputFileName()).arg(index);
}

QString KavoraCoreOperationEnginesController::inputArgFilePath(qint64 index) const
{
    return filePath(QStringLiteral("ArgData"), index);
}

QString KavoraCoreOperationEnginesController::outputFilePath(qint64 index) const
{
    return filePath(QStringLiteral("OutData"), index);
}

QString KavoraCoreOperationEnginesController::errorFilePath(qint64 index) const
{
    return filePath(QStringLiteral("ErrorData"), index);
}

QMap<QString, QString> KavoraCoreOperationEnginesController::getEnvironment() const
{
    // The delegate is read once into a local, so the null check and the call use the same pointer
    // even if the member changes in between.
    KavoraEngineControllerOperationManagerProtocol *manager = mDelegate;
    const auto user = manager ? manager->userObject() : nullptr;
    return {{QStringLiteral("SHELL"), QStringLiteral("/bin/sh")},
            {QStringLiteral("RSYNC_PASSWORD"), user ? user->password() : QString()}};
}

// ---------------------------------------------------------------- argument arrays

QStringList KavoraCoreOperationEnginesController::argumentsWithInputFileIndex(qint64 index)
{
    // The tool's path comes first, then the three file options. They are built from the same
    // index, so a list, its output and its errors can be matched by number.
    QStringList arguments = {engineArguments().value(key(QStringLiteral("cluPath"))),
                             QStringLiteral("--files-from=") + inputFilePath(index),
                             QStringLiteral("--o=") + outputFilePath(index),
                             QStringLiteral("--e=") + errorFilePath(index)};
    return arguments + getArgumentArrayWithAdditionalOperationEngineSpecificArgumentsForFileIndex(index);
}

QStringList KavoraCoreOperationEnginesController::getArgumentArrayWithAdditionalOperationEngineSpecificArgumentsForFileIndex(qint64 index)
{
    // A working copy: entries are removed and taken out below, and the next list must start from
    // the full table again.
    KavoraEngineArguments table = engineArguments();
    table.remove(key(QStringLiteral("cluPath")));
    const QString port = table.take(key(QStringLiteral("--port=")));
    const int type = mOperationData ? mOperationData->operationType() : 0;
    // Types 0 and 1 are backups, higher ones restores. The port's place is counted from the end,
    // so the backup helper must end with one positional argument and the restore helper with two.
    // A backup's [a, b, remote] becomes [a, b, port, remote]; a restore's [a, source, location]
    // becomes [a, port, source, location].
    QStringList result = type <= 1 ? backupSpecificArguments(table) : restoreSpecificArguments(table, index);
    // The positional tail: the port, then the remote (backups) or the source
    // and the restore location (restores).
    result.insert(type <= 1 ? result.size() - 1 : result.size() - 2, port);
    return result;
}

QStringList KavoraCoreOperationEnginesController::backupSpecificArguments(KavoraEngineArguments &table)
{
    KavoraEngineControllerOperationManagerProtocol *manager = mDelegate;
    const KavoraOperationDataModel &operation = *mOperationData;
    // Taken out of the table so that it can close the array; left in, it would come out among the
    // options.
    QString userAtServer = table.take(key(QStringLiteral("userAtServer")));
    if (operation.operationType() == 1 && manager && !manager->validateCheckSumsFiles())
        table.remove(key(QStringLiteral("--def-local=%d")));
    if (operation.operationDetailedType() == 1 || operation.shouldEnumerateForOnlineBackup())
        table.remove(key(QStringLiteral("--seekid")));
    // The flag is raised during the operation, so the same table yields another remote once
    // small-file lists are running. With the user "Ann" and the destination "/tmp1" the remote
    // ends in "::home/tmp1", the user name is lower-cased, and the option reads
    // "--portable-dest=/tmp1/". The insert uses the template's key and so replaces an existing
    // entry.
    if (mIsLessThan3MBEngineFilesStartedProcessing && operation.operationDetailedType() == 9 && manager) {
        const auto user = manager->userObject();
        const QString destination = manager->wifzAravevTempDestination();
        userAtServer = QStringLiteral("%1@%2::home%3")
                           .arg(user ? user->userName().toLower() : QString(), user ? user->stovaServerIP() : QString(),
                                destination);
        table.insert(key(QStringLiteral("--portable-dest=%@/")), QStringLiteral("--portable-dest=%1/").arg(destination));
    }
    QStringList result;
    if (operation.operationType() == 0)
        result << QStringLiteral("--app-id=MAC");
    result << table.values() << userAtServer;
    return result;
}

// A version restore of whole paths names its files without a root line.
bool KavoraCoreOperationEnginesController::restoreListsHaveHead() const
{
    const int detailed = mOperationData ? mOperationData->operationDetailedType() : 0;
    const auto version = mOperationData ? mOperationData->versionModel() : nullptr;
    // A missing version model counts as having a head. The answer must fit how the lists were
    // written: taking a head off a list without one would drop a real path from the restore.
    return mOperationData && mOperationData->operationType() >= 2
           && !((detailed == 6 || detailed == 7) && version && version->versionRestoreType() == 1);
}

KavoraCoreOperationEnginesController::RestoreListHead KavoraCoreOperationEnginesController::takeRestoreListHead(qint64 index)
{
    {
        // The lock covers just the lookup. It is not recursive, and inputFilePath below takes it
        // again through the locked getters, so holding it longer would deadlock.
        QMutexLocker locker(&mConfigurationLock);
        if (mRestoreListHeads.contains(index))
            return mRestoreListHeads.value(index);
    }
    // The first build for a list takes its root line (and the older account
    // type's snapshot-version line) off and keeps them: a later build for
    // the same list (a relaunch) must not take off a real path.
    RestoreListHead head;
    const QString path = inputFilePath(index);
    KavoraEngineControllerOperationManagerProtocol *manager = mDelegate;
    // The list lies in the profile's operation folder: read and rewritten
    // with the tool's user's rights. Its user may have put anything at its
    // name: only a plain file within a work list's bound is read, so a pipe
    // cannot hold this thread nor a device or a huge file fill the memory.
    const bool taken = engineCredentials(manager ? manager->profile() : QString()).writeAsTool([&] {
        QByteArray data;
        if (!NoFollowFolder::readFileAt(path, &data, InputBounds::kMaxWorkListBytes))
            return false;
        // Splitting gives at least one element, so taking the first works on an empty file too.
        // For server type 3, "root\n/a\n/b\n*" gives the root line "root", the version line "*"
        // and the remaining list "/a\n/b".
        QStringList lines = QString::fromUtf8(data).split(QLatin1Char('\n'));
        head.rootLine = lines.takeFirst();
        if (mOperationData->serverType() == 3 && !lines.isEmpty())
            head.versionLine = lines.takeLast();
        return AtomicFile::writeWorkingFile(path, lines.join(QLatin1Char('\n')).toUtf8());
    });
    // A list not read (or not written back) keeps its head for the next
    // build to take; only a head taken off is kept.
    if (!taken)
        return head;
    QMutexLocker locker(&mConfigurationLock);
    mRestoreListHeads.insert(index, head);
    return head;
}

QString KavoraCoreOperationEnginesController::restoreSource(const QString &base, const QString &versionLine) const
{
    KavoraEngineControllerOperationManagerProtocol *manager = mDelegate;
    const auto user = manager ? manager->userObject() : nullptr;
    const QString userAtServer = manager ? manager->getUserAtServerArgument() : QString();
    const QString destination = mOperationData->destinationForEngine();
    // Checked before the server type, so an operation of type 3 gets this form on every server
    // type. It is also the one form that puts the destination before the base.
    if (mOperationData->operationType() == 3)
        return QStringLiteral("%1%2/%3").arg(userAtServer, destination, base);
    if (mOperationData->serverType() != 3)
        return QStringLiteral("%1/%2").arg(userAtServer, base);
    const QString loggedUser = user ? user->loggedUserName() : QString();
    // A snapshot root names its version itself; otherwise the version comes from the list's last
    // line, where "*" stands for no particular version.
    const bool snapshotRoot = TRUtility::isString(base, QStringLiteral("BackUp_nightly."));
    const QString version = snapshotRoot ? TRUtility::snapshotVersion(base) : versionLine;
    const bool whole = !snapshotRoot && versionLine == QLatin1String("*");
    QString source;
    // The version follows "travine" with no separator, so it has to bring its own slash: "/v1"
    // gives "::travine/v1". For "*" it is left out, and the destination is appended directly.
    if (user && user->isSSL())
        source = QStringLiteral("%1@localhost::travine").arg(loggedUser) + (whole ? QString() : version);
    else if (whole)
        source = QStringLiteral("%1@%2::travine/").arg(loggedUser.toLower(), user ? user->stovaServerIP() : QString());
    else
        source = QStringLiteral("%1@%2::travine%3").arg(loggedUser, user ? user->stovaServerIP() : QString(), version);
    return source + destination;
}

QStringList KavoraCoreOperationEnginesController::restoreSpecificArguments(KavoraEngineArguments &table, qint64 index)
{
    KavoraEngineControllerOperationManagerProtocol *manager = mDelegate;
    const KavoraOperationDataModel &operation = *mOperationData;
    table.remove(key(QStringLiteral("userAtServer")));
    if (operation.operationType() == 3 && manager && !manager->validateCheckSumsFiles())
        table.remove(key(QStringLiteral("--def-local=%d")));
    const int detailed = operation.operationDetailedType();
    QString source;
    // Without a root line the entries are whole paths, so the source is the server's root and
    // relative naming is switched off.
    if (!restoreListsHaveHead()) {
        source = (manager ? manager->getUserAtServerArgument() : QString()) + QLatin1Char('/');
        useFullPaths(table);
        if (detailed == 7)
            table.insert(key(QStringLiteral("--trash")), QStringLiteral("--trash"));
    } else {
        const RestoreListHead head = takeRestoreListHead(index);
        // A root line "/Users/ann" becomes "/Users/ann/", and an empty one becomes "/".
        QString base = head.rootLine == kFullPathMarker ? head.rootLine : head.rootLine + QLatin1Char('/');
        if (head.rootLine == kFullPathMarker && operation.serverType() != 3) {
            base = QStringLiteral("/");
            useFullPaths(table);
        }
        source = restoreSource(base, head.versionLine);
    }
    QStringList result;
    if (detailed == 3)
        result << QStringLiteral("--trash");
    // Taken out before the options are listed, because the source and then the location must be
    // the last two elements when the caller puts the port in front of them.
    const QString restoreLocation = table.take(key(QStringLiteral("restoreLocation")));
    result << table.values() << source << restoreLocation;
    return result;
}
