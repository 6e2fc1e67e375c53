/*
 * Compares the report's profile with the signed-in one, then reads the flag nested in its
 * operationData.
 */
#include "CommonSources/AppModels/KVOperationSummary.h"

#include "CommonSources/Utility/ExpendCollapseFile.h"

bool KVOperationSummary::shouldDisplaySummaryForOperationWithDetails(const QVariantMap &report, const QString &loggedInProfile)
{
    // Two empty names would match, so an empty profile is refused first.
    if (loggedInProfile.isEmpty() || report.value(QStringLiteral("profileName")).toString() != loggedInProfile)
        return false;
    const QVariant wanted = report.value(QStringLiteral("operationData")).toMap().value(QStringLiteral("shouldShowDisplaySummary"));
    return ExpendCollapseFile::boolValue(wanted.toString());
}
