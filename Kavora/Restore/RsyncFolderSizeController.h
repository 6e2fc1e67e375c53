#pragma once
#include <QObject>
#include <QString>
#include <QVariantMap>

// Asks the web host of an account of the older type for the size of one
// folder through its size script. The request runs asynchronously (the
// window's thread never waits on the network); the answer comes back on
// the controller's thread as {"fileSize": the size as the script wrote it}
// or as a failure.
class RsyncFolderSizeController : public QObject
{
    Q_OBJECT
public:
    explicit RsyncFolderSizeController(const QVariantMap &userDetails, QObject *parent = nullptr);

    // The folder's path on the account; an empty one leaves it unchanged.
    void setFilePath(const QString &path);
    QString filePath() const { return mFilePath; }

    void startFolderSizeCalculation();

    // The size result of a reply ("<size> <folder>"): the first word
    // without its line feeds; empty for a reply of fewer than two words.
    static QVariantMap sizeResult(const QString &reply);

signals:
    void FolderSizeCalculationDidFinishSuccessfully(RsyncFolderSizeController *controller, const QVariantMap &output);
    void FolderSizeCalculationDidFailWithError(const QString &message, RsyncFolderSizeController *controller);

private:
    QVariantMap mUserDetails;
    QString mFilePath;
};
