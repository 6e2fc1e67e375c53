#pragma once
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace kavora::app {

// Asks the storage tool for a storage-service account's quota: as the server
// computes it ("--get-quota"), or from the server's file records
// ("FromFile"). A failed run is tried again up to three times, always as the
// server computes it; the fourth failure in a row is reported. One
// controller serves one query and its retries; window's thread.
class StovaQuotaController : public QObject
{
    Q_OBJECT
public:
    explicit StovaQuotaController(const QVariantMap &userDetails, QObject *parent = nullptr);

    void setCommandType(const QString &type) { mCommandType = type; }
    QString commandType() const { return mCommandType; }
    void setQuotaRetryCount(qint64 count) { quotaRetryCount = count; }
    qint64 retryCount() const { return quotaRetryCount; }
    // Background queries wait before each retry.
    void setShouldWaitForRetry(bool wait) { shouldWaitForRetry = wait; }
    void setRetryWaitMilliseconds(int ms) { mRetryWaitMs = ms; }

    void runCalQuota();

    // Whether a run's texts mark it failed (the marks are case-sensitive).
    static bool isFailedRun(const QString &output, const QString &error);
    // {"totalquota", "usedquota", "filecount"} of a run's output, the used
    // value cut at its first space for "FromFile".
    static QVariantMap quotaResult(const QString &output, bool fromFile);

signals:
    void StovaQuotaCalculationDidFinishSuccessfully(StovaQuotaController *controller, const QVariantMap &result);
    // message is empty when the tool gave no reason.
    void StovaQuotaCalculationDidFailWithError(const QString &message, StovaQuotaController *controller);

private:
    void calculate(int operation);
    void stovaTaskFinished(const QString &output, const QString &error);

    QVariantMap mUserDetails;
    QString mCommandType;
    qint64 quotaRetryCount = 0;
    bool shouldWaitForRetry = false;
    int mRetryWaitMs = 30 * 1000;
};

} // namespace kavora::app
