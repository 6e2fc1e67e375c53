#pragma once
#include <QString>
#include <QStringList>

// The rsync-style client's command line, with its argument file expanded,
// turned into what the stand-in does: the real rsync command, the mode of
// the run and the files the caller named.
//
// Forms accepted:
//   client [options and positionals]
//   client [<client path again>] --utf8-cmd=<file>   (one argument a line)
// Options of the client that rsync lacks: "--o=" and "--e=" or
// "--errlog-from=" (output and error files, else standard output and error), "--xml-output" (XML lines,
// else bracket columns), "--chk-cancel=" (a file whose text "3" stops the
// run), "-j" or "-J" (measure: a dry run that writes the files it would
// send, new ones to "--request-list=" and changed ones to
// "--increment-list=", separated by carriage returns, and their bytes as
// decimal text to "--size-file="). The stand-ins' configuration may cap the
// rate of every transfer ("maxRateBytesPerSecond"), so that a test sees a
// run in progress however fast the machine. Options the stand-in does not know fail
// the run as a usage error.
class TravineCommand
{
public:
    enum Mode { Listing, Upload, Download };

    bool parse(const QStringList &argv, QString *error);

    Mode mode() const { return mMode; }
    // rsync's arguments (without the program); its connections send each
    // write at once (TCP_NODELAY), as the client does.
    QStringList rsyncArguments() const;
    QString outputFile() const { return mOutputFile; }
    QString errorFile() const { return mErrorFile; }
    QString cancelFile() const { return mCancelFile; }
    bool xml() const { return mXml; }
    // "-vvv": rsync's own verbose lines are passed on.
    bool verbose() const { return mVerbose; }
    bool measure() const { return mMeasure; }
    QString requestListFile() const { return mRequestListFile; }
    QString incrementListFile() const { return mIncrementListFile; }
    QString sizeFile() const { return mSizeFile; }
    // Limits the transfer to at most this many bytes a second (beside the
    // caller's own "--bwlimit="); 0 or less leaves it as it is.
    void capRate(qint64 bytesPerSecond);
    // The host and port the run connects to (for error texts).
    QString endpoint() const;

private:
    bool expand(const QStringList &argv, QStringList *arguments, QString *error) const;
    bool take(const QString &argument, QString *error);

    Mode mMode = Listing;
    QStringList mPassed;
    QStringList mPositionals;
    QString mOutputFile;
    QString mErrorFile;
    QString mCancelFile;
    QString mPort;
    qint64 mRateLimit = 0; // kibibytes a second; 0: none
    bool mXml = false;
    bool mVerbose = false;
    bool mMeasure = false;
    QString mRequestListFile;
    QString mIncrementListFile;
    QString mSizeFile;
};
