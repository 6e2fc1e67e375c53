// A command-line peer of the daemon's local command channel, speaking as
// the application or the monitor would.
//
//   kavora-channel-client [--port-file=<file> | --port=<n>]
//                         [--send=<json object>]... [--type=<name> [--data=<json>]]
//                         [--wait-type=<name>] [--timeout=<seconds>] [--count=<n>]
//
// It sends the given messages in order, then prints every frame the daemon
// pushes, one compact JSON object a line, until a frame of the wait type has
// arrived, --count frames have arrived, the daemon closes the connection or
// the time-out (10 seconds by default) runs out. The port file defaults to
// the path-registry value of "TCPPortFile" below KAVORA_ROOT.
// Exit status: 0 done; 1 bad arguments or no connection; 2 the wait type did
// not arrive in time; 3 the daemon closed the connection before it came;
// 4 a broken frame.
#include "Platform/KavoraRoot.h"
#include "Platform/PropertyList.h"
#include "StandIns/client/StandInChannelClient.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

int failure(int status, const QString &message)
{
    std::fprintf(stderr, "kavora-channel-client: %s\n", qPrintable(message));
    return status;
}

QString registryPortFile()
{
    const QVariantMap registry = PropertyList::readFile(QStringLiteral(KAVORA_PATH_REGISTRY)).toMap();
    const QString path = registry.value(QStringLiteral("TCPPortFile")).toString();
    return path.isEmpty() ? QString() : KavoraRoot::path(path);
}

bool messages(const QCommandLineParser &parser, QList<QJsonObject> *list, QString *error)
{
    for (const QString &text : parser.values(QStringLiteral("send"))) {
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        if (!document.isObject() || !document.object().contains(QStringLiteral("type"))) {
            *error = QStringLiteral("--send needs a JSON object with \"type\": %1").arg(text);
            return false;
        }
        list->append(document.object());
    }
    if (!parser.isSet(QStringLiteral("type")))
        return true;
    QJsonObject message{{QStringLiteral("type"), parser.value(QStringLiteral("type"))}};
    const QJsonDocument data = QJsonDocument::fromJson(parser.value(QStringLiteral("data")).toUtf8());
    if (parser.isSet(QStringLiteral("data")) && data.isNull()) {
        *error = QStringLiteral("--data is not JSON");
        return false;
    }
    message.insert(QStringLiteral("data"), data.isObject() ? QJsonValue(data.object())
                                                            : data.isArray() ? QJsonValue(data.array()) : QJsonValue(QString()));
    list->append(message);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{QStringLiteral("port-file"), QStringLiteral("The daemon's port file."), QStringLiteral("file")},
                       {QStringLiteral("port"), QStringLiteral("The daemon's port."), QStringLiteral("n")},
                       {QStringLiteral("send"), QStringLiteral("A message to send."), QStringLiteral("json")},
                       {QStringLiteral("type"), QStringLiteral("Type of a message to send."), QStringLiteral("name")},
                       {QStringLiteral("data"), QStringLiteral("Its data."), QStringLiteral("json")},
                       {QStringLiteral("wait-type"), QStringLiteral("Stop when this type arrives."), QStringLiteral("name")},
                       {QStringLiteral("timeout"), QStringLiteral("Seconds to listen."), QStringLiteral("seconds"), QStringLiteral("10")},
                       {QStringLiteral("count"), QStringLiteral("Stop after this many frames."), QStringLiteral("n")}});
    parser.addHelpOption();
    parser.process(app);

    QString error;
    QList<QJsonObject> outgoing;
    if (!messages(parser, &outgoing, &error))
        return failure(1, error);
    quint16 port = quint16(parser.value(QStringLiteral("port")).toUInt());
    if (port == 0) {
        const QString portFile = parser.isSet(QStringLiteral("port-file")) ? parser.value(QStringLiteral("port-file"))
                                                                           : registryPortFile();
        if ((port = StandInChannelClient::portFromFile(portFile, &error)) == 0)
            return failure(1, error);
    }
    StandInChannelClient client;
    if (!client.connectTo(port, 5000, &error))
        return failure(1, error);
    for (const QJsonObject &message : std::as_const(outgoing)) {
        if (!client.send(message, &error))
            return failure(1, error);
    }
    const QString waitType = parser.value(QStringLiteral("wait-type"));
    const int count = parser.value(QStringLiteral("count")).toInt();
    const qint64 timeoutMs = qint64(parser.value(QStringLiteral("timeout")).toDouble() * 1000);
    QElapsedTimer elapsed;
    elapsed.start();
    for (int received = 0; count <= 0 || received < count; ++received) {
        QJsonObject message;
        bool closed = false;
        if (!client.receive(int(qMax<qint64>(0, timeoutMs - elapsed.elapsed())), &message, &closed, &error)) {
            if (!error.isEmpty())
                return failure(4, error);
            if (waitType.isEmpty())
                return 0;
            return failure(closed ? 3 : 2, QStringLiteral("no \"%1\" message arrived").arg(waitType));
        }
        std::printf("%s\n", QJsonDocument(message).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
        if (!waitType.isEmpty() && message.value(QStringLiteral("type")).toString() == waitType)
            return 0;
    }
    return 0;
}
