#pragma once
#include "CommonSources/AppModels/ScriptController.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

// Asks a private-cloud account's storage web server for the account's total
// and used quota ("/stova/getAccountQuota"), one request per object. The
// answer comes as one of the two signals, on the window's thread; the
// figures are the server's texts (bytes), unconverted. It takes the same
// set-up as the storage-tool quota query so that a caller configures either
// alike: the command, proxy file and tool path mean nothing to it. The
// request is the account web-service client's getAccountQuota; the first
// reply it reports decides.
class StovaQuotaCalculation : public QObject, private kavora::app::ScriptControllerDelegate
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
    // The figures of a reply dictionary; empty without both.
    static QVariantMap figures(const QVariantMap &reply);
    // The text every failure is reported with.
    static QString failureText() { return QStringLiteral("EmailValidationFailure"); }

signals:
    void StovaRestQuotaCalculationDidFinishSuccessfully(const QVariantMap &output);
    void StovaRestQuotaCalculationDidFailWithError(const QString &message, StovaQuotaCalculation *calculation);

private:
    void didScriptControllerFinishedSuccessfully(const QVariant &reply, kavora::app::ScriptController *client) override;
    void connectionError(const QString &message, kavora::app::ScriptController *client) override;
    void parsingFailedWithError(const QString &description, kavora::app::ScriptController *client) override;
    void answer(const QVariantMap &output);

    QVariantMap mLoginDetails;
    QPointer<kavora::app::ScriptController> mValidatorConnectionObj;
    bool mIsRunning = false;
};
