#pragma once
#include <QObject>
#include <QVariantMap>

#include <memory>

class QProcess;
class QTemporaryDir;

// The account's used and total storage, asked of the storage tool
// ("--get-quota") as the desktop user, for the status window. The password
// and the private key reach the tool only through files in a folder of the
// user's alone, removed when the run ends: never on its command line, where
// every user of the computer could read them. When the tool reports an
// error, the figures are those the daemon last stored for the account.
// One calculation at a time; main thread only.
class KVMonitorQuota : public QObject
{
    Q_OBJECT
public:
    explicit KVMonitorQuota(const QString &home, QObject *parent = nullptr);
    ~KVMonitorQuota() override;

    // Starts a calculation for the account; false when one runs already or
    // the account's login details cannot be read. An account that is not a
    // storage-service account fails at once (true, calculationFailed).
    bool calculateQuotaForNormalUserWithUserName(const QString &account);
    bool isQuotaCalculationRunning() const { return mRunning; }

    // The daemon's stored figures for the account, in bytes ("%f"), marked
    // "stored" (true) apart from a count of the tool.
    static QVariantMap storedQuota(const QString &account);

signals:
    // "totalquota" and "usedquota", bytes as text.
    void calculationFinished(const QVariantMap &result);
    void calculationFailed(const QString &error);

private:
    void stovaTaskFinished();
    void finish();
    QString encodedPassword(const QVariantMap &login, const QString &tool);

    QString mHome;
    QString mAccount;
    bool mRunning = false;
    std::unique_ptr<QTemporaryDir> mSecrets;
    QProcess *mTool = nullptr;
};
