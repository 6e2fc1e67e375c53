// The daily log index: an XML file in a user's log folder, which the daemon
// and the application read back.
#include "CommonSources/Utility/DailyLogIndex.h"
#include "fuzz/FuzzInput.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray document(reinterpret_cast<const char *>(data), qsizetype(size));
    bool wellFormed = false;
    const QList<LogRecordElements> records = DailyLogIndex::readRecords(document, &wellFormed);
    // What was read is written again and read back: a record must survive
    // its own round trip.
    bool againWellFormed = false;
    const QList<LogRecordElements> again = DailyLogIndex::readRecords(DailyLogIndex::documentText(records), &againWellFormed);
    if (!againWellFormed || again.size() != records.size())
        std::abort();
    return 0;
}
