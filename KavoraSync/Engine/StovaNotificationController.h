#pragma once
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;
class StovaNotificationController;

// What the push client tells whoever listens (the sync cycle).
class StovaNotificationHandlerProtocol
{
public:
    virtual ~StovaNotificationHandlerProtocol() = default;
    // The service answered a subscription and holds it.
    virtual void connectionDidStart(StovaNotificationController *controller) { Q_UNUSED(controller); }
    // data: a message (QVariantMap), or the text "Ack::" for a piece that is
    // no JSON object.
    virtual void connectionDidReceiveData(StovaNotificationController *controller, const QVariant &data,
                                          const QString &action) = 0;
    virtual void connectionDidFinishSuccessfully(StovaNotificationController *controller, const QString &action) = 0;
    virtual void connectionDidFailWithErrors(StovaNotificationController *controller, const QString &error,
                                             const QString &action) = 0;
};

// The client of the push service the engines of one account share: one
// object either pushes one message ("push") or holds one subscription
// ("subscribe") that hears every message pushed for the account. Requests
// and callbacks run on the event loop of the thread that starts them; TLS is
// verified against the system store plus the trusted certificate file.
class StovaNotificationController : public QObject
{
public:
    StovaNotificationController();
    ~StovaNotificationController() override;

    void setDelegate(StovaNotificationHandlerProtocol *delegate) { mDelegate = delegate; }
    void setURLString(const QString &url) { mURLString = url; }
    QString URLString() const { return mURLString; }
    // The extra certificate authority besides the system store, and the
    // proxy settings file the requests go through.
    void setTrustedCertificateFile(const QString &file) { mCaFile = file; }
    void setProxySettingsFile(const QString &file) { mProxyFile = file; }
    // The computer name messages carry as "UID".
    void setMachineName(const QString &name) { mMachineName = name; }

    // Posts one message; a failed post is sent again every 30 s.
    void pushNotification(const QString &user, const QString &messageID, const QString &filePath);
    void PushDummyNotificationForUser(const QString &user);
    // Opens the subscription for the user (its topic).
    void startListening(const QString &user);
    void stopRequest();
    bool isRequestRunning() const;

    // The message text: {"Id":..,"UID":..,"Path":..,"TOPIC":..} without
    // white space, each value a JSON string.
    static QByteArray payload(const QString &id, const QString &uid, const QString &path, const QString &topic);
    // A push's topic: lower-cased and percent-escaped for a form value.
    static QString pushTopic(const QString &user);
    // One received piece: nothing (ignored) when shorter than 3 characters
    // once trimmed, a QVariantMap for a JSON object, else "Ack::".
    static QVariant pieceData(const QByteArray &piece);
    // Adds what arrived on the listening connection to the piece not yet
    // ended (pending) and moves each piece a line feed ends to *pieces.
    // False when the piece left unended is past the bound on replies: it is
    // dropped, since a service that never ends a piece would fill the memory.
    static bool splitPieces(QByteArray &pending, const QByteArray &arrived, QList<QByteArray> *pieces);

    static constexpr int kPushRetryMs = 30000;

private:
    void startConnection(const QByteArray &body);
    void readPieces();
    void finished(QNetworkReply *reply);

    StovaNotificationHandlerProtocol *mDelegate = nullptr;
    QString mURLString;
    QString mCaFile;
    QString mProxyFile;
    QString mMachineName;
    QString mAction;
    QByteArray mBody;
    QByteArray mPending; // a piece not yet ended by a line feed
    QNetworkAccessManager *mManager = nullptr;
    QPointer<QNetworkReply> mListeningRequest;
    QPointer<QNetworkReply> mPushingRequest;
    QTimer *mRetry = nullptr;
};
