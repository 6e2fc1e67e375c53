#pragma once
#include <QString>

// Where the tool writes: the output and error files named by "--o=" and
// "--e=", else standard output and standard error. Both files are created
// (empty) when the run starts, so a caller that reads the error file finds
// it empty after a run without errors. Every line goes out in one write, so
// a reader polling the file sees whole lines or nothing of them.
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

    void output(const QString &line);
    void error(const QString &line);
    // An error about one file: to the error stream and the file error log.
    void fileError(const QString &line);

private:
    static void writeLine(int fd, const QString &line);

    int mOutput = 1;
    int mError = 2;
    int mFileErrorLog = -1;
};
