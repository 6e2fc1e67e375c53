#pragma once
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The account's upload rate, measured before a scheduled backup that sends
// to the account: the storage tool sends for ten seconds and answers with
// an "upload" line naming the rate in kilobytes a second. The rate goes
// into the account's rate file in the profile's folder, written with the
// profile's rights, where the backup's engines take it for their pacing.
// A failed measurement is only traced and leaves the file as it was.
class KavoraUploadRateCheck
{
public:
    KavoraUploadRateCheck(const QString &user, const QString &profile, int accountType);

    // Measures and stores; false when no rate was stored.
    bool fetchAndUpdateUploadTransferRate();

    // The tool's options for the measurement, the proxy's address included
    // when a proxy is set.
    static QStringList toolArguments(const QString &user, const QVariantMap &login);
    // The "bwrate" of the output's "upload" line, when it is a number.
    static std::optional<QString> rateFromOutput(const QString &output);

private:
    QString mUser;
    QString mProfile;
    int mAccountType;
};
