/*
 * Turns a sign-in reply into at most one daemon message about a newly made device. signedIn looks
 * at the restore page's flag, wantedValue reads the setting from the reply, and
 * sendDedupMessageToDaemonNew builds the message, clears the flag and hands the message to mSend.
 */
#include "Kavora/Shell/KVDeduplicationNotice.h"

#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "Kavora/Restore/RemoteViewController.h"

bool KVDeduplicationNotice::wantedValue(const QVariantMap &userDetails)
{
    const QVariant value = userDetails.value(QStringLiteral("dedup_enabled"));
    const QString text = value.toString();
    // The reply may carry the value as a real bool or as text: true, "1" and "TRUE" give true,
    // while "0", "yes" and a missing key give false.
    return value.typeId() == QMetaType::Bool ? value.toBool() : text == QLatin1String("1") || text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

void KVDeduplicationNotice::signedIn(const QString &account, const QVariantMap &userDetails)
{
    if (mRestorePage && mRestorePage->isNewlyBucketCreated())
        sendDedupMessageToDaemonNew(account, wantedValue(userDetails));
}

bool KVDeduplicationNotice::sendDedupMessageToDaemonNew(const QString &account, bool value)
{
    const QString device = mRestorePage ? mRestorePage->deviceInfo().value(QStringLiteral("device_id")).toString() : QString();
    // An empty device id also covers a null restore page, so the uses of mRestorePage further down
    // need no check of their own.
    if (device.isEmpty() || account.isEmpty())
        return false;
    QVariantMap data{{QStringLiteral("Profile"), KVAppUser::profileName()},
                     {QStringLiteral("UserName"), account},
                     {QStringLiteral("Deduplication"), value}};
    if (mRestorePage->isNewlyBucketCreated()) {
        KVAppTrace::log(QStringLiteral("--- NEW-DEDUP-FLOW: Sending NewlyBucketCreated message to Daemon"));
        data.insert(QStringLiteral("isNewlyBucketCreated"), true);
    }
    KVAppTrace::log(QStringLiteral("--- Sending New-Deduplication message from Kavora to Daemon ----"));
    data.insert(QStringLiteral("DeviceId"), device);
    mRestorePage->setIsNewlyBucketCreated(false);
    mSend({{QStringLiteral("type"), QStringLiteral("DeduplicationState")}, {QStringLiteral("data"), data}});
    return true;
}
