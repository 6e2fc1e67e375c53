#pragma once
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationParserDelegate.h"
#include "KavoraDaemon/Logging/KavoraOperationErrorDataModel.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <atomic>

class KavoraCoreOperationProcessLib;

// The error parser of one storage-tool engine: decides what each piece of
// new text of the tool's error file means and reports error records to the
// engine operation (its opDelegate), which acts on their failure type:
// 1 critical (ends the operation), 2 retry (the engine runs again), 3 skip
// and 4 failure (per file).
//
// Whole-text outcomes (critical, network, retry, failure of the text) use
// the parser's one shared record; per-file errors get a record of their own
// (the builders parseFailureSkipErrorsAndUpdateErrorLogs and its
// deduplicated-account form). Link engines use parseLinkErrorString, which
// also collects the files whose link failed, so they can be backed up again.
//
// Runs on the engine's thread; only setShouldStopParsing may come from
// another thread.
class KavoraCoreOperationErrorParserController
{
public:
    // Failed-link records are handed on in batches of this many (and the rest
    // at the end of each link call).
    static constexpr int kFailedLinkBatch = 4000;

    KavoraCoreOperationErrorParserController() = default;

    void setOpDelegate(KavoraCoreOperationParserDelegate *delegate) { mOpDelegate = delegate; }
    KavoraCoreOperationParserDelegate *opDelegate() const { return mOpDelegate; }
    const KavoraOperationErrorDataModel &errorModel() const { return mErrorModel; }
    bool shouldStopParsing() const { return mShouldStopParsing; }
    void setShouldStopParsing(bool stop) { mShouldStopParsing = stop; }
    const QVariantList &failedLinkFilesArray() const { return mFailedLinkFilesArray; }

    // A fresh shared record, before the engine runs its list again.
    void resetParserController();
    // Error text of a backup or restore engine; the runner tells whether the
    // tool still runs (its terminationStatus is 0 then).
    void parseErrorString(const QString &text, const KavoraCoreOperationProcessLib *engine);
    // Error text of a link engine.
    void parseLinkErrorString(const QString &text, const KavoraCoreOperationProcessLib *engine);

    bool handleCritialErrors(const QString &text);
    bool handleNetworkErrors(const QString &text);
    static bool containRetryErrors(const QString &text);
    static bool containFailureSkipErrors(const QString &text);
    // Reports the per-file errors of the text, line by line; true when some
    // line is a known file error.
    bool parseKnownErrorString(const QString &text, bool isFromBackupEngine);

    // The per-file record builders: report the line's record and answer
    // whether the line was a listed file error or a retained update.
    bool parseFailureSkipErrorsAndUpdateErrorLogs(const QString &line);
    bool parseFailureSkipErrorsAndUpdateErrorLogsDedupFlow(const QString &line);

    void linkFilesFailedDetails(const QVariantList &records);
    void completePendingLinkFilesFailedDetails();

private:
    // The steps both engine kinds share; false when the text is left for the
    // last step, whose text is then in *rest.
    bool classifyWholeText(const QString &text, const KavoraCoreOperationProcessLib *engine, bool link, QString *rest);
    void reportWholeTextFailure(const QString &text);
    void parseLinkErrorLine(const QString &line);
    void reportLinkLineFailure(const QString &name, const QString &line, const QString &reason,
                               const QString &traceFormat);
    bool fillRetainedUpdate(KavoraOperationErrorDataModel &record, const QString &line) const;
    QStringList backupSetEntries() const;
    int accountType() const;
    QString traceName() const;
    void report(const KavoraOperationErrorDataModel &record);

    KavoraCoreOperationParserDelegate *mOpDelegate = nullptr;
    KavoraOperationErrorDataModel mErrorModel;
    std::atomic<bool> mShouldStopParsing{false};
    QVariantList mFailedLinkFilesArray;
};
