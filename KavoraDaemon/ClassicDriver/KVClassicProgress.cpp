/*
 * Turns one output line of an engine into a Line with path, label and numbers, or into nothing
 * when the line tells of no file. parseLine filters and parses the text, then has
 * transferModeLabel map the transfer type to the label that later decides whether the file was
 * sent or found in sync.
 */
#include "KavoraDaemon/ClassicDriver/KVClassicProgress.h"

#include "CommonSources/StovaLib/FileTransferData.h"
#include "CommonSources/StovaLib/TRSYNCParser.h"

#include <array>
#include <utility>

namespace KVClassicProgress {

QString transferModeLabel(const QString &type, bool restore)
{
    using Rule = std::pair<const char *, const char *>;
    static const std::array<Rule, 4> restoreRules{{{"FULL", "[Full Restore]"},
                                                   {"Full Restore", "[Full Restore]"},
                                                   {"INCREMENTAL", "[Incremental Restore]"},
                                                   {"Incremental Restore", "[Incremental Restore]"}}};
    static const std::array<Rule, 4> backupRules{{{"FULL", "[Full Backup]"},
                                                  {"Full Backup", "[Full Backup]"},
                                                  {"INCREMENTAL", "[Incremental Backup]"},
                                                  {"Incremental Backup", "[Incremental Backup]"}}};
    static const std::array<Rule, 2> syncRules{{{"FILE IN SYNC", "[Sync File]"}, {"Sync File", "[Sync File]"}}};
    // Types are matched by how they begin and with case respected, so leading blanks would defeat
    // the match; parseLine trims them off first.
    for (const Rule &rule : restore ? restoreRules : backupRules)
        if (type.startsWith(QLatin1String(rule.first)))
            return QLatin1String(rule.second);
    for (const Rule &rule : syncRules)
        if (type.startsWith(QLatin1String(rule.first)))
            return QLatin1String(rule.second);
    // An unknown type leaves the label empty, and the line then counts as a transfer, not as in
    // sync.
    return {};
}

std::optional<Line> parseLine(const QString &text, bool restore, bool localBackup)
{
    if (text.size() < kShortestLine)
        return std::nullopt;
    FileTransferData record;
    if (TRSYNCParser::ParseLineStr(text, &record, restore ? 7 : 0) != TRSYNCParser::Parsed)
        return std::nullopt;
    const QString name = record.fname();
    if (name.isEmpty() || name == QLatin1String("(null)"))
        return std::nullopt;
    Line line;
    // An online backup that prints "home/a.txt" gives "/home/a.txt"; a name that already starts
    // with a slash is kept.
    line.path = restore || localBackup || name.startsWith(QLatin1Char('/')) ? name : QLatin1Char('/') + name;
    line.label = transferModeLabel(record.trf_type().trimmed(), restore);
    line.size = record.size().trimmed().toLongLong();
    line.offset = record.offset().trimmed().toLongLong();
    // Text that is not a number converts to 0, so such a line never reads as completed.
    line.percent = record.per().trimmed().toDouble();
    line.transferred = record.tottrf_sz().trimmed().toLongLong();
    line.rate = record.rate_trf().trimmed();
    return line;
}

} // namespace KVClassicProgress
