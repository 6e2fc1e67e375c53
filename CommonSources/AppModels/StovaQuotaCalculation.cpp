/*
 * Sends a quota request through a ScriptController and turns its outcome into one success or
 * failure signal. calculateQuota makes the client and registers this object as its delegate; the
 * delegate methods drop reports from any client but the current one and lead to answer(), which
 * lets go of the client before it emits. An empty dictionary stands for failure all the way
 * through.
 */
#include "CommonSources/AppModels/StovaQuotaCalculation.h"

#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/AppModels/StovaWebServer.h"
#include "CommonSources/StovaLib/TRXMLParserController.h"

StovaQuotaCalculation::StovaQuotaCalculation(const QVariantMap &loginDetails, QObject *parent)
    : QObject(parent), mLoginDetails(loginDetails)
{
}

StovaQuotaCalculation::~StovaQuotaCalculation()
{
    // QObject deletes child clients only after this class's own part is gone, so the delegate is
    // cleared first to keep a late report from reaching a half-destroyed object.
    if (mValidatorConnectionObj) {
        mValidatorConnectionObj->setDelegate(nullptr);
        mValidatorConnectionObj->deleteLater();
    }
}

void StovaQuotaCalculation::calculateQuota()
{
    mIsRunning = true;
    // A call during a running request replaces it: the old client is detached and its outcome is
    // not signalled. deleteLater leaves it alive until the event loop runs, hence the cleared
    // delegate.
    if (mValidatorConnectionObj) {
        mValidatorConnectionObj->setDelegate(nullptr);
        mValidatorConnectionObj->deleteLater();
    }
    auto *client = new kavora::app::ScriptController(this);
    client->setDelegate(this);
    mValidatorConnectionObj = client;
    // Name and password go in the body, each escaped, never in the address.
    // The monitor's login details name the password "Password", the
    // application's "KavoraPassword".
    const QString password = mLoginDetails.value(mLoginDetails.contains(QStringLiteral("KavoraPassword")) ? QStringLiteral("KavoraPassword")
                                                                                                         : QStringLiteral("Password"))
                                 .toString();
    client->getAccountQuota(StovaWebServer::server(mLoginDetails),
                            mLoginDetails.value(QStringLiteral("KavoraUsername")).toString().toLower(),
                            KVStringExtensions::decryptedString(password));
    KVAppTrace::log(QStringLiteral("\nStovacalculateQuota \n"));
}

QVariantMap StovaQuotaCalculation::figures(const QVariantMap &reply)
{
    // Without both figures there is nothing to show: a failure, not a
    // quota of nothing.
    if (!reply.contains(QStringLiteral("totalquota")) || !reply.contains(QStringLiteral("usedquota")))
        return {};
    // Just these two entries are passed on; whatever else the reply holds is left out.
    return {{QStringLiteral("totalquota"), reply.value(QStringLiteral("totalquota"))},
            {QStringLiteral("usedquota"), reply.value(QStringLiteral("usedquota"))}};
}

void StovaQuotaCalculation::answer(const QVariantMap &output)
{
    // The first report decides; a reply reported twice answers once.
    if (mValidatorConnectionObj) {
        mValidatorConnectionObj->setDelegate(nullptr);
        mValidatorConnectionObj->deleteLater();
        mValidatorConnectionObj = nullptr;
    }
    // The client and the running flag are settled before the signal, so a slot may call
    // calculateQuota again at once.
    mIsRunning = false;
    if (output.isEmpty())
        emit StovaRestQuotaCalculationDidFailWithError(failureText(), this);
    else
        emit StovaRestQuotaCalculationDidFinishSuccessfully(output);
}

void StovaQuotaCalculation::didScriptControllerFinishedSuccessfully(const QVariant &reply, kavora::app::ScriptController *client)
{
    // After answer() the pointer is null and after a restart it names the new client, so a stale
    // report fails this test. A reply that is not a dictionary becomes an empty map and ends as a
    // failure.
    if (client == mValidatorConnectionObj)
        answer(figures(reply.toMap()));
}

void StovaQuotaCalculation::connectionError(const QString &message, kavora::app::ScriptController *client)
{
    if (client != mValidatorConnectionObj)
        return;
    // The detailed message goes to the trace alone; the signal carries the fixed failureText().
    KVAppTrace::log(QStringLiteral("Stova quota request failed: %1").arg(message));
    answer({});
}

void StovaQuotaCalculation::parsingFailedWithError(const QString &description, kavora::app::ScriptController *client)
{
    connectionError(description, client);
}

QVariantMap StovaQuotaCalculation::parseValidationOutput(const QByteArray &reply)
{
    TRXMLParserController parser(reply);
    parser.parseXML();
    const QVariantList items = parser.iTemArray();
    if (items.isEmpty())
        return {};
    return figures(items.first().toMap());
}
