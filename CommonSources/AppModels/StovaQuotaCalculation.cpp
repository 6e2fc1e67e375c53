#include "CommonSources/AppModels/StovaQuotaCalculation.h"

#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/KVWebRequest.h"
#include "CommonSources/AppModels/ScriptURLConnection.h"
#include "CommonSources/AppModels/StovaWebServer.h"
#include "CommonSources/StovaLib/TRXMLParserController.h"

StovaQuotaCalculation::StovaQuotaCalculation(const QVariantMap &loginDetails, QObject *parent)
    : QObject(parent), mLoginDetails(loginDetails)
{
}

StovaQuotaCalculation::~StovaQuotaCalculation()
{
    if (mValidatorConnectionObj) {
        mValidatorConnectionObj->disconnect(this);
        mValidatorConnectionObj->deleteLater();
    }
}

void StovaQuotaCalculation::calculateQuota()
{
    mIsRunning = true;
    const QString server = StovaWebServer::server(mLoginDetails);
    const QNetworkRequest request = ScriptURLConnection::formRequest(StovaWebServer::url(server, QStringLiteral("/stova/getAccountQuota")));
    // Name and password go in the body, each escaped, never in the address.
    const QByteArray body = KVWebRequest::formBody(
        {{QStringLiteral("uid"), mLoginDetails.value(QStringLiteral("KavoraUsername")).toString().toLower()},
         {QStringLiteral("pwd"), KVStringExtensions::decryptedString(
                                     mLoginDetails.value(mLoginDetails.contains(QStringLiteral("KavoraPassword")) ? QStringLiteral("KavoraPassword")
                                                                                                                  : QStringLiteral("Password"))
                                         .toString())}});
    auto *connection = new ScriptURLConnection(request, body, std::nullopt, this);
    mValidatorConnectionObj = connection;
    connect(connection, &ScriptURLConnection::ConnectionDidReceivedData, this, [this, connection](const QByteArray &data, int) {
        connection->deleteLater();
        mIsRunning = false;
        if (connection == mValidatorConnectionObj)
            received(data);
    });
    connect(connection, &ScriptURLConnection::connectionFailedWithError, this, [this, connection](const QString &error, int) {
        connection->deleteLater();
        mIsRunning = false;
        if (connection != mValidatorConnectionObj)
            return;
        KVAppTrace::log(QStringLiteral("Stova quota request failed: %1").arg(error));
        emit StovaRestQuotaCalculationDidFailWithError(failureText(), this);
    });
    connection->startLoading();
    KVAppTrace::log(QStringLiteral("\nStovacalculateQuota \n"));
}

void StovaQuotaCalculation::received(const QByteArray &reply)
{
    const QVariantMap output = parseValidationOutput(reply);
    if (output.isEmpty())
        emit StovaRestQuotaCalculationDidFailWithError(failureText(), this);
    else
        emit StovaRestQuotaCalculationDidFinishSuccessfully(output);
}

QVariantMap StovaQuotaCalculation::parseValidationOutput(const QByteArray &reply)
{
    TRXMLParserController parser(reply);
    parser.parseXML();
    const QVariantList items = parser.iTemArray();
    if (items.isEmpty())
        return {};
    const QVariantMap first = items.first().toMap();
    // Without both figures there is nothing to show: a failure, not a
    // quota of nothing.
    if (!first.contains(QStringLiteral("totalquota")) || !first.contains(QStringLiteral("usedquota")))
        return {};
    return {{QStringLiteral("totalquota"), first.value(QStringLiteral("totalquota"))},
            {QStringLiteral("usedquota"), first.value(QStringLiteral("usedquota"))}};
}
