#pragma once
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// The file manager's notice of the files waiting for upload
// ("FilessyncListGot" {"syncList": full paths}), told in pieces: a batch of
// a few files goes in one piece at the queue writer's pass that wrote it; of
// a bulk change (thousands of files) one piece goes each pass, so that no
// single notice costs the session bus more than the upload itself. What
// waits to be told is bounded: past the bound a batch's other paths are
// not kept (the in-sync notice of each file follows its upload all the
// same). Without a session bus each try costs more than a piece: after a
// failed one the notice rests a minute. Any thread.
class SyncWaitingNotice
{
public:
    // Posts one piece; false when the bus did not take it.
    using Post = std::function<bool(const QStringList &fullPaths)>;
    static constexpr qsizetype kPiece = 1000;
    static constexpr qsizetype kHeldAtMost = 20 * kPiece;
    static constexpr qint64 kRestAfterFailureMs = 60000;

    // Without a post of its own, the notice goes on the session bus.
    explicit SyncWaitingNotice(Post post = {});
    // The notice on the session bus, for everyone who sends it.
    static bool postOnSessionBus(const QStringList &fullPaths);
    // A whole list told at once, in pieces of kPiece (an empty list tells
    // nothing), at most kHeldAtMost paths of it, as much as the notice ever
    // holds; false at the first piece the bus did not take, and the rest is
    // not tried.
    static bool postAll(const QStringList &fullPaths, const Post &post = postOnSessionBus);

    // A batch waits for upload: its paths join those held (each once), to
    // go at the next postNext. notGiven more of the batch were left out by
    // the caller, as there was no room for them (see room()).
    void add(const QStringList &fullPaths, qsizetype notGiven = 0);
    // How many more paths may be held now.
    qsizetype room() const;
    // One pass: the next piece held goes. True while more are held.
    bool postNext(qint64 nowMs);
    qsizetype held() const;
    // The engine stops: nothing held is told.
    void clear();

private:
    const Post mPost;
    mutable QMutex mLock;
    QStringList mHeld; // in the order they came
    QSet<QString> mHeldSet;
    qint64 mFailedMs = -1;
};
