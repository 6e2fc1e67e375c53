#pragma once
#include "KavoraDaemon/ClassicDriver/KVClassicProgress.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <array>

// What a classic run shows while it goes: the bytes of the set the engines
// have sent or found in sync, the percentage, the rate, the time spent and
// the time left, as the progress dictionary of the run's "Progress"
// messages.
//
// An engine's lines count the bytes of its current run only; the bytes of
// its finished runs are kept apart and added in. A failed run's bytes are
// dropped, as its list goes again and its files come again.
class KVClassicRunMeter
{
public:
    void start(quint64 totalBytes, const QDateTime &at);
    // The set grows while it is walked.
    void addTotal(quint64 bytes) { mTotalBytes += bytes; }
    // A parsed line of engine 1 or 2.
    void take(const KVClassicProgress::Line &line, int engine);
    void engineRunEnded(int engine, bool succeeded);

    quint64 doneBytes() const;
    // 0 to 100.
    double percentage() const;
    // The progress dictionary after the line, at now, with the run's paused
    // seconds left out of its speed.
    QVariantMap progress(const KVClassicProgress::Line &line, const QDateTime &now, double pausedSeconds) const;

private:
    quint64 mTotalBytes = 0;
    quint64 mInSyncBytes = 0;
    QSet<QString> mInSync;
    std::array<quint64, 2> mRunBytes{};
    std::array<quint64, 2> mEarlierBytes{};
    QDateTime mStart;
};
