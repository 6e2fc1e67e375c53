#pragma once
#include "StandInLines.h"
#include "StandInReport.h"

#include <QElapsedTimer>

// The transfer lines of a run: one when a file is done (per 100), and with
// "--add-progress" lines in between, at most four a second per file. It keeps
// the run's totals that every line carries.
class StandInTransferReporter
{
public:
    StandInTransferReporter(StandInReport &report, bool xml, bool addProgress);

    void beginFile(const QString &name, qint64 size, const QString &type);
    void moved(qint64 bytesDone);
    void done(const StandInAttributes &extra);
    // A file the other side already holds unchanged: reported, not moved.
    void inSync(const QString &name, qint64 size, const StandInAttributes &extra);

private:
    void write();

    StandInReport &mReport;
    bool mXml;
    bool mAddProgress;
    StandInTransfer mLine;
    QByteArray mLineBytes; // the line being written, kept for the next
    qint64 mRunTransferredBefore = 0;
    QElapsedTimer mFileTimer;
    QElapsedTimer mSinceLine;
};
