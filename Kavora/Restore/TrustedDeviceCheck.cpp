/*
 * Gates a restore on the account web service trusting this computer. A first request either
 * settles the matter through finish() or has a code mailed, which opens a window; the typed code
 * then goes out in a further request. Control moves on through replies, button clicks and a
 * one-second timer. The two callbacks stored by checkForTrustedIP() carry the outcome, and
 * finish() alone calls them.
 */
#include "Kavora/Restore/TrustedDeviceCheck.h"

#include "CommonSources/AppModels/KVAppSettings.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/LoginValidator.h"
#include "Kavora/Restore/NamedWidget.h"
#include "CommonSources/AppModels/ScriptURLConnection.h"
#include "CommonSources/Utility/urlEncode.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

TrustedDeviceCheck::TrustedDeviceCheck(std::function<QVariantMap()> userDetails, QWidget *windowParent, QObject *parent)
    : QObject(parent), mUserDetails(std::move(userDetails)), mWindowParent(windowParent), mCountdown(new QTimer(this))
{
    mCountdown->setInterval(1000);
    connect(mCountdown, &QTimer::timeout, this, &TrustedDeviceCheck::updateTimer);
}

// Message and flag must agree: SUCCESS with true gives 1, ERROR with false gives 2. SUCCESS with
// false gives 0, and so does a reply without the flag, because an undefined JSON value equals
// neither boolean. The empty object post() passes on for a failed request ends as 0 too.
int TrustedDeviceCheck::trustResult(const QJsonObject &reply)
{
    const QString message = reply.value(QStringLiteral("message")).toString();
    const QJsonValue trusted = reply.value(QStringLiteral("desc")).toObject().value(QStringLiteral("is_trusted"));
    if (message == QLatin1String("SUCCESS") && trusted == QJsonValue(true))
        return 1;
    if (message == QLatin1String("ERROR") && trusted == QJsonValue(false))
        return 2;
    return 0;
}

// Sends extra plus the account's credentials as a JSON body. The bool given to answered says only
// that a reply came: a body that is not a JSON object arrives as an empty object with true, a
// failed connection as an empty object with false. The callers here judge by the fields alone.
void TrustedDeviceCheck::post(const QString &path, const QJsonObject &extra, std::function<void(const QJsonObject &, bool)> answered)
{
    QNetworkRequest request = ScriptURLConnection::formRequest(KVAppSettings::webApplicationURL(path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Accept", "application/json");
    const QVariantMap user = mUserDetails();
    QJsonObject body = extra;
    for (const auto &[name, value] : LoginValidator::accountCredentials(user))
        body.insert(name, value);
    // The connection is a child of this object, which is also the context of both handlers, so no
    // answer is delivered once the check is destroyed.
    auto *connection = new ScriptURLConnection(request, QJsonDocument(body).toJson(QJsonDocument::Compact), std::nullopt, this);
    connect(connection, &ScriptURLConnection::ConnectionDidReceivedData, this, [connection, path, answered](const QByteArray &reply, int) {
        connection->deleteLater();
        KVAppTrace::log(QStringLiteral("%1 Response : %2").arg(path, urlEncode::encodePerRequirement(QString::fromUtf8(reply))));
        answered(QJsonDocument::fromJson(reply).object(), true);
    });
    connect(connection, &ScriptURLConnection::connectionFailedWithError, this, [connection, path, answered](const QString &error, int) {
        connection->deleteLater();
        KVAppTrace::log(QStringLiteral("%1 Error: %2").arg(path, error));
        answered({}, false);
    });
    connection->startLoading();
}

void TrustedDeviceCheck::checkForTrustedIP(std::function<void()> proceed, std::function<void(const QString &)> abandon)
{
    // A second start while the window is open only brings it forward.
    if (mWindow) {
        mWindow->raise();
        return;
    }
    mProceed = std::move(proceed);
    mAbandon = std::move(abandon);
    post(QStringLiteral("/kavora/login/trusted/check/ip"), {}, [this](const QJsonObject &reply, bool) {
        const int result = trustResult(reply);
        if (result == 1)
            finish(true, QString());
        else if (result == 2)
            sendTrustedOTPToEmail(false);
        else
            finish(false, tr("Failed to continue with restore. Try again."));
    });
}

// The first request opens the window whether or not the mailing worked, since its Resend Code
// button is the way to try again. A resend reuses the window already there.
void TrustedDeviceCheck::sendTrustedOTPToEmail(bool resend)
{
    post(QStringLiteral("/kavora/login/trusted/send/otp"), {{QStringLiteral("resend"), resend ? QStringLiteral("true") : QStringLiteral("false")}},
         [this, resend](const QJsonObject &reply, bool) {
             const bool sent = reply.value(QStringLiteral("message")).toString() == QLatin1String("SUCCESS");
             if (!resend)
                 showTwoFAWindow();
             if (sent && mHeading) {
                 mHeading->setText(tr("To proceed you must authorize this as a trusted device. This is a one-time process to "
                                      "ensure your identity. Enter the one-time verification code sent to your registered "
                                      "email address\n%1")
                                       .arg(reply.value(QStringLiteral("email")).toString()));
                 mWindow->adjustSize();
                 // The lifetime starts anew with each code, counted from the arrival of this
                 // reply. The field and Trust button, disabled by expiry or in a fresh window,
                 // open again.
                 mSentAt = QDateTime::currentSecsSinceEpoch();
                 mCode->setEnabled(true);
                 mTrust->setEnabled(true);
                 mCountdown->start();
                 updateTimer();
                 if (resend) {
                     mError->setStyleSheet(QString());
                     mError->setAnimatedText(tr("Successfully sent verification code"));
                 }
             } else if (!sent) {
                 verificationCodeError(tr("Verification code could not be sent. Try again."));
             }
         });
}

void TrustedDeviceCheck::showTwoFAWindow()
{
    isTrustDeviceValidated = false;
    mWindow = new QDialog(mWindowParent);
    mWindow->setObjectName(QStringLiteral("twoStepVerificationWindow"));
    mWindow->setWindowTitle(tr("Trusted Device"));
    mWindow->setMinimumWidth(480);
    auto *layout = new QVBoxLayout(mWindow);
    mHeading = named<QLabel>("twoFAMessage");
    mHeading->setWordWrap(true);
    layout->addWidget(mHeading);
    mCode = named<QLineEdit>("twoStepVerificationCodeTextField");
    mCode->setPlaceholderText(tr("Verification code"));
    mCode->setMaxLength(6);
    // An empty or shorter entry also passes the validator; trustDevice() refuses the empty one and
    // leaves a short one to the service.
    mCode->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), mCode));
    layout->addWidget(mCode);
    mError = named<KVVerificationCodeAnimatedTextfield>("twoStepVerificationErrorLabel");
    mError->setWordWrap(true);
    layout->addWidget(mError);
    mTimerLabel = named<QLabel>("twoStepTimerLabel");
    layout->addWidget(mTimerLabel);
    auto *buttons = new QHBoxLayout;
    mResend = named<QPushButton>("resendButton", tr("Resend Code"));
    auto *cancel = named<QPushButton>("twoStepCancelButton", tr("Cancel"));
    mTrust = named<QPushButton>("twoStepTrustButton", tr("Trust"));
    mTrust->setDefault(true);
    buttons->addWidget(mResend);
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(mTrust);
    layout->addLayout(buttons);
    connect(mTrust, &QPushButton::clicked, this, &TrustedDeviceCheck::trustDevice);
    connect(cancel, &QPushButton::clicked, mWindow, &QDialog::reject);
    connect(mResend, &QPushButton::clicked, this, [this] { sendTrustedOTPToEmail(true); });
    connect(mCode, &QLineEdit::textChanged, mError, [this] { mError->setAnimatedText(QString()); });
    // However the window goes, a restore without a validated code is abandoned.
    connect(mWindow, &QDialog::finished, this, [this] {
        // Runs for accept as well as reject. The timer must stop here because updateTimer() writes
        // to widgets that are deleted with the window.
        mCountdown->stop();
        // A dialog that is done is only hidden: the next check makes a new one.
        std::exchange(mWindow, nullptr)->deleteLater();
        if (!isTrustDeviceValidated)
            finish(false, QString());
    });
    mCode->setEnabled(false);
    mTrust->setEnabled(false);
    mWindow->open();
}

