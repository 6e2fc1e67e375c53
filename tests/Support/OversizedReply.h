#pragma once
// A web server on 127.0.0.1 for the tests of the bound on replies: every
// request is answered with status 200 and a body of the size asked, with or
// without its length announced, then the connection closes. Runs on the
// thread that makes it, so the reader under test must let its event loop run.
#include <QByteArray>
#include <QTcpServer>
#include <QUrl>

class OversizedReply
{
public:
    OversizedReply(qint64 bodyBytes, bool announced);

    QUrl url(const QString &path = QStringLiteral("/")) const;
    // How many requests came in.
    int requests() const { return mRequests; }
    // Answers the next requests with a body of this size instead.
    void setBodyBytes(qint64 bodyBytes) { mBodyBytes = bodyBytes; }

private:
    QTcpServer mServer;
    qint64 mBodyBytes;
    bool mAnnounced;
    int mRequests = 0;
};
