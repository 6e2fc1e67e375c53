#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class ScriptURLConnection;

// Asks a private-cloud account's storage web server for the account's total
// and used quota ("/stova/getAccountQuota"), one request per object. The
// answer comes as one of the two signals, on the window's thread; the
// figures are the server's texts (bytes), unconverted. It takes the same
// set-up as the storage-tool quota query so that a caller configures either
// alike: the command, proxy file and tool path mean nothing to it.
class StovaQuotaCalculation : public QObject
{
    Q_OBJECT
public:
    // loginDetails: the signed-in account's record (user, scrambled
    // password, web servers and ports): the application's details of the
    // sign-in ("KavoraPassword") or the login-details file ("Password").
    explicit StovaQuotaCalculation(const QVariantMap &loginDetails, QObject *parent = nullptr);
    ~StovaQuotaCalculation() override;

    void setCommandType(const QString &) {}
    void setProxyObjectWithSettingsFile(const QString &) {}
    void setExecutorPath(const QString &) {}

    void calculateQuota();
    bool isRunning() const { return mIsRunning; }

    // {"totalquota", "usedquota"} of the reply's first element; empty when
    // the reply is not XML or that element lacks either figure.
    static QVariantMap parseValidationOutput(const QByteArray &reply);
    // The text every failure is reported with.
    static QString failureText() { return QStringLiteral("EmailValidationFailure"); }

signals:
    void StovaRestQuotaCalculationDidFinishSuccessfully(const QVariantMap &output);
    void StovaRestQuotaCalculationDidFailWithError(const QString &message, StovaQuotaCalculation *calculation);

private:
    void received(const QByteArray &reply);

    QVariantMap mLoginDetails;
    QPointer<ScriptURLConnection> mValidatorConnectionObj;
    bool mIsRunning = false;
};
