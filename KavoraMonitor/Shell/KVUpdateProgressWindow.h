#pragma once
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// The download of an update the user chose: the product's mark,
// "Downloading...", a bar (busy while the size is unknown), how much of how
// much has arrived, and Cancel. It only shows; the controller feeds it the
// updater's figures and cancels the download on its button.
class KVUpdateProgressWindow : public QWidget
{
    Q_OBJECT
public:
    explicit KVUpdateProgressWindow(QWidget *parent = nullptr);

    // "1 KB of 25.0 MB": bytes below 1000, kilobytes below a million,
    // megabytes below a thousand million; an empty text beyond, which
    // leaves the shown text as it was.
    static QString progressText(double received, double total);

    // A new download: the bar at 0, no figures yet.
    void start();
    // total below 1: the size is unknown and the bar only shows it is busy.
    void showProgress(qint64 received, qint64 total);

signals:
    void cancelClicked();

private:
    QLabel *mProgressImageicon;
    QLabel *mDownloading;
    QLabel *mDownloadingprogress;
    QProgressBar *mProgressIndicator;
    QPushButton *mCancelButton;
};
