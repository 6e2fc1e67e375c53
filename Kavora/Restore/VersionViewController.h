#pragma once
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

class StovaVersionHistoryController;
class VersionView;

// The version panel of a page: the versions of one file as the listing
// controller gave them (StovaVersionHistoryController's records), and the
// file-version restore request for the chosen row. The page installs the
// panel's widget, listens to its requests and completes the request with
// the destination before it goes to the daemon.
class VersionViewController : public QObject
{
    Q_OBJECT
public:
    explicit VersionViewController(QObject *parent = nullptr);

    // A new panel widget for the page, which owns it.
    VersionView *makeView();
    VersionView *view() const;

    void setVersionsArray(const QVariantList &versions);
    QVariantList versionsArray() const { return mVersionsArray; }
    void removeAllVersionsArray() { setVersionsArray({}); }
    void setFileLabel(const QString &text);
    QString fileLabel() const;
    void setVersionFilePath(const QString &path) { mVersionFilePath = path; }
    QString versionFilePath() const { return mVersionFilePath; }
    // True stops the spinner and hides it.
    void setHiddenVersionHistoryProgress(bool hidden);
    bool isVersionTableRowSelected() const { return selectedRow() >= 0; }
    int selectedRow() const;
    void selectRow(int row);

    void setIsLocalDiskOperation(bool local) { isLocalDiskOperation = local; }
    void setIsStovaTrash(bool trash) { isStovaTrash = trash; }
    void setIsDedupTrash(bool trash) { isDedupTrash = trash; }
    bool IsStovaTrash() const { return isStovaTrash; }
    bool IsDedupTrash() const { return isDedupTrash; }

    // Lists the versions of a file of the account ("/" and its item path;
    // a device's on a deduplicated account, wrapped id) into the panel:
    // title, path and spinner at once, the rows when the tool answers.
    void listVersions(const QString &filePath, const QVariantMap &userDetails, const QString &deviceId, bool dedup);
    // The same for a file of the backup on a drive (its mount point): the
    // daemon's answer comes through didReceiveLocalVersionsAnswer, which
    // says whether it was this listing's.
    void listLocalVersions(const QString &filePath, const QString &drive, const QVariantMap &userDetails,
                           std::function<void(const QVariantMap &)> sendToDaemon);
    bool didReceiveLocalVersionsAnswer(const QVariantMap &answer);

    // The table's text of a version for a column "versions", "size" or
    // "mod"; empty for any other column.
    static QString cellText(const QVariantMap &version, const QString &column);
    // The daemon's request for the selected version, without destination;
    // empty when no version is selected.
    QVariantMap fileVersionRestoreRequest() const;

signals:
    // The close button.
    void removeVersionViewRequested();
    // The panel's restore button.
    void performVersionRestoreRequested();
    // A listing ended; a failed one says why first.
    void versionsListed(bool success);
    void versionHistoryFailed(const QString &error);

private:
    void reloadVersionView();

    void versionHistoryEnded(StovaVersionHistoryController *listing, const QVariantList &versions, const QString &error);
    // A new listing controller in place of the one before.
    StovaVersionHistoryController *newVersionHistory(const QString &filePath, const QVariantMap &userDetails);
    void startVersionHistory(const QString &filePath);

    QPointer<VersionView> mView;
    // The label's whole text: a long path shows cut in its middle.
    QString mFileLabelText;
    QPointer<StovaVersionHistoryController> mVersionHistory;
    QVariantList mVersionsArray;
    QString mVersionFilePath;
    bool isLocalDiskOperation = false;
    bool isStovaTrash = false;
    bool isDedupTrash = false;
};
