/*
 * Splits the tool's output into lines, parses each into a fresh record and returns the first rate
 * of the wanted type that is a whole number. The rate goes back as the text it came in, not as the
 * converted number.
 */
#include "CommonSources/StovaLib/UploadRateLine.h"

#include "CommonSources/StovaLib/DataHandler.h"
#include "CommonSources/StovaLib/TRSYNCParser.h"

#include <QStringList>

namespace {

// One line of the tool's rate answer.
class RateRecord : public DataHandler
{
public:
    void Data(const QString &value, const QString &key) override
    {
        if (key == QLatin1String("trf_type"))
            type = value;
        else if (key == QLatin1String("bwrate"))
            rate = value;
    }
    void ClearData() override
    {
        type.clear();
        rate.clear();
    }

    QString type;
    QString rate;
};

// XML-form lines carry their own attribute names.
constexpr int kRateLineColumns = 0;

} // namespace

namespace UploadRateLine {

std::optional<QString> rateFromOutput(const QString &output, const QString &type)
{
    for (const QString &line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        RateRecord record;
        if (TRSYNCParser::ParseLineStr(line.trimmed(), &record, kRateLineColumns) != TRSYNCParser::Parsed
            || record.type != type)
            continue;
        bool number = false;
        // The conversion is only a check: "512" passes, while an empty rate, "12.5" or a number
        // beyond 64 bits does not, and the search goes on to the next line.
        record.rate.toLongLong(&number);
        if (number)
            return record.rate;
    }
    return std::nullopt;
}

} // namespace UploadRateLine
