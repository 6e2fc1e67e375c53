/*
 * Trims an argument list to what the flags allow and runs the transfer executable once, blocking,
 * through a runner that lives only inside run. The run's files must be set beforehand, since the
 * runner asks for them through the delegate. mRunning keeps runs apart, while mLock guards the
 * runner pointer and the error text that other threads reach.
 */
#include "CommonSources/StovaLib/FileListUpload.h"

#include "CommonSources/StovaLib/KVCommandExcecuter.h"

QStringList FileListUpload::withoutFlaggedOptions(QStringList arguments, const Flags &flags, const QString &sourceRoot)
{
    const auto drop = [&arguments](const QString &option) { arguments.removeAll(option); };
    if (!flags.uploadLog)
        drop(QStringLiteral("--backup-log"));
    if (!flags.thumbnail)
        drop(QStringLiteral("--thumbnail"));
    if (!flags.imageMetadata) {
        drop(QStringLiteral("--attrib-ornt2"));
    } else {
        // An empty root is passed over, as removeAll would otherwise take out every empty
        // argument.
        if (!sourceRoot.isEmpty())
            drop(sourceRoot);
        drop(QStringLiteral("--relative"));
        drop(QStringLiteral("--add-progress"));
    }
    if (flags.timeMachine) {
        drop(QStringLiteral("--backup-log"));
        drop(QStringLiteral("--thumbnail"));
        drop(QStringLiteral("--attrib-ornt2"));
    }
    return arguments;
}

void FileListUpload::setRunFiles(const QString &errorFile, const QString &outFile)
{
    mErrorFile = errorFile;
    mOutFile = outFile;
}

int FileListUpload::run(const QString &executable, const QStringList &arguments, const QString &password)
{
    // Test and set in one step: of two threads arriving together, one gets false and goes on, the
    // other gets -1.
    if (mRunning.exchange(true))
        return -1;
    QString error;
    int status = 0;
    bool crashed = false;
    {
        KVCommandExcecuter runner;
        runner.setCommandString(executable);
        runner.setCommandArguments(arguments);
        runner.setPassword(password);
        runner.shouldShowprogress(false);
        runner.setDelegate(this);
        // An owner that is killed takes its upload with it.
        runner.setEndsWithCaller(true);
        {
            QMutexLocker lock(&mLock);
            cmExec = &runner;
        }
        runner.executeThumbnailBackup(error);
        {
            // Cleared before the runner goes out of scope, so stopProcess cannot call a destroyed
            // object.
            QMutexLocker lock(&mLock);
            cmExec = nullptr;
        }
        status = runner.terminationStatus();
        crashed = runner.crashed();
    }
    // A tool that failed without a word in its error file has failed all the
    // same: an upload that never ran is not reported as sent.
    if (error.trimmed().isEmpty() && (status != 0 || crashed))
        error = QStringLiteral("kvstova error: the tool ended with status %1%2")
                    .arg(status)
                    .arg(crashed ? QStringLiteral(" (stopped by a signal or not started)") : QString());
    {
        QMutexLocker lock(&mLock);
        mLastError = error.trimmed();
    }
    // Text alone decides: status 0 with an error text gives -1, and status 23 without text was
    // given one above, so it gives -1 too.
    const int result = error.trimmed().isEmpty() ? 0 : -1;
    mRunning = false;
    return result;
}

void FileListUpload::stopProcess()
{
    // Held during the call as well, which keeps run from destroying the runner meanwhile. Outside
    // a run the pointer is null and nothing happens.
    QMutexLocker lock(&mLock);
    if (cmExec)
        cmExec->stopProcessForRestore();
}

void FileListUpload::addToLastError(const QString &said)
{
    const QString text = said.trimmed();
    QMutexLocker lock(&mLock);
    // The test is for a substring: with "disk full" stored, "disk" is not added.
    if (!text.isEmpty() && !mLastError.contains(text))
        mLastError = mLastError.isEmpty() ? text : mLastError + QLatin1Char('\n') + text;
}

QString FileListUpload::lastError() const
{
    QMutexLocker lock(&mLock);
    return mLastError;
}
