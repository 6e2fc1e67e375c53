#pragma once
#include <QObject>
#include <QVariantMap>

#include <memory>

class QProcess;
class StovaQuotaCalculation;
class QTemporaryDir;

// The account's used and total storage, asked of the storage tool
// ("--get-quota") as the desktop user, for the status window. The password
// and the private key reach the tool only through files in a folder of the
// user's alone, removed when the run ends: never on its command line, where
// every user of the computer could read them. When the tool reports an
// error, the figures are those the daemon last stored for the account. A
// private-cloud account is asked through its storage web server's quota
// request instead. One calculation at a time; main thread only.
class KVMonitorQuota : public QObject
{
    Q_OBJECT
public:
    explicit KVMonitorQuota(const QString &home, QObject *parent = nullptr);
    ~KVMonitorQuota() override;

    // Starts a calculation for the account; false when one runs already or
    // the account's login details cannot be read. An account that is not a
    // storage-service account fails at once (true, calculationFailed).
    // Without login details given, they are read from the account's file.
    bool calculateQuotaForNormalUserWithUserName(const QString &account, QVariantMap login = {});
    // The web request of a private-cloud account: the storage web server's
    // figures, or calculationFailed("EmailValidationFailure"). False when
    // one runs already or the login details cannot be read.
    bool calculateQuotaForPrivateCloudForUserName(const QString &account, QVariantMap login = {});
    // The one of the two the account's login details call for.
    bool calculateQuota(const QString &account);
    bool isQuotaCalculationRunning() const { return mRunning; }
    // The next calculation follows a sign-in: a result that finds the
    // quota used up (100 % or more of a limit) then says so once.
    void setQuotaCaculationInitiatedFromLogin(bool fromLogin) { isQuotaCaculationInitiatedFromLogin = fromLogin; }
    bool quotaCaculationInitiatedFromLogin() const { return isQuotaCaculationInitiatedFromLogin; }
    // Whether the figures {"usedquota", "totalquota"} (bytes) use up a
    // limit: used * 100 / total, rounded, is 100 or more. Without a limit
    // nothing is used up.
    static bool isUsedUp(const QVariantMap &figures);

    // The daemon's stored figures for the account, in bytes ("%f"), marked
    // "stored" (true) apart from a count of the tool, and "counted" when the
    // record holds the account's limit (a total of 0: no limit).
    static QVariantMap storedQuota(const QString &account);

signals:
    // "totalquota" and "usedquota", bytes as text.
    void calculationFinished(const QVariantMap &result);
    void calculationFailed(const QString &error);
    // The first result after a sign-in found the quota used up.
    void quotaUsedUpAfterSignIn(const QVariantMap &result);

private:
    // The account's login details in the user's home.
    QVariantMap loginDetails(const QString &account) const;
    void stovaTaskFinished();
    void finish();
    void finished(const QVariantMap &result);
    QString encodedPassword(const QVariantMap &login, const QString &tool);

    QString mHome;
    QString mAccount;
    bool mRunning = false;
    bool isQuotaCaculationInitiatedFromLogin = false;
    std::unique_ptr<QTemporaryDir> mSecrets;
    QProcess *mTool = nullptr;
};
