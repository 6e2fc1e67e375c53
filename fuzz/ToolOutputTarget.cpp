// Lines of the storage tool's output, as the daemon's engines read them.
#include "CommonSources/StovaLib/DataHandler.h"
#include "fuzz/FuzzInput.h"
#include "KavoraDaemon/Enumeration/KVChecksumLine.h"
#include "KavoraDaemon/CoreOperation/KavoraDBFetchSyncCheck.h"
#include "KavoraDaemon/Enumeration/KVServerDatabaseDownloader.h"
#include "CommonSources/StovaLib/TRSYNCParser.h"
#include "CommonSources/Utility/TRUtility.h"

namespace {

// The receiver the line parsers need for the fields they find. Adding up lengths uses both strings
// of each call: a value "ab" under the key "key" adds 5.
class Record : public DataHandler
{
public:
    void Data(const QString &value, const QString &key) override { size += value.size() + key.size(); }
    void ClearData() override { size = 0; }
    qsizetype size = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const FuzzInput input(data, size);
    const QString text = input.text();
    // One record serves every line of an input, so its sum runs on from line to line unless the
    // parser clears it.
    Record record;
    switch (input.choice % 7) {
    case 0:
        // The quotient varies the parser's last argument without changing the case: a choice of 21
        // has remainder 0 and passes 3, and 77 passes 11 % 10 = 1.
        for (const QString &line : input.lines())
            TRSYNCParser::ParseLineStr(line, &record, input.choice / 7 % 10);
        break;
    case 1:
        for (const QString &line : input.lines())
            TRSYNCParser::xmlParseStringData(line, &record);
        break;
    case 2:
        for (const QString &line : input.lines())
            TRSYNCParser::xmlWebParseStringData(line, &record);
        break;
    case 3: {
        // Declared outside the loop, so each line meets the strings as the line before left them.
        QString fileSize, filePath, modified;
        for (const QString &line : input.lines())
            TRUtility::parsedEntriesForOutputInfoSearch(line, &fileSize, &filePath, &modified);
        break;
    }
    case 4:
        for (const QString &line : input.lines())
            KVChecksumLine::parse(line);
        break;
    case 5:
        // A fixed time, not the clock's, keeps a replayed input on the same path.
        KavoraDBFetchSyncCheck::parse(text, QStringLiteral("2026-01-01 00:00:00"));
        break;
    default:
        KVServerDatabaseDownloader::parseDedupSearchData(text);
        break;
    }
    return 0;
}
