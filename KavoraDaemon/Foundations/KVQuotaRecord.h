#pragma once
#include <QString>
#include <QVariant>
#include <QVariantMap>

// The quota record of an account ("UserDetailsPath"): "TOTALQUOTASIZE" and
// "USEDQUOTASIZE" in megabytes, each stored as a number or as scrambled
// "%lf" text. Readers accept both forms.
class KVQuotaRecord
{
public:
    KVQuotaRecord() = delete;

    static QString path(const QString &user);
    // A stored figure as a number: a number as it is, a text unscrambled
    // and read as a decimal number; missing when the value is absent.
    static double figure(const QVariant &value, double missing = 0);
    // The record with both figures as numbers (a missing file: both 0; a
    // missing total 0; a missing or negative used figure 0); other keys stay.
    static QVariantMap getQuotaDetailsForUser(const QString &user);
    // Rewrites the record with the figures' "TOTALQUOTASIZE" and
    // "USEDQUOTASIZE" (numbers or plain decimal texts), other stored keys
    // kept. Both are stored scrambled: a total that is no number other than
    // 0 is stored as 12345, a used figure below 0 as 0. A failed write keeps
    // the old record; false then.
    static bool updateQuotaDetails(const QString &user, const QVariantMap &figures);
    // Adds what a backup sent to the used figure, both stored scrambled (a
    // record without a total gets 5120, no record a total of 0). Backups of
    // one account that end together each add theirs. Nothing sent leaves a
    // stored record untouched.
    static void addUsedBytes(const QString &user, double bytes);
    // The stored form of a given total (see updateQuotaDetails).
    static QString storedTotal(const QVariant &given);
};
