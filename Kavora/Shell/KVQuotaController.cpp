/*
 * Fetches an account's storage figures from one of three sources and passes usable answers through
 * show(), which remembers them, writes them to the record shared with the monitor and may raise
 * the quota alert. Signing in resets the state first, then shows the sign-in figures or starts a
 * request. Three pointers, one per source, mark a request under way: calQuota() refuses a new one
 * while any is set, and each answer clears its own before it touches the display. A timer started
 * by show() then picks up newer figures from the shared record.
 */
#include "Kavora/Shell/KVQuotaController.h"
#include "CommonSources/Utility/KVShownQuota.h"

#include "CommonSources/AppModels/KVAppSettings.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "Kavora/Shell/KVQuotaDisplay.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/AppModels/StovaQuotaCalculation.h"
#include "Kavora/Shell/StovaQuotaController.h"
#include "CommonSources/AppModels/StovaWebServer.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDateTime>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <utility>

using kavora::app::StovaQuotaController;

namespace {

// 900,000 ms, a quarter of an hour, for the script's whole transfer.
constexpr int kRecalculationTimeoutMs = 900 * 1000;

QString detail(const QVariantMap &details, const char *key)
{
    return details.value(QLatin1String(key)).toString();
}

} // namespace

KVQuotaController::KVQuotaController(KVQuotaDisplay *display, QWidget *window,
                                     std::function<void(const QString &)> openUpgradePage, QObject *parent)
    : QObject(parent), mDisplay(display), mWindow(window), mOpenUpgradePage(std::move(openUpgradePage))
{
    connect(mDisplay, &KVQuotaDisplay::calculateRequested, this, &KVQuotaController::viewWasClicked);
    // The timer only gets its interval here; it stays idle until show() starts it, and sign-out
    // stops it.
    mFollowTimer.setInterval(3000);
    connect(&mFollowTimer, &QTimer::timeout, this, &KVQuotaController::followShownQuota);
}

// Goes to the display directly instead of through show(), so the record is not written back, no
// alert is raised and quotaShown is not emitted.
void KVQuotaController::followShownQuota()
{
    if (mUser.isEmpty() || !mShownAt.isValid())
        return;
    const auto record = KVShownQuota::read(KVAppUser::homeFolder(), mUser);
    // An equal time is refused too: a record bearing the very time show() stamped is this window's
    // own figure, not news.
    if (!record || !record->shownAt.isValid() || record->shownAt <= mShownAt)
        return;
    mShownAt = record->shownAt;
    mShownQuota = {{QStringLiteral("usedquota"), record->usedBytes}, {QStringLiteral("totalquota"), record->totalBytes}};
    mUsedMegabytes = mDisplay->quotaCalculationDidFinish(mShownQuota).megabytes.value(QStringLiteral("USEDQUOTASIZE")).toDouble();
}

KVQuotaController::~KVQuotaController() = default;

void KVQuotaController::signedIn(const QVariantMap &userDetails, bool isStova)
{
    // Must come before the new details are stored, since it empties the same fields and drops the
    // previous account's requests.
    signedOut();
    mUserDetails = userDetails;
    mIsStova = isStova;
    mIsPrivateCloud = isStova && StovaWebServer::isPrivateCloud(userDetails);
    mUser = detail(userDetails, "KavoraUsername");
    // Needed beyond the script's form: calQuota() refuses every kind of account when the name or
    // this password is empty.
    mPassword = KVStringExtensions::decryptedString(detail(userDetails, "KavoraPassword"));
    mPlan = detail(userDetails, "Plan");
    mIsSubAccount = !detail(userDetails, "ParentAccount").isEmpty();
    shouldDisplayQuotaMessageOnce = true;
    mDisplay->setAccount(detail(userDetails, "PlanType"), mIsSubAccount, isStova, mIsPrivateCloud);
    const QVariantMap output = {{QStringLiteral("usedquota"), userDetails.value(QStringLiteral("KavoraQuotaUsed"))},
                                {QStringLiteral("totalquota"), userDetails.value(QStringLiteral("KavoraQuota"))}};
    // A missing or unreadable total converts to 0 and so counts as no figures.
    if (output.value(QStringLiteral("totalquota")).toDouble() > 0) {
        show(output);
    } else if (!mUser.isEmpty() && !mPassword.isEmpty()) {
        // A sign-in without figures asks the account service, which gave the
        // sign-in's: the storage tool serves the recalculations that follow.
        mDisplay->setCalculating(true);
        if (mIsPrivateCloud)
            calQuotaByWebService();
        else
            calQuotaByScript();
    }
}

