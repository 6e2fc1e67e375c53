#pragma once
#include "Kavora/Controls/KVVerificationCodeAnimatedTextfield.h"

#include <QDialog>
#include <QJsonObject>
#include <QPointer>
#include <QVariantMap>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// Before an online restore goes to the daemon the account web service is
// asked whether this computer is trusted. A trusted one restores at once;
// otherwise a one-time code is mailed to the account's address and only a
// code the service accepts in the verification window lets the restore go.
// Closing the window without one abandons the restore.
class TrustedDeviceCheck : public QObject
{
    Q_OBJECT
public:
    // A code is good for this long from the moment it is sent.
    static constexpr int kCodeLifetimeSeconds = 300;

    TrustedDeviceCheck(std::function<QVariantMap()> userDetails, QWidget *windowParent, QObject *parent = nullptr);

    // Runs the check; proceed or abandon is called once (abandon with the
    // text to show, empty when the user closed the window).
    void checkForTrustedIP(std::function<void()> proceed, std::function<void(const QString &)> abandon);
    // The verification window while it is open, else null.
    QDialog *twoStepVerificationWindow() const { return mWindow; }
    QLineEdit *twoStepVerificationCodeTextField() const { return mCode; }
    // What the window last said of a code: it goes a while after it changed.
    KVVerificationCodeAnimatedTextfield *twoStepVerificationErrorLabel() const { return mError; }
    QPushButton *twoStepTrustButton() const { return mTrust; }
    // The Trust button: the typed code is checked with the service.
    void trustDevice();

    // What a reply of the trust check says: 1 trusted, 2 a code is needed,
    // 0 anything else.
    static int trustResult(const QJsonObject &reply);

signals:
    // A code was checked and refused (tests wait on it).
    void verificationCodeRefused(const QString &text);

private:
    void post(const QString &path, const QJsonObject &extra, std::function<void(const QJsonObject &, bool)> answered);
    void sendTrustedOTPToEmail(bool resend);
    void showTwoFAWindow();
    void updateTimer();
    void verificationCodeError(const QString &text);
    void finish(bool validated, const QString &why);

    std::function<QVariantMap()> mUserDetails;
    QPointer<QWidget> mWindowParent;
    QPointer<QDialog> mWindow;
    QLabel *mHeading = nullptr;
    QLineEdit *mCode = nullptr;
    KVVerificationCodeAnimatedTextfield *mError = nullptr;
    QLabel *mTimerLabel = nullptr;
    QPushButton *mTrust = nullptr;
    QPushButton *mResend = nullptr;
    QTimer *mCountdown;
    qint64 mSentAt = 0;
    bool isTrustDeviceValidated = false;
    std::function<void()> mProceed;
    std::function<void(const QString &)> mAbandon;
};
