#pragma once
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>

class QTimer;
class QWebSocket;

// One exchange with the dashboard's store over a short-lived WebSocket
// connection: one request frame as soon as the connection is up, the last
// reply frame kept, the end when the server closes. It runs on the
// remote-management thread and answers through a callback there (no
// thread waits for it); it deletes itself after the answer. An exchange
// the server never ends is given up after kLongestExchangeSeconds.
class DBReadWriteWebSocketConnection : public QObject
{
    Q_OBJECT
public:
    enum OperationType { Read = 1, Write = 2, Adopt = 3 };
    // The last reply as received (Base64), or empty with the error: its
    // code is the close code (4009: the token was refused) or the socket's.
    using Done = std::function<void(const QString &reply, int errorCode, const QString &error)>;

    static constexpr int kLongestExchangeSeconds = 100;

    explicit DBReadWriteWebSocketConnection(QObject *parent);

    void setContent(const QVariantMap &content) { mContent = content; }
    void setDbTableName(const QString &table) { mDbTableName = table; }
    void setOperationType(int type) { mOperationType = type; }

    void sendRequest(const QUrl &url, const QString &serverTime, Done done);

private:
    void websocketDidConnect();
    void didReceiveMessage(const QString &text);
    void finish();
    QVariantMap requestFrame();
    void trace(const QString &line) const;

    QWebSocket *mWebSocket = nullptr;
    QTimer *mPingTimer = nullptr;
    QVariantMap mContent;
    QString mDbTableName;
    int mOperationType = 0;
    QString mCname;
    QString mPname;
    QString mResponseString;
    Done mDone;
    bool mFinished = false;
};