void KVQuotaController::signedOut()
{
    // The member is emptied before the object is let go, so isJobInProgress() turns false at once
    // although the deletion waits for the event loop.
    if (ScriptURLConnection *caller = std::exchange(mRsyncQuotaCaller, nullptr)) {
        // Until the deferred deletion runs, a late reply could otherwise still reach the handlers
        // and put the old account's figures on display.
        caller->disconnect(this);
        caller->deleteLater();
    }
    if (StovaQuotaController *query = std::exchange(mStovaQuota, nullptr))
        query->deleteLater();
    if (StovaQuotaCalculation *query = std::exchange(mWebQuota, nullptr)) {
        query->disconnect(this);
        query->deleteLater();
    }
    mFollowTimer.stop();
    // webServiceAnswered() falls back on these figures, so they must not outlast the account they
    // belong to.
    mShownQuota.clear();
    mShownAt = QDateTime();
    mUserDetails.clear();
    mUser.clear();
    mPassword.clear();
    mDisplay->clear();
}

// For example "1000 : 250\n" becomes "1000:250" and gives a total of 1,024,000 and a used figure
// of 256,000 bytes.
QVariantMap KVQuotaController::quotaResultFromReply(const QByteArray &reply)
{
    QString text = QString::fromUtf8(reply);
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    const QStringList fields = text.split(QLatin1Char(':'));
    bool totalOk = false;
    bool usedOk = false;
    const double total = fields.value(0).toDouble(&totalOk);
    // A reply without a colon has no second field; value() then gives an empty text, which fails
    // the conversion instead of reading past the end.
    const double used = fields.value(1).toDouble(&usedOk);
    // A total of 0 passes, as it stands for no limit; a negative total or a third field rejects
    // the whole reply.
    if (fields.size() != 2 || !totalOk || !usedOk || total < 0)
        return {};
    return {{QStringLiteral("totalquota"), total * 1024}, {QStringLiteral("usedquota"), std::max(0.0, used) * 1024}};
}

// A sub-account counts whatever its plan says. The plan names are compared with case, so "paid"
// would not match.
bool KVQuotaController::isPersonalOrBusiness(const QString &plan, bool isSubAccount)
{
    return isSubAccount || plan == QLatin1String("Personal") || plan == QLatin1String("Business")
           || plan == QLatin1String("PAID");
}

bool KVQuotaController::isJobInProgress() const
{
    // These are guarded pointers: a request object destroyed by other means reads as null and does
    // not block later ones.
    return mRsyncQuotaCaller || mStovaQuota || mWebQuota;
}

void KVQuotaController::viewWasClicked()
{
    // The account test comes first because asking shouldCallQuotaFromFile() uses up the
    // five-minute allowance, which other accounts must not do.
    calQuota(mIsStova && shouldCallQuotaFromFile() ? QStringLiteral("FromFile") : QString());
}

bool KVQuotaController::shouldCallQuotaFromFile()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Whole minutes are compared: 299 seconds divide to 4 and are refused, 300 divide to 5 and
    // pass.
    if (mQuotaCallDate.isValid() && mQuotaCallDate.secsTo(now) / 60 < 5)
        return false;
    // Stamped when the permission is given, not when the request succeeds, so a failed read uses
    // up the allowance as well.
    mQuotaCallDate = now;
    return true;
}

void KVQuotaController::calQuota(const QString &command)
{
    // A refused call returns silently and leaves the busy indicator as it is.
    if (mUser.isEmpty() || mPassword.isEmpty() || isJobInProgress())
        return;
    mDisplay->setCalculating(true);
    // Tested before mIsStova, which is also true for a private cloud; in the other order such an
    // account would go to the storage tool.
    if (mIsPrivateCloud)
        calQuotaByWebService();
    else if (mIsStova)
        calQuotaByTool(command);
    else
        calQuotaByScript();
}

