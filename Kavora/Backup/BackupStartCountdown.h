#pragma once
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

class QTimer;

// The text that counts down to a backup the daemon's backup timer is about
// to start ("Your Backup will start within 5 minutes"): the daemon's
// "updateTimerDetails" reports give the whole minutes left, and in the last
// minute the page counts the seconds itself, once a second. The text stands
// either in the tab list, while the backup row is shown without network
// drives, or on the backup tab's container otherwise; a running online
// backup hides it from the tab list. Window's thread only: a tick does
// nothing slow.
class BackupStartCountdown : public QObject
{
    Q_OBJECT
public:
    // What the countdown asks of the page it belongs to.
    class Page
    {
    public:
        virtual ~Page() = default;
        virtual bool isOnlineBackupRunning() const = 0;
        // The page shows the network drives' backup.
        virtual bool isNetworkDriveMode() const = 0;
        virtual bool isLocalBackupRunning() const = 0;
        // The backup row is shown and no network drive was added: the text
        // goes to the tab list, else to the backup tab's container.
        virtual bool showsOnTabList() const = 0;
    };
    enum class Place { Hidden, TabList, Container };

    explicit BackupStartCountdown(Page *page, QObject *parent = nullptr);

    // A report {"timerCount": minutes, "inSeconds": any value when counted
    // in seconds}, or nothing to clear the countdown.
    void updateTimerDetails(const std::optional<QVariantMap> &details);
    // One second of the last minute.
    void updateTimerDetailsInSeconds();
    // Clears the text and stops the seconds.
    void invalidateSecondsTimer();
    // A backup started: the tab list's text goes.
    void displayTimerString();
    static QString timerStringText(qint64 count, bool inSeconds);

    QString text() const { return mText; }
    Place place() const { return mPlace; }
    bool isCountingSeconds() const { return mBackupTimer != nullptr; }
    qint64 backupTimerCount() const { return mBackupTimerCount; }
    // Milliseconds between two seconds of the last minute (tests shorten it).
    void setTickInterval(int milliseconds) { mTickInterval = milliseconds; }

signals:
    // The text or its place changed.
    void changed();

private:
    void show(const QString &text, Place place);

    Page *mPage;
    QTimer *mBackupTimer = nullptr;
    qint64 mBackupTimerCount = 0;
    int mTickInterval = 1000;
    QString mText;
    Place mPlace = Place::Hidden;
};
