#pragma once
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <sys/types.h>

class QTcpServer;
class QTcpSocket;
class QTimer;

// The address on this computer a browser sign-in comes back to: a listener
// on 127.0.0.1 that takes the one answer its own page asked for and then
// closes. An answer is taken only when
//   - the browser that sends it is the user's own: the kernel names the
//     owner of the connecting socket, and another local user's program is
//     turned away however it learnt the address;
//   - it carries the state value made for this wait (random, unguessable),
//     so a page that knows the port cannot hand in an answer of its own;
//   - it is the first such answer: the listener closes after it.
// Everything else gets a short refusal page and the wait goes on. Requests
// are read up to a small bound, and a connection that sends nothing is cut
// off.
class KVLoopbackRedirect : public QObject
{
    Q_OBJECT
public:
    static constexpr int kRequestBound = 8192;
    static constexpr int kConnectionMilliseconds = 5000;
    static constexpr int kWaitMilliseconds = 120000;
    // Connections held open at once; one beyond is closed unread, so a burst
    // cannot use up the program's descriptors.
    static constexpr int kConnectionsHeld = 16;
    // After the kernel refused a connection (no descriptor left), accepting
    // goes on after this pause.
    static constexpr int kAcceptPauseMilliseconds = 100;

    explicit KVLoopbackRedirect(QObject *parent = nullptr);
    ~KVLoopbackRedirect() override;

    // Starts a new wait (ending one under way); false when no port could be
    // had.
    bool listen();
    void stop();
    bool isListening() const;
    // "http://127.0.0.1:<port>/" while listening.
    QUrl redirectAddress() const;
    QString state() const { return mState; }
    // Tests wait less than a user's two minutes, and play other owners.
    void setWaitMilliseconds(int milliseconds) { mWaitMilliseconds = milliseconds; }
    void setOwner(uid_t owner) { mOwner = owner; }

    // The query items of a request line "GET /?a=b HTTP/1.1"; empty for any
    // other form.
    static QHash<QString, QString> queryOfRequestLine(const QByteArray &line);

signals:
    // The answer's fields (the state removed); the listener has closed.
    void answered(const QHash<QString, QString> &fields);
    // The wait ended without an answer.
    void timedOut();

private:
    void take(QTcpSocket *socket);
    void read(QTcpSocket *socket);
    void reply(QTcpSocket *socket, int status, const QByteArray &page);

    QTcpServer *mServer = nullptr;
    QTimer *mWait;
    QString mState;
    uid_t mOwner;
    int mWaitMilliseconds = kWaitMilliseconds;
    int mHeld = 0;
};
