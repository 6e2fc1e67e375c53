#pragma once
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationParserDelegate.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationProgressModel.h"
#include "KavoraDaemon/CoreOperation/KavoraTransferLine.h"
#include "CommonSources/StovaLib/FileTransferData.h"

#include <QString>
#include <QStringView>

#include <atomic>
#include <functional>
#include <optional>

class LinkFileTransferData;

// The output parser of one storage-tool engine: turns each batch of complete
// lines of the tool's output file into file reports for the engine operation
// (its opDelegate). Two grammars: transfer lines of backup and restore
// engines (parseOutputForEngine) and result lines of the link engines of
// deduplicated accounts (parseLinkOutputForEngine).
//
// Every report carries the parser's one progress record, overwritten line
// by line. After a batch that reported any line, the record of the last
// report goes once more to the engine as the batch's end: what is built from
// a whole batch (the operation's progress picture) is built there once. Lines shorter than 76 characters are never reports. Lines about
// non-regular files the tool skipped go to the engine, whatever their length.
//
// Runs on the engine's thread; only setShouldStopParsing may come from
// another thread. It never pauses: holding back the reports of a
// database-fetch backup while its lists are still being made would only
// slow the display, and the engines already run at background priority.
class KavoraCoreOperationOutputParserController
{
public:
    static constexpr int kShortestReportLine = 76;

    KavoraCoreOperationOutputParserController() = default;

    void setOpDelegate(KavoraCoreOperationParserDelegate *delegate) { mOpDelegate = delegate; }
    KavoraCoreOperationParserDelegate *opDelegate() const { return mOpDelegate; }
    KavoraCoreOperationProgressModel &progressModel() { return mProgressModel; }
    bool shouldStopParsing() const { return mShouldStopParsing; }
    void setShouldStopParsing(bool stop) { mShouldStopParsing = stop; }
    bool shouldSkipAlreadyProcessedPath() const { return mShouldSkipAlreadyProcessedPath; }
    void setShouldSkipAlreadyProcessedPath(bool skip) { mShouldSkipAlreadyProcessedPath = skip; }

    // A fresh progress record, before the engine runs its list again.
    void resetParserController();
    // One batch of transfer lines.
    void parseOutputForEngine(const QString &text);
    // One batch of link result lines.
    void parseLinkOutputForEngine(const QString &text);

    // The path a line is reported under: "/" and the name for an online
    // backup, the name itself for the other operations; null for null.
    QString getFileNamePath(const QString &name) const;
    // "[Full Backup]", "[Incremental Backup]" (or the restore forms) or
    // "[Sync File]" for the tool's transfer type.
    QString fileTransferMode(QStringView transferType) const;
    // The number a text starts with (blanks first are allowed), as the
    // tool's figures are read: a sign, digits with or without a point (or a
    // point and digits), and an exponent only when it has digits. 0 for an
    // absent or non-numeric text. A scan: it runs several times a line.
    static double leadingNumber(QStringView text);
    // The staging names of a local backup's file.
    void updateLocalBackupDictWithData(const KavoraTransferLine &line);

private:
    using LineHandler = void (KavoraCoreOperationOutputParserController::*)(QStringView line);

    void parseLines(const QString &text, LineHandler handle);
    void report(std::optional<bool> syncFile);
    bool isParsingStopped() const;
    void handleTransferLine(QStringView line);
    // The line's values into mLine: false for a line of neither shape.
    bool readTransferLine(QStringView line);
    void handleLinkLine(QStringView line);
    // A "skipping non-regular file" line goes to the engine: true when it was one.
    bool takeNonRegularLine(QStringView line) const;
    bool isAlreadyCounted(const QString &path) const;
    bool isDedupAccount() const;
    QString pathOf(QStringView name) const;
    void reportTransferLine(const QString &path);
    void reportLinkLine(const LinkFileTransferData &record, const QString &path);
    void reportLinkFailure(const LinkFileTransferData &record);
    QString traceName() const;

    KavoraCoreOperationParserDelegate *mOpDelegate = nullptr;
    KavoraCoreOperationProgressModel mProgressModel;
    std::atomic<bool> mShouldStopParsing{false};
    bool mShouldSkipAlreadyProcessedPath = false;
    bool mReportedInBatch = false;
    bool mDedupAccount = false;
    // Reused line by line: a line's values are views into it.
    KavoraTransferLine mLine;
    FileTransferData mRecord;
};
