#include "StandIns/stova/StandInSearch.h"

#include "StandIns/common/StandInFiles.h"
#include "StandIns/common/StandInText.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <locale>
#include <optional>
#include <regex>

namespace {

// File names are matched as characters, not bytes, so that "?" stands for
// one letter of any script; bytes that are not UTF-8 stand for U+FFFD.
std::wstring searchCharacters(std::string_view text)
{
    static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000}; // shorter forms are not UTF-8
    std::wstring characters;
    characters.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[at]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
        char32_t code = lead & kLeadBits[length];
        size_t taken = 1;
        for (; taken < length && at + taken < text.size() && (text[at + taken] & 0xC0) == 0x80; ++taken)
            code = (code << 6) | (text[at + taken] & 0x3F);
        const bool whole = length > 0 && taken == length && code >= kLeast[length] && code <= 0x10FFFF
            && (code < 0xD800 || code > 0xDFFF);
        characters += whole ? wchar_t(code) : L'\uFFFD';
        at += taken;
    }
    return characters;
}

// The expression of a wildcard name: "*" any run of characters but "/",
// "?" one of them, "[abc]", "[a-c]" and "[!abc]" one of a set; everything
// else, a backslash too, stands for itself.
std::wstring searchExpression(const std::wstring &wildcard)
{
    std::wstring expression;
    for (size_t at = 0; at < wildcard.size();) {
        const wchar_t c = wildcard[at++];
        if (c == L'*') {
            expression += L"[^/]*";
        } else if (c == L'?') {
            expression += L"[^/]";
        } else if (std::wstring_view(L"\\$()+.^{|}").find(c) != std::wstring_view::npos) {
            (expression += L'\\') += c;
        } else if (c == L'[') {
            expression += c;
            if (at < wildcard.size() && wildcard[at] == L'!') {
                expression += L'^';
                ++at;
            }
            // A "]" right at the start of a set is one of its members.
            if (at < wildcard.size() && wildcard[at] == L']') {
                expression += L"\\]";
                ++at;
            }
            for (; at < wildcard.size() && wildcard[at] != L']'; ++at) {
                if (wildcard[at] == L'\\')
                    expression += L'\\';
                expression += wildcard[at];
            }
        } else {
            expression += c;
        }
    }
    return expression;
}

// Without "--case" letters match in either case, in any script, as far as
// the system's UTF-8 character tables go (ASCII without them).
std::optional<std::wregex> searchPattern(const std::string &wildcard, bool caseSensitive)
{
    std::wregex pattern;
    if (!caseSensitive) {
        try {
            pattern.imbue(std::locale("C.UTF-8"));
        } catch (const std::runtime_error &) {
        }
    }
    try {
        pattern.assign(searchExpression(searchCharacters(wildcard)),
                       caseSensitive ? std::regex::ECMAScript : std::regex::ECMAScript | std::regex::icase);
    } catch (const std::regex_error &) {
        return std::nullopt; // an unclosed set matches nothing
    }
    return pattern;
}

// The calendar's day number of a date, 0 for 1970-01-01.
int64_t searchDayNumber(int64_t year, int64_t month, int64_t day)
{
    year -= month <= 2 ? 1 : 0;
    const int64_t era = year / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    return era * 146097 + yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear - 719468;
}

// A date in UTC written in the format ("yyyy", "MM", "dd", "HH", "mm", "ss"
// as digits, other characters as they stand), each field in its range.
std::optional<int64_t> searchDate(std::string_view text, std::string_view format)
{
    if (text.size() != format.size())
        return std::nullopt;
    std::array<int64_t, 128> fields{};
    fields['M'] = fields['d'] = 1;
    for (size_t at = 0; at < format.size();) {
        const char field = format[at];
        if (std::string_view("yMdHms").find(field) == std::string_view::npos) {
            if (text[at++] != field)
                return std::nullopt;
            continue;
        }
        int64_t value = 0;
        for (; at < format.size() && format[at] == field; ++at) {
            if (text[at] < '0' || text[at] > '9')
                return std::nullopt;
            value = value * 10 + (text[at] - '0');
        }
        fields[int(field)] = value;
    }
    const int64_t year = fields['y'], month = fields['M'], day = fields['d'];
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int64_t monthDays[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > monthDays[month - 1] || fields['H'] > 23
        || fields['m'] > 59 || fields['s'] > 59)
        return std::nullopt;
    return searchDayNumber(year, month, day) * 86400 + fields['H'] * 3600 + fields['m'] * 60 + fields['s'];
}

} // namespace

StandInSearch::StandInSearch(StandInSession &session) : mSession(session)
{
}

