#pragma once
#include <QString>
#include <QStringList>
#include <QVariantMap>

// What the login validator asks of the sign-in page. Every call comes on the
// thread that owns the validator (the window's thread). Optional operations
// have empty bodies.
class LoginValidatorDelegateProtocol
{
public:
    virtual ~LoginValidatorDelegateProtocol() = default;

    virtual void userValidationDidStart() {}
    virtual void handleUIPostLoginScript() {}
    virtual bool isGoogleSignedUser() { return false; }
    virtual void loginValidationFailedWithError(const QString &error) = 0;
    virtual void loginFoundAssociatedAccounts(const QStringList &userNames, const QString &email) = 0;
    virtual void loginValidationSuccessful(const QVariantMap &account) = 0;
    virtual void updateUserInfoWthAccountStatus(const QString &) {}
    virtual void updateUserInfoWthConfigStatus(const QString &) {}
    virtual void setIsPerformLoginDone(bool) {}
    virtual void setUserDetailsForVerificationCode(const QVariantMap &) {}

    // Two-step verification.
    virtual void updateTitle(const QString &, const QString &) {}
    virtual void showTwoFactorOnetimeCodeView() {}
    virtual void showTwoFactorAuthView() {}
    virtual void loginPostCodeVerification() = 0;
    virtual void setTwoFactorErrorText(const QString &) {}
    virtual QString twoFactorErrorText() { return {}; }
    virtual void setupAndStartExceedTimer() {}
    virtual void showVerificatoinCodeError(const QString &) {}
    virtual void enable2FAControls() {}
    // The answers of configureAccountOnServer.
    virtual void accountConfigurationSuccessful(const QString &) {}
    virtual void accountConfigurationDidFailWithError(const QString &, const QString &) {}
    // The answer of validateOTPCode (the request runs in the background).
    virtual void didValidateOTPCode(bool) {}
};
