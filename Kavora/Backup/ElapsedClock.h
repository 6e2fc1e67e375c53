#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// The running time of an operation as the progress panel shows it: it
// counts every second from the start by itself, stands still while the
// operation is paused, and takes a later figure from the daemon's reports
// (a run that began before the page saw it), never an earlier one.
// Window's thread only.
class ElapsedClock : public QObject
{
    Q_OBJECT
public:
    explicit ElapsedClock(QObject *parent = nullptr);

    void start();
    void pause();
    void resume();
    void stop();
    bool isRunning() const { return mRunning; }
    bool isPaused() const { return mPaused; }
    // A figure of the daemon's ("HH:MM:SS", hours may pass 99).
    void align(const QString &reported);
    qint64 seconds() const;

signals:
    void ticked(const QString &text);

private:
    void tick();

    QTimer mTicks;
    QElapsedTimer mSince; // since the start or the last resume
    qint64 mBankedMs = 0; // counted before the last resume or jump
    bool mRunning = false;
    bool mPaused = false;
};
