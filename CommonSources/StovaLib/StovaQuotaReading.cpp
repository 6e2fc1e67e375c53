/*
 * Turns the quota lines read by QuotaHandlerData into one state and two texts.
 */
#include "CommonSources/StovaLib/StovaQuotaReading.h"

#include "CommonSources/StovaLib/QuotaHandlerData.h"

StovaQuotaReading StovaQuotaReading::fromLines(const QStringList &lines)
{
    const QuotaHandlerData::Lines read = QuotaHandlerData::readLines(lines);
    StovaQuotaReading reading;
    // Checked before the values, so an unavailable reading carries neither total nor used.
    if (read.unavailable) {
        reading.state = State::Unavailable;
        return reading;
    }
    reading.total = read.total;
    reading.used = read.used;
    // Either value alone is enough for Read; with neither, the default state, Failed, stays.
    if (!reading.used.isEmpty() || !reading.total.isEmpty())
        reading.state = State::Read;
    return reading;
}
