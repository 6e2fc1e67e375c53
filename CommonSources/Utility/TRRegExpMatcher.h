#pragma once
#include <QRegularExpression>
#include <QString>

// A compiled pattern of extended regular-expression syntax that always
// ignores case; as in a POSIX expression, "." also matches a line feed
// (file names may hold one). A pattern that does not compile matches
// nothing and says why in errorString.
class TRRegExpMatcher
{
public:
    explicit TRRegExpMatcher(const QString &pattern);

    bool isValid() const { return mExpression.isValid(); }
    // "Could not compile TRRegExp \"<pattern>\": <reason>"; empty when valid.
    QString errorString() const;

    bool matchesString(const QString &text) const;
    // The whole first match; a null text without one.
    QString matchedSubstringOfString(const QString &text) const;

private:
    QRegularExpression mExpression;
};
