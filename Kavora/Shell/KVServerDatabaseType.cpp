/*
 * Runs the storage tool's status command after a sign-in, reduces its text output to one flag and
 * signals the result. The flag is cleared before each request, and a counter shared by the
 * request, its callback and the sign-out tells a current answer from a stale one.
 */
#include "Kavora/Shell/KVServerDatabaseType.h"

#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/StovaLib/TRSYNCParser.h"
#include "CommonSources/StovaLib/TRSYNCParserDictionaryData.h"
#include "Kavora/Restore/KVDeviceCommand.h"

#include <QPointer>

namespace {

// The tool's status lines are keyed ones.
constexpr int kStatusColumns = 5;

} // namespace

KVServerDatabaseType::~KVServerDatabaseType() = default;

bool KVServerDatabaseType::namesNewDatabase(const QString &output)
{
    TRSYNCParserDictionaryData record;
    for (const QString &line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (TRSYNCParser::ParseLineStr(line.trimmed(), &record, kStatusColumns) != TRSYNCParser::Parsed)
            continue;
        if (record.dataDictionary.value(QStringLiteral("message")).toString() == QLatin1String("SUCCESS")
            && record.dataDictionary.value(QStringLiteral("desc")).toString() == QLatin1String("new db"))
            return true;
    }
    return false;
}

void KVServerDatabaseType::fetchServerDBTypeForStovaUserWithDetails(const QVariantMap &userDetails, bool storageAccount, bool deduplicated)
{
    mIsNewDBStovaUser = false;
    // Raised even when no question follows, so an answer still on its way for the previous account
    // no longer matches. A request numbered 4 followed by a sign-out leaves the counter at 5: the
    // callback sees 4 != 5 and changes nothing.
    const int asked = ++mAsked;
    // No signal is sent on this path; the flag just cleared is the result.
    if (!storageAccount || deduplicated)
        return;
    KVDeviceCommand::run(KVDeviceCommand::ServerDatabaseType, {}, userDetails, this, [this, asked](const KVDeviceCommand::Result &result) {
        if (asked != mAsked)
            return; // another sign-in since
        if (!result.error.isEmpty()) {
            KVAppTrace::log(QStringLiteral("Error while fetching DB type %1, considering old db").arg(result.error));
        } else {
            KVAppTrace::log(QStringLiteral("Data from new db clu : %1").arg(result.output.trimmed()));
            if (namesNewDatabase(result.output)) {
                KVAppTrace::log(QStringLiteral("considering new db"));
                mIsNewDBStovaUser = true;
            }
        }
        emit serverDatabaseTypeLearned(mIsNewDBStovaUser);
    });
}

void KVServerDatabaseType::signedOut()
{
    ++mAsked;
    mIsNewDBStovaUser = false;
}
