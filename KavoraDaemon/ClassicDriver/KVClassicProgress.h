#pragma once
#include <QString>

#include <optional>

// The classic engines' output lines, read as the run's counts need them.
// Both engine programs write the same ten bracketed columns; a line too
// short to hold them, one that does not parse, or one naming the file
// "(null)" says nothing about a file and is skipped.
namespace KVClassicProgress {

struct Line
{
    QString path;     // as shown and logged: "/" + fname for an online backup
    QString label;    // "[Full Backup]", "[Sync File]", ... or empty
    qint64 size = 0;
    qint64 offset = 0;  // bytes the server stored; a missing column is 0
    double percent = 0;
    qint64 transferred = 0; // bytes this engine run has sent so far
    QString rate;           // the engine's current rate, "12.5kB/s"
    bool completed() const { return percent >= 100.0; }
    bool inSync() const { return label == QLatin1String("[Sync File]"); }
};

// Lines shorter than this are ignored: the engines pad every progress line.
constexpr int kShortestLine = 76;

QString transferModeLabel(const QString &type, bool restore);
std::optional<Line> parseLine(const QString &text, bool restore, bool localBackup);

} // namespace KVClassicProgress
