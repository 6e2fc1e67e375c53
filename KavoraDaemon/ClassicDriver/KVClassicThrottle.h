#pragma once
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// The bandwidth throttle and the pause of a classic run. The older account
// type's client takes its limit only on its command line, so the daemon
// throttles a running transfer itself: in every second the engines run for
// the chosen percentage of it and are held (stopped where they are, their
// connections kept) for the rest. A pause holds them until the resume.
//
// The value in force comes from the daemon's throttle settings of the
// account (the idle or in-use value in automatic mode), read again every
// three seconds and when the user changes it, so a change acts on the
// transfer that runs. While the run is paused the account's pause file
// holds "1", else "0".
class KVClassicThrottle : public QObject
{
    Q_OBJECT
public:
    // hold(true) stops every engine of the run, hold(false) continues them.
    explicit KVClassicThrottle(std::function<void(bool)> hold, QObject *parent = nullptr);
    ~KVClassicThrottle() override;

    void start(const QString &accountUser);
    // The run ended: its engines continue (so that they can end) and the
    // pause file says "0".
    void stop();
    // False when the run was already in that state.
    bool pause();
    bool resume();
    bool isPaused() const { return mPaused; }
    // Whether the engines are held right now: a newly started engine is held
    // at once then.
    bool isHeld() const { return mHeld; }
    double pausedSeconds(const QDateTime &now) const;
    // Percent of each second the engines run (1 to 100).
    int value() const { return mValue; }
    // Reads the settings again; a new value in force takes over at once.
    void refresh();

signals:
    void valueChanged(const QString &key, int value);

private:
    void writePauseFile(bool paused) const;
    void applyCycle();
    void cycleStep();
    void setHeld(bool held);

    std::function<void(bool)> mHold;
    QString mAccountUser;
    QString mKey;
    int mValue = 100;
    bool mRunning = false;
    bool mPaused = false;
    bool mHeld = false;
    QDateTime mPauseStarted;
    double mPausedSeconds = 0;
    QTimer mSettingsTimer;
    QTimer mCycleTimer;
};
