#pragma once
#include <QString>

#include <optional>

// The dashboard's side of the text transform and of the time token, with
// the two rearrangements of four characters the computers are configured
// with ("dashboard" section of the stand-ins' configuration:
// "textPermutation", default "2031"; "timePermutation", default "1032").
class StandInDashboardText
{
public:
    StandInDashboardText(const QString &textPermutation, const QString &timePermutation);

    QString scramble(const QString &text) const;
    // Empty when the text is not a scrambled one.
    QString unscramble(const QString &text) const;
    // A packed text (transform of Base64 of gzip of UTF-8); nothing when it
    // is not one.
    std::optional<QString> unpackLogs(const QString &text) const;
    // The reverse: UTF-8, gzip, Base64, the transform.
    QString pack(const QString &text) const;
    QString token(qint64 seconds) const;
    // -1 when the text is not a token.
    qint64 seconds(const QString &token) const;

private:
    static QString moved(const QString &text, const int *order);
    int mText[4];
    int mTextBack[4];
    int mTime[4];
};