void KVQuotaController::calQuotaByWebService()
{
    auto *query = new StovaQuotaCalculation(mUserDetails, this);
    mWebQuota = query;
    connect(query, &StovaQuotaCalculation::StovaRestQuotaCalculationDidFinishSuccessfully, this,
            [this](const QVariantMap &output) { webServiceAnswered(output); });
    connect(query, &StovaQuotaCalculation::StovaRestQuotaCalculationDidFailWithError, this,
            [this](const QString &message, StovaQuotaCalculation *) {
                KVAppTrace::log(QStringLiteral("Quota call Error : %1").arg(message));
                webServiceAnswered({});
            });
    // Started last, once both outcomes are connected and the pointer marks the request as running.
    query->calculateQuota();
}

void KVQuotaController::webServiceAnswered(const QVariantMap &output)
{
    if (StovaQuotaCalculation *query = std::exchange(mWebQuota, nullptr))
        query->deleteLater();
    // After a failure the last figures are shown again, which also ends the busy state through
    // show().
    QVariantMap shown = output.isEmpty() ? mShownQuota : output;
    // Nothing was shown since sign-in either, so only the failure text is left.
    if (shown.isEmpty()) {
        mDisplay->quotaCalculationDidFail(StovaQuotaCalculation::failureText());
        return;
    }
    // With 5000 bytes shown before, an answer whose used figure is 0 or absent is shown as 5000
    // with the rest of the new answer.
    if (shown.value(QStringLiteral("usedquota")).toDouble() <= 0 && mShownQuota.contains(QStringLiteral("usedquota")))
        shown.insert(QStringLiteral("usedquota"), mShownQuota.value(QStringLiteral("usedquota")));
    show(shown);
}

void KVQuotaController::calQuotaByTool(const QString &command)
{
    auto *query = new StovaQuotaController(mUserDetails, this);
    mStovaQuota = query;
    query->setQuotaRetryCount(0);
    query->setCommandType(command);
    // Asked in the background: a failed run waits before it is tried again.
    query->setShouldWaitForRetry(true);
    // Both outcomes run this first, so isJobInProgress() is already false when quotaShown is
    // emitted and a listener may ask again.
    const auto finished = [this, query] {
        mStovaQuota = nullptr;
        query->deleteLater();
    };
    connect(query, &StovaQuotaController::StovaQuotaCalculationDidFinishSuccessfully, this,
            [this, finished](StovaQuotaController *, const QVariantMap &result) {
                // After this, only a missing or empty total is a failure; the text "0" is shown as
                // an account without a limit.
                finished();
                // The tool counts bytes, as the sign-in's figures do.
                if (result.value(QStringLiteral("totalquota")).toString().isEmpty())
                    mDisplay->quotaCalculationDidFail(QStringLiteral("the storage tool gave no quota"));
                else
                    show(result);
            });
    connect(query, &StovaQuotaController::StovaQuotaCalculationDidFailWithError, this,
            [this, finished](const QString &message, StovaQuotaController *) {
                finished();
                KVAppTrace::log(QStringLiteral("Quota call Error : %1").arg(message));
                mDisplay->quotaCalculationDidFail(message.isEmpty() ? QStringLiteral("the storage tool gave no quota") : message);
            });
    query->runCalQuota();
}

