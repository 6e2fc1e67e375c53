#pragma once
#include <QObject>
#include <QString>
#include <QVariantMap>

// Measures after a sign-in how fast this computer uploads to the account:
// the storage tool sends for ten seconds and answers with the rate, which is
// kept in the account's rate file ("BandwidthRate" in the user's folder),
// where the daemon's backups take their pacing. A new test stops waiting for
// the one before; a test that fails leaves the file as it was, with a line
// in the trace. Window's thread.
class DataTransferRateController : public QObject
{
    Q_OBJECT
public:
    explicit DataTransferRateController(QObject *parent = nullptr);

    // Starts the upload test for a storage-service account.
    void getUploadTransferRate(const QVariantMap &userDetails);
    bool isUploadRateCalculation() const { return mRun > mFinished; }
    // Starts the download test of a storage-service account; its answer
    // is told, not kept.
    void getDownloadTransferRate(const QVariantMap &userDetails);
    // The tests running now were asked for an account that signed out:
    // the upload rate still goes to that account's file, where her backups
    // take their pacing, but neither answer is told to the window, which
    // shows another sign-in by then.
    void keepRunningTestsUntold();

signals:
    // The test ended: the rate stored, or empty when none was.
    void uploadRateMeasured(const QString &rate);
    // The download test ended: kilobytes a second, or empty.
    void downloadRateMeasured(const QString &rate);

private:
    int mRun = 0;
    int mFinished = 0;
    int mDownloadRun = 0;
    // The first runs whose answers are told.
    int mToldFrom = 0;
    int mDownloadToldFrom = 0;
};