int StandInSearch::run()
{
    const StandInArguments &arguments = mSession.arguments();
    const int connected = mSession.connect(arguments.positionals().back(), "search");
    if (connected != StandInSession::Ok)
        return connected;
    mTrash = arguments.has("--trash");
    const std::string path = mSession.accountPath(mSession.remote().path);
    bool found = false;
    std::vector<StandInEntry> entries = matches(path, &found);
    const bool withFolders = !arguments.has("--file");
    const std::set<std::string> made = withFolders && !mTrash ? madeFolders(path) : std::set<std::string>();
    if (!found && made.empty() && path != mSession.accountPath("/"))
        return mSession.fail("IOERROR: [" + mSession.devicePath(path) + "], : Path not Found", StandInSession::Partial);
    if (arguments.has("--snap-shot2"))
        entries = snapshot(entries);
    if (arguments.has("--prv-versions"))
        entries = earlierFolderVersion(std::move(entries), arguments.number("--prv-versions", 0));
    if (arguments.has("--get-size") || arguments.has("--folder-size") || arguments.has("--properties")) {
        writeSummary(entries, arguments.has("--properties"));
        return StandInSession::Ok;
    }
    if (arguments.has("--rowid")) {
        entries = page(std::move(entries));
    } else if (withFolders) {
        writeFolders(path, made, entries);
    }
    for (const StandInEntry &entry : entries)
        writeEntry(entry, false);
    return StandInSession::Ok;
}

std::vector<StandInEntry> StandInSearch::matches(const std::string &path, bool *found)
{
    StandInCatalog &catalog = mSession.store().catalog();
    const std::string name = StandInFiles::fileName(path);
    if (name.find_first_of("*?") == std::string::npos) {
        std::vector<StandInEntry> entries = catalog.entriesBelow(path, mTrash);
        *found = !entries.empty();
        return entries;
    }
    const std::optional<std::wregex> pattern = searchPattern(name, mSession.arguments().has("--case"));
    std::vector<StandInEntry> entries;
    for (StandInEntry &entry : catalog.entriesBelow(StandInFiles::parentPath(path), mTrash)) {
        if (pattern && std::regex_match(searchCharacters(StandInFiles::fileName(entry.path)), *pattern))
            entries.push_back(std::move(entry));
    }
    *found = !entries.empty();
    return entries;
}

std::vector<StandInEntry> StandInSearch::page(std::vector<StandInEntry> entries) const
{
    const int64_t after = mSession.arguments().number("--rowid", 0);
    const int64_t limit = mSession.arguments().number("--limit", 1000);
    std::sort(entries.begin(), entries.end(), [](const StandInEntry &a, const StandInEntry &b) { return a.rowId < b.rowId; });
    std::erase_if(entries, [after](const StandInEntry &entry) { return entry.rowId <= after; });
    if (limit > 0 && int64_t(entries.size()) > limit)
        entries.resize(size_t(limit));
    return entries;
}

int64_t StandInSearch::endDate(const std::string &text)
{
    int64_t number = 0;
    if (StandInText::toInteger(text, &number)) {
        // Seconds, milliseconds or microseconds: the application and the
        // daemon send microseconds, older callers the other two.
        if (number > 100000000000000LL)
            return number / 1000000;
        return number > 100000000000LL ? number / 1000 : number;
    }
    for (const char *format : {"yyyy-MM-dd HH:mm:ss", "yyyy/MM/dd HH:mm:ss", "MM/dd/yyyy HH:mm:ss", "MM-dd-yyyy HH:mm:ss",
                               "yyyy-MM-dd", "MM/dd/yyyy"}) {
        if (const std::optional<int64_t> date = searchDate(text, format))
            return *date;
    }
    return int64_t(std::time(nullptr));
}

std::vector<StandInEntry> StandInSearch::snapshot(const std::vector<StandInEntry> &entries)
{
    const int64_t end = endDate(mSession.arguments().value("--snapshot-edate"));
    std::vector<StandInEntry> chosen;
    for (const StandInEntry &entry : entries) {
        std::vector<StandInEntry> candidates = mSession.store().catalog().versions(entry.path, mTrash);
        candidates.push_back(entry);
        for (auto it = candidates.crbegin(); it != candidates.crend(); ++it) {
            if (it->storedAt <= end) {
                chosen.push_back(*it);
                break;
            }
        }
    }
    return chosen;
}

std::vector<StandInEntry> StandInSearch::earlierFolderVersion(std::vector<StandInEntry> entries, int64_t back)
{
    if (back <= 0)
        return entries;
    // The folder's state "back" backups ago ended where the first of the
    // versions that followed it begins: for each file that has a version
    // that far back, the one after it. Upload rows are numbered in order,
    // so their row ids order the backups strictly (times in seconds would
    // not part two quick runs).
    std::optional<int64_t> nextStateRow;
    std::vector<int64_t> firstRows;
    firstRows.reserve(entries.size());
    for (const StandInEntry &entry : entries) {
        std::vector<StandInEntry> history = mSession.store().catalog().versions(entry.path, mTrash);
        history.push_back(entry);
        firstRows.push_back(history.front().rowId);
        if (entry.version <= back)
            continue;
        const int64_t following = entry.version - back + 1;
        for (const StandInEntry &version : history) {
            if (version.version == following && (!nextStateRow || version.rowId < *nextStateRow))
                nextStateRow = version.rowId;
        }
    }
    // No file reaches that far back: the folder had no such version.
    if (!nextStateRow)
        return {};
    std::vector<StandInEntry> kept;
    for (size_t at = 0; at < entries.size(); ++at) {
        if (firstRows[at] < *nextStateRow)
            kept.push_back(std::move(entries[at]));
    }
    return kept;
}

