#pragma once
#include "StandIns/travine/TravineCommand.h"

#include <QFile>
#include <QRegularExpression>

// One run of the real rsync client for a command, with its output turned
// into the client's lines: per transferred or unchanged file a progress line
// (fname, size, per, trf_type "FULL" or "SYNC", offset, tottrf_sz), per
// listed entry a listing line (perm, size as rsync printed it, mod_time,
// fname), rsync's exit line as "_exit_cleanup(code=N, ...)". A connection
// that fails adds an error line naming it ("failed to connect").
//
// Exit status: rsync's, or 20 when the cancel file stopped the run.
class TravineRun
{
public:
    explicit TravineRun(const TravineCommand &command);
    int run();

private:
    bool openFiles();
    void writeOutput(const QString &line);
    void writeError(const QString &line);
    void takeOutputLine(const QString &line);
    QString transferLine(const QString &line);
    QString progressColumns(qint64 size, bool moved, const QString &name) const;
    QString listingLine(const QString &line) const;
    QString item(const QList<std::pair<QString, QString>> &attributes) const;
    bool cancelled() const;
    void reportConnectionFailure(int status, const QString &errors);
    void writeMeasurement() const;

    const TravineCommand &mCommand;
    QFile mOutput;
    QFile mError;
    qint64 mTransferred = 0;
    // A measuring run: the files it would send, new and changed.
    QStringList mRequested;
    QStringList mIncrements;
};
