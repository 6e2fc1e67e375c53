#pragma once
#include <QString>

#include <atomic>

// What hears of a batch's copy and unzip.
class StovaWifzAravevArchiverProtocol
{
public:
    virtual ~StovaWifzAravevArchiverProtocol() = default;
    virtual void didFinishTransferForFile(const QString &devicePath) = 0;
    virtual void didFailToTransferForFile(const QString &devicePath, const QString &error) = 0;
    virtual void didStartUnarchivingOfZipFileIndex(qint64 index) = 0;
    virtual void didCompleteArchivingOfFile(const QString &entryName) = 0;
    virtual void didFinishUnArchiverForFiles(const QString &index) = 0;
    virtual void didFailToUnArchiverForFiles(const QString &index, const QString &error) = 0;
};

// One step of a small-file batch on the device: the copy of the batch's zip
// to the device (isTransfer) or its extraction there.
class WifzAravevUnarchiverOperation
{
public:
    WifzAravevUnarchiverOperation(const QString &zipFilePath, const QString &locationPath);

    void setIsTransfer(bool transfer) { mIsTransfer = transfer; }
    void setUnArchiverCount(qint64 count) { mUnArchiverCount = count; }
    void setDelegate(StovaWifzAravevArchiverProtocol *delegate) { mDelegate = delegate; }
    void cancel() { mCancelled = true; }

    void main();
    // The number of a batch from its zip's name ("zipFile_<n>.zip").
    static QString batchNumberOf(const QString &zipPath);

private:
    void performTranfer();
    void performUnarchive();

    QString mZipFilePath;
    QString mLocationPath;
    bool mIsTransfer = false;
    qint64 mUnArchiverCount = 0;
    StovaWifzAravevArchiverProtocol *mDelegate = nullptr;
    std::atomic<bool> mCancelled{false};
};