std::set<std::string> StandInSearch::madeFolders(const std::string &root)
{
    std::set<std::string> live;
    const auto takeBelow = [&live](const std::string &folder) {
        std::vector<std::string> taken;
        const std::string below = folder + '/';
        for (auto it = live.begin(); it != live.end();) {
            if (*it == folder || it->starts_with(below)) {
                taken.push_back(*it);
                it = live.erase(it);
            } else {
                ++it;
            }
        }
        return taken;
    };
    for (const StandInIndexRow &row : mSession.store().catalog().indexRowsAfter(0)) {
        if (row.restype != "D")
            continue;
        if (row.op == "delete") {
            takeBelow(row.path);
        } else if (!row.oldPath.empty()) {
            for (const std::string &folder : takeBelow(row.oldPath))
                live.insert(row.path + folder.substr(row.oldPath.size()));
        } else if (row.op == "mkdir") {
            live.insert(row.path);
        }
    }
    const std::string prefix = root.ends_with('/') ? root : root + '/';
    std::set<std::string> below;
    for (const std::string &folder : live) {
        if ((folder == root || folder.starts_with(prefix)) && mSession.isInsideDevice(folder))
            below.insert(folder);
    }
    return below;
}

void StandInSearch::writeFolders(const std::string &root, const std::set<std::string> &made,
                                 const std::vector<StandInEntry> &entries)
{
    std::set<std::string> seen;
    for (const std::string &folder : made) {
        for (std::string above = folder; above.size() > root.size() && !seen.contains(above);
             above = StandInFiles::parentPath(above)) {
            seen.insert(above);
            StandInEntry item;
            item.path = above;
            item.version = 0;
            writeEntry(item, true);
        }
    }
    for (const StandInEntry &entry : entries) {
        for (std::string folder = StandInFiles::parentPath(entry.path); folder.size() > root.size() && folder.starts_with(root);
             folder = StandInFiles::parentPath(folder)) {
            if (seen.contains(folder))
                break;
            seen.insert(folder);
            StandInEntry item;
            item.path = folder;
            item.mtime = entry.mtime;
            item.inTrash = entry.inTrash;
            item.version = 0;
            writeEntry(item, true);
        }
    }
}

void StandInSearch::writeSummary(const std::vector<StandInEntry> &entries, bool properties)
{
    int64_t bytes = 0;
    int64_t created = entries.empty() ? 0 : entries.front().storedAt;
    int64_t modified = 0;
    int64_t stored = 0;
    for (const StandInEntry &entry : entries) {
        bytes += entry.size;
        created = std::min(created, entry.storedAt);
        modified = std::max(modified, entry.mtime);
        stored = std::max(stored, entry.storedAt);
    }
    const std::string count = std::to_string(entries.size());
    if (!properties) {
        mSession.report().output(StandInLines::xmlItem({{"folder_size", std::to_string(bytes)}, {"files_count", count}}));
        return;
    }
    // One attribute a line, as the properties run answers.
    mSession.report().output(StandInLines::xmlItem({{"create_time", StandInLines::time(created)}}));
    mSession.report().output(StandInLines::xmlItem({{"mod_time", StandInLines::time(modified)}}));
    mSession.report().output(StandInLines::xmlItem({{"access_time", StandInLines::time(stored)}}));
    mSession.report().output(StandInLines::xmlItem({{"size", std::to_string(bytes)}}));
    mSession.report().output(StandInLines::xmlItem({{"files_count", count}}));
}

void StandInSearch::writeEntry(const StandInEntry &entry, bool folder)
{
    const std::string name = mSession.devicePath(entry.path) + (folder ? "/" : "");
    const std::string inTrash = entry.inTrash ? "1" : "0";
    if (!mSession.xml()) {
        mSession.report().output(StandInLines::flat({StandInLines::time(entry.mtime), std::to_string(entry.size),
                                                     std::to_string(entry.version), inTrash, name}));
        return;
    }
    mSession.report().output(StandInLines::xmlItem({
        {"fname", name},
        {"restype", folder ? "D" : "F"},
        {"size", std::to_string(entry.size)},
        {"file_ver", std::to_string(entry.version)},
        {"mod_time", StandInLines::time(entry.mtime)},
        {"thumb", "0"},
        {"in_trash", inTrash},
        {"ref_id", std::to_string(entry.rowId)},
        {"fnameold", ""},
        {"chk", entry.checksum.empty() ? "NA" : entry.checksum},
    }));
}
