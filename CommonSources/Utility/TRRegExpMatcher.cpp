/*
 * Runs one compiled expression over texts, unanchored, so a match anywhere counts, and checks
 * validity first so that a pattern that failed to compile gives no match.
 */
#include "CommonSources/Utility/TRRegExpMatcher.h"

TRRegExpMatcher::TRRegExpMatcher(const QString &pattern)
    : mExpression(pattern, QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption)
{
}

QString TRRegExpMatcher::errorString() const
{
    if (isValid())
        return QString();
    // One arg call fills both places, so a "%2" inside the pattern is not taken for a marker.
    return QStringLiteral("Could not compile TRRegExp \"%1\": %2").arg(mExpression.pattern(), mExpression.errorString());
}

bool TRRegExpMatcher::matchesString(const QString &text) const
{
    return isValid() && mExpression.match(text).hasMatch();
}

QString TRRegExpMatcher::matchedSubstringOfString(const QString &text) const
{
    if (!isValid())
        return QString();
    const QRegularExpressionMatch match = mExpression.match(text);
    return match.hasMatch() ? match.captured(0) : QString();
}