// Works the time left out from the clock instead of counting ticks, so late ticks do not add up.
// With 61 seconds gone, 300 - 61 = 239 shows as 03:59; at 300 seconds the remainder is 0 and the
// code has expired.
void TrustedDeviceCheck::updateTimer()
{
    const qint64 remaining = kCodeLifetimeSeconds - (QDateTime::currentSecsSinceEpoch() - mSentAt);
    if (remaining > 0) {
        mTimerLabel->setText(tr("Your verification code will expire in %1 minutes")
                                 .arg(QTime(0, 0).addSecs(int(remaining)).toString(QStringLiteral("mm:ss"))));
        return;
    }
    // Resend Code stays enabled, and a successful resend starts the countdown again.
    mCountdown->stop();
    mTimerLabel->setText(tr("Your verification code has expired. Send a new one."));
    mTrust->setEnabled(false);
    mCode->setEnabled(false);
}

void TrustedDeviceCheck::trustDevice()
{
    if (!mWindow)
        return;
    const QString code = mCode->text().trimmed();
    if (code.isEmpty()) {
        verificationCodeError(tr("Verification code cannot be empty"));
        return;
    }
    mTrust->setEnabled(false);
    post(QStringLiteral("/kavora/login/trusted/verify/otp"), {{QStringLiteral("otp"), code}}, [this](const QJsonObject &reply, bool) {
        // The window may be closed while the request runs; the restore is then already abandoned,
        // and a late success must not revive it.
        if (!mWindow)
            return;
        mTrust->setEnabled(true);
        const QString message = reply.value(QStringLiteral("message")).toString();
        if (message == QLatin1String("SUCCESS")) {
            // Set before accept(), which emits finished synchronously: that handler reads the flag
            // and would otherwise abandon the restore, leaving finish(true) no callback to call.
            isTrustDeviceValidated = true;
            mWindow->accept();
            finish(true, QString());
        } else if (message == QLatin1String("ERROR") && reply.value(QStringLiteral("desc")).toString() == QLatin1String("INVALID_OTP")) {
            verificationCodeError(tr("Entered verification code is invalid"));
        } else {
            verificationCodeError(tr("Verification code could not be validated. Try again"));
        }
    });
}

// Also serves an empty entry and a failed mailing, so the signal is emitted for those as well as
// for codes the service refused.
void TrustedDeviceCheck::verificationCodeError(const QString &text)
{
    if (mError) {
        mError->setStyleSheet(QStringLiteral("color: #c0392b;"));
        mError->setAnimatedText(text);
    }
    emit verificationCodeRefused(text);
}

// Takes both callbacks out of the members before either runs. A later finish() then finds nothing
// to call, and a callback may start a new check without having its fresh callbacks wiped.
void TrustedDeviceCheck::finish(bool validated, const QString &why)
{
    const auto proceed = std::exchange(mProceed, {});
    const auto abandon = std::exchange(mAbandon, {});
    if (validated && proceed)
        proceed();
    else if (!validated && abandon)
        abandon(why);
}
