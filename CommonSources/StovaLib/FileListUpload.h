#pragma once
#include "CommonSources/StovaLib/KVCommandDelegate.h"

#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>

class KVCommandExcecuter;

// One blocking run of the transfer executable that sends the files of a
// list (the side uploads beside the backups: previews, picture metadata,
// session logs), judged by the error file the run names: text there, or an
// executable that ended with a non-zero status or by a signal, is a failure.
// The runner removes the run's error and output files afterwards. One run at
// a time: a run asked while one goes is refused. stopProcess may come from
// any thread.
class FileListUpload : public KVCommandDelegate
{
public:
    // What the upload's owner asks of it; the options they govern are taken
    // out of an argument list by withoutFlaggedOptions.
    struct Flags
    {
        bool uploadLog = true; // "--backup-log"
        bool thumbnail = false; // "--thumbnail"
        bool imageMetadata = false; // the list holds metadata lines: "--attrib-ornt2" stays
        bool timeMachine = false; // none of the log, preview and metadata options
    };
    // Every copy of an option a flag turns off is removed (absent ones are
    // passed over): the upload log, the preview option, the metadata option
    // unless metadata is sent; a metadata upload names no source root and
    // sends no relative paths or progress; a time-machine upload drops all
    // three options.
    static QStringList withoutFlaggedOptions(QStringList arguments, const Flags &flags, const QString &sourceRoot);

    // The run's files: the runner reads errorFile after the run and removes
    // both.
    void setRunFiles(const QString &errorFile, const QString &outFile);
    // 0 on success, -1 on failure (and at once while a run goes). password
    // reaches an rsync-style client through its environment only.
    int run(const QString &executable, const QStringList &arguments, const QString &password);
    void stopProcess();
    bool isRunning() const { return mRunning; }
    // The error file's text (or what ended the executable) of the last run.
    QString lastError() const;
    // Adds what else told of the last run's failure (a text it already holds
    // is not added twice).
    void addToLastError(const QString &said);

    QString errorFilePath() override { return mErrorFile; }
    QString outFilePath() override { return mOutFile; }
    // A blocking run without streaming sends none of these.
    void getOutput(const QString &) override {}
    void getError(const QString &) override {}
    void onTaskCompletion() override {}

private:
    QString mErrorFile;
    QString mOutFile;
    std::atomic<bool> mRunning{false};
    mutable QMutex mLock;
    KVCommandExcecuter *cmExec = nullptr; // guarded by mLock, set while a run goes
    QString mLastError;
};
