/*
 * Reads and changes one account's continuous backup settings, a property list at a path that
 * settingsPath builds from the account name. Requests are answered from the file as inForce sees
 * it, which hides a choice to switch on made by another user name and turns unlisted frequencies
 * into 1. A save edits the loaded map, writes it whole and compares the view before and after, so
 * that the caller learns whether anything in force changed.
 */
#include "KavoraDaemon/Core/KVContinuousBackupRequests.h"

#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QVariantMap refusedWith(const QString &reason)
{
    return {{QStringLiteral("Status"), QStringLiteral("Failed")}, {QStringLiteral("Reason"), reason}};
}

// What is in force for the account: a file written for another account
// (its "Username") is off for this one.
QVariantMap inForce(const QVariantMap &stored, const QString &account)
{
    const bool own = stored.value(QStringLiteral("Username")).toString() == account;
    // A missing or unparsable number becomes 0 and is then answered as 1, as a stored 15 is; 30
    // stays 30.
    const int frequency = stored.value(QStringLiteral("Frequency")).toInt();
    return {{QStringLiteral("Enabled"), own && stored.value(QStringLiteral("Enabled")).toString() == QLatin1String("1")},
            {QStringLiteral("Frequency"), QList<int>{10, 30, 60}.contains(frequency) ? frequency : 1}};
}

} // namespace

namespace KVContinuousBackupRequests {

QString settingsPath(const QString &account)
{
    // The name becomes part of a file path, so one that is not plain gives an empty path, which
    // answer refuses.
    return TRUtility::isPlainName(account) ? TRLocalizedPath(QStringLiteral("CDPFilePath"), {account}) : QString();
}

QVariantMap answer(const QVariantMap &request, const QString &account, const QString &path)
{
    const QString action = request.value(QStringLiteral("Action")).toString();
    const auto answered = [&action](QVariantMap result) {
        result.insert(QStringLiteral("Action"), action);
        return result;
    };
    const auto succeeded = [&answered](const QVariantMap &values) {
        QVariantMap result = values;
        result.insert(QStringLiteral("Status"), QStringLiteral("Success"));
        return answered(result);
    };
    if (account.isEmpty() || path.isEmpty())
        return answered(refusedWith(QStringLiteral("The connection is not signed in to an account.")));
    const QVariant stored = PropertyList::readFile(path);
    // A file that cannot be read is left as it is: it may be mended, not lost.
    if (QFile::exists(path) && stored.typeId() != QMetaType::QVariantMap)
        return answered(refusedWith(QStringLiteral("The continuous backup settings could not be read.")));
    QVariantMap settings = stored.toMap();
    const QVariantMap before = inForce(settings, account);
    if (action == QLatin1String("Get"))
        return succeeded(before);
    if (action != QLatin1String("Save"))
        return answered(refusedWith(QStringLiteral("The request \"%1\" is unknown.").arg(action)));

    const bool enabled = request.value(QStringLiteral("Enabled")).toBool();
    bool number = false;
    // Read through text, so that the number 30 and the string "30" both pass; a missing or wordy
    // value leaves the flag false.
    const int frequency = request.value(QStringLiteral("Frequency")).toString().toInt(&number);
    // Checked only when switching on: a request that switches off may leave the frequency out, and
    // the stored one is not touched.
    if (enabled && (!number || !QList<int>{1, 10, 30, 60}.contains(frequency)))
        return answered(refusedWith(QStringLiteral("The frequency %1 is not one of real time, 10, 30 or 60 minutes.")
                                   .arg(request.value(QStringLiteral("Frequency")).toString())));
    settings.insert(QStringLiteral("Enabled"), enabled ? QStringLiteral("1") : QStringLiteral("0"));
    if (enabled)
        settings.insert(QStringLiteral("Frequency"), QString::number(frequency));
    settings.insert(QStringLiteral("Username"), account);
    QString reason;
    QDir().mkpath(QFileInfo(path).path());
    if (!PropertyList::writeFile(path, settings, &reason))
        return answered(refusedWith(QStringLiteral("The continuous backup settings could not be written: %1").arg(reason)));
    QVariantMap after = inForce(settings, account);
    // Saving on with 30 over the account's own on with 30 gives false. Switching that off gives
    // true, as Enabled differs while the frequency stays 30. Switching off over another account's
    // file gives false, because it was off for this account already.
    after.insert(QStringLiteral("Changed"), after != before);
    return succeeded(after);
}

} // namespace KVContinuousBackupRequests