void KVQuotaController::calQuotaByScript()
{
    // The name and password go in the body only, each escaped: a password
    // holding "&" or "=" must not cut the form.
    const QByteArray form = "USER=" + QUrl::toPercentEncoding(mUser) + "&PASSWD=" + QUrl::toPercentEncoding(mPassword);
    QNetworkRequest request = ScriptURLConnection::formRequest(KVAppSettings::serviceURL(QStringLiteral("/cgi-bin/recalculate_mac.cgi")));
    // Recalculating a large account takes the server minutes.
    request.setTransferTimeout(kRecalculationTimeoutMs);
    auto *caller = new ScriptURLConnection(request, form, request, this);
    mRsyncQuotaCaller = caller;
    connect(caller, &ScriptURLConnection::ConnectionDidReceivedData, this, [this, caller](const QByteArray &data, int status) {
        mRsyncQuotaCaller = nullptr;
        caller->deleteLater();
        // Any status but 200 gives an empty map, so a refused request and an unreadable reply end
        // in the same failure branch.
        const QVariantMap output = status == 200 ? quotaResultFromReply(data) : QVariantMap();
        // Only the first 80 bytes are quoted, which keeps a long error page out of the trace.
        if (output.isEmpty())
            mDisplay->quotaCalculationDidFail(QStringLiteral("the service answered %1 \"%2\"").arg(status).arg(QString::fromUtf8(data.left(80))));
        else
            show(output);
    });
    connect(caller, &ScriptURLConnection::connectionFailedWithError, this, [this, caller](const QString &error, int) {
        mRsyncQuotaCaller = nullptr;
        caller->deleteLater();
        KVAppTrace::log(QStringLiteral("Sync Quota call Error : %1").arg(error));
        mDisplay->quotaCalculationDidFail(error);
    });
    caller->startLoading();
}

void KVQuotaController::show(const QVariantMap &output)
{
    // Kept before anything else, as the fallback for a later private-cloud answer without figures.
    mShownQuota = output;
    const KVQuotaDisplay::Shown shown = mDisplay->quotaCalculationDidFinish(output);
    KVAppTrace::log(QStringLiteral("Quota detail dict :used %1 MB of %2 MB")
                        .arg(shown.megabytes.value(QStringLiteral("USEDQUOTASIZE")).toString(),
                             shown.megabytes.value(QStringLiteral("TOTALQUOTASIZE")).toString()));
    mUsedMegabytes = shown.megabytes.value(QStringLiteral("USEDQUOTASIZE")).toDouble();
    // The monitor's popup shows these figures, not an older count.
    mShownAt = QDateTime::currentDateTimeUtc();
    // The record carries the same time as mShownAt, which is how followShownQuota() tells it from
    // a newer one. A failed write is only traced; the side bar keeps its figures.
    if (!mUser.isEmpty() && !KVShownQuota::write(KVAppUser::homeFolder(), mUser, KVShownQuota::fromFigures(output, mShownAt)))
        KVAppTrace::log(QStringLiteral("The shown quota could not be kept for the monitor"));
    mFollowTimer.start();
    // A private cloud's own server holds the data: no plan to upgrade.
    if (shown.percentage >= 100 && !mIsPrivateCloud)
        displayQuotaExceedMessage(mUsedMegabytes);
    emit quotaShown(shown.percentage);
}

// The percentage is rounded before show() compares it: 199 of 200 is 99.5, rounds to 100 and
// already counts as used up.
void KVQuotaController::displayQuotaExceedMessage(double usedMegabytes)
{
    if (!shouldDisplayQuotaMessageOnce || isPersonalOrBusiness(mPlan, mIsSubAccount))
        return;
    // Cleared before the panel opens, so later results stay quiet until signedIn() sets it again.
    shouldDisplayQuotaMessageOnce = false;
    mUsedMegabytes = usedMegabytes;
    auto *panel = new AlertPaneWindowController(TRLocalizedString(QStringLiteral("Upgrade")), TRLocalizedString(QStringLiteral("Continue")), QString(), this, mWindow);
    panel->setObjectName(QStringLiteral("quotaExceededAlert"));
    // The panel frees itself when closed, so no pointer to it is kept.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->displayMessage(QStringLiteral("You have utilized the allocated storage space. For further backups, upgrade your account."),
                          QStringLiteral("Quota Exceeded"), false);
}

// Code 1 opens the upgrade page; any other only leaves the alert. The size is the one known at the
// click, which followShownQuota() may have changed since the alert opened, turned back into whole
// bytes: 1.5 MB becomes 1572864.
void KVQuotaController::didClickButton(int code)
{
    if (code == 1 && mOpenUpgradePage)
        mOpenUpgradePage(QStringLiteral("/kavoraweb/jsp/KVWebUpgradeApp.jsp?username=%1&quota=%2")
                             .arg(QString::fromLatin1(QUrl::toPercentEncoding(mUser)))
                             .arg(qint64(mUsedMegabytes * 1048576)));
}
