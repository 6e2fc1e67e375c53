#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QString>

// Where the tool writes: the output and error files named by "--o=" and
// "--e=", else standard output and standard error. Both files are created
// (empty) when the run starts, so a caller that reads the error file finds
// it empty after a run without errors. Lines go out whole, so a reader
// polling the file sees whole lines or nothing of them. Output lines to a
// file are gathered and written together, at most kLongestWaitMsecs after
// the first of them, before any error line, at flush and at the end; a run
// of many unchanged files then costs one write per page, not per file.
class StandInReport
{
public:
    StandInReport() = default;
    ~StandInReport();
    StandInReport(const StandInReport &) = delete;
    StandInReport &operator=(const StandInReport &) = delete;

    bool open(const QString &outputPath, const QString &errorPath, QString *error);
    // A second error log ("--errlog-from=") that receives the per-file errors too.
    void setFileErrorLog(const QString &path);

    static constexpr qint64 kLongestWaitMsecs = 100;

    void output(const QString &line);
    // A line already in UTF-8, without its line feed.
    void output(QByteArrayView line);
    // Writes the gathered output lines now (before a long copy).
    void flush();
    void error(const QString &line);
    // An error about one file: to the error stream and the file error log.
    void fileError(const QString &line);

private:
    static void writeLine(int fd, const QString &line);
    static void writeAll(int fd, const QByteArray &bytes);

    int mOutput = 1;
    int mError = 2;
    int mFileErrorLog = -1;
    QByteArray mPending;
    QElapsedTimer mPendingAge;
};
