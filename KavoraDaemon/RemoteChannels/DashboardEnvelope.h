#pragma once
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

// The form every dashboard exchange shares: a POST to
// "https://host:port/operation" whose body begins with "?", channel names
// escaped for a form key, contents in the dashboard text transform (Base64,
// sent as they are), and a JSON reply (an object, or a list whose first
// element is the object).
class DashboardEnvelope
{
public:
    DashboardEnvelope() = delete;

    // "host:port", or the address as it is when it names its own port
    // ("host:8443"), which then wins.
    static QString authority(const QString &host, const QString &port);
    static QUrl url(const QString &host, const QString &port, const QString &operation);
    // The channel name as it goes into "cname".
    static QString channelName(const QString &name);
    // The standard escaping of a whole part of a body: "&" and "=" stay.
    static QString escapedPart(const QString &text);
};

// What one dashboard reply says.
struct DashboardReply
{
    enum Kind {
        NoReply,   // nothing, or not a JSON object or list
        Refused,   // the token was refused
        Data,      // the reply carries data
        Nothing,   // acknowledged, nothing new
        File,      // a propagated file waits
        Other,     // an object of any other kind
    };
    Kind kind = NoReply;
    // The reply object (the first element of a list).
    QVariantMap object;
    // True when the reply was a list (the older account type).
    bool wasList = false;
    // "7a36226d" when it is a number other than 0, else "seq".
    QString sequence;
    // "730c560e" when present and not empty, else "content"; as sent.
    QVariant content;

    static DashboardReply fromBody(const QByteArray &body);
    // The content as a text, reversed with the text transform; empty when
    // it is not one.
    QString decodedContent() const;
};

// One text frame of the dashboard's WebSocket channel: Base64 of a JSON
// object that names its "channeltype".
struct DashboardSocketFrame
{
    enum Kind {
        Empty,      // an empty text
        NotBase64,  // not Base64, or nothing in it
        NotObject,  // Base64 of something other than a JSON object
        Heartbeat,  // the channel's keep-alive
        Frame,      // an object to act on
    };
    Kind kind = Empty;
    // The decoded bytes (for the trace) and, for a frame, the object.
    QByteArray decoded;
    QVariantMap object;
    // Why a NotObject frame is refused.
    QString refusal;

    static DashboardSocketFrame fromText(const QString &text);
};
