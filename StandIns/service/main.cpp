// The stand-in of the maker's account web services: HTTPS on 127.0.0.1 with
// a test certificate authority.
//
//   kavora-service-standin [--config=<file>] [--port=<n>] [--port-file=<file>]
//                          [--cert-dir=<folder>] [--log=<file>] [--host=<name>]...
//                          [--client-identity=<pass phrase>] [--push-port-file=<file>]
//
// Accounts come from the stand-ins' configuration (KAVORA_STOVA_CONFIG by
// default). Port 0 (the default) picks a free port. Once listening it prints
// the port on the first line of its output (and writes it, with a line
// feed, to the port file), then the path of the authority's certificate.
// With --client-identity the authority issues "client.p12" (locked with the
// pass phrase) beside its certificate, and only clients that present a
// certificate it signed get through the TLS handshake. With --push-port-file
// it also runs the push service (StandInPushService) on a free port of its
// own, written to that file before the first line is printed; while a file
// of that name with ".hold-subscriptions" added is there, it holds new
// subscriptions unanswered.
#include "StandIns/common/StandInConfig.h"
#include "StandIns/service/StandInPushService.h"
#include "StandIns/service/StandInTestAuthority.h"
#include "StandIns/service/StandInWebService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

namespace {

QString setting(const QCommandLineParser &parser, const QString &option, const StandInJson &service, const char *key,
                const QString &configFolder, const char *fallback)
{
    if (parser.isSet(option))
        return parser.value(option);
    const QString configured = QString::fromStdString(service[key].toString());
    return QDir(configFolder).absoluteFilePath(configured.isEmpty() ? QLatin1String(fallback) : configured);
}

int failure(const QString &message)
{
    std::fprintf(stderr, "kavora-service-standin: %s\n", qPrintable(message));
    return 1;
}

bool writePortFile(const QString &path, quint16 port)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(QByteArray::number(port) + '\n') > 0 && file.commit();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{QStringLiteral("config"), QStringLiteral("Stand-in configuration."), QStringLiteral("file")},
                       {QStringLiteral("port"), QStringLiteral("Port, 0 for any."), QStringLiteral("n"), QStringLiteral("0")},
                       {QStringLiteral("port-file"), QStringLiteral("File that receives the port."), QStringLiteral("file")},
                       {QStringLiteral("cert-dir"), QStringLiteral("Folder of the test authority."), QStringLiteral("folder")},
                       {QStringLiteral("log"), QStringLiteral("Request log (JSON lines)."), QStringLiteral("file")},
                       {QStringLiteral("host"), QStringLiteral("Extra host name of the certificate."), QStringLiteral("name")},
                       {QStringLiteral("client-identity"), QStringLiteral("Require client certificates; issue one locked with this pass phrase."),
                        QStringLiteral("pass phrase")},
                       {QStringLiteral("push-port-file"), QStringLiteral("Start the push service too; its port goes to this file."),
                        QStringLiteral("file")}});
    parser.addHelpOption();
    parser.process(app);

    const QString configPath = parser.isSet(QStringLiteral("config")) ? parser.value(QStringLiteral("config"))
                                                                      : QString::fromStdString(StandInConfig::defaultPath());
    StandInConfig config;
    std::string configError;
    if (!config.load(configPath.toStdString(), &configError))
        return failure(QString::fromStdString(configError));
    const QString configFolder = QFileInfo(configPath).absolutePath();
    const StandInJson &service = config.section("service");
    QStringList hosts = parser.values(QStringLiteral("host"));
    for (const StandInJson &host : service["hostNames"].elements())
        hosts += QString::fromStdString(host.toString());
    QString error;

    StandInTestAuthority authority(
        setting(parser, QStringLiteral("cert-dir"), service, "certificateFolder", configFolder, "standin-ca"));
    if (!authority.prepare(hosts, &error))
        return failure(error);
    const bool requireClientCertificate = parser.isSet(QStringLiteral("client-identity"));
    if (requireClientCertificate && !authority.makeClientIdentity(parser.value(QStringLiteral("client-identity")), &error))
        return failure(error);
    StandInWebService web(config, setting(parser, QStringLiteral("log"), service, "log", configFolder,
                                          "service-requests.jsonl"));
    if (!web.start(authority, quint16(parser.value(QStringLiteral("port")).toUInt()), requireClientCertificate, &error))
        return failure(error);
    // The push service takes no client certificate: the engines' pushes and
    // subscriptions present none.
    StandInPushService push([&web](const QJsonObject &entry) { web.log(entry); });
    if (parser.isSet(QStringLiteral("push-port-file"))) {
        QSslConfiguration pushTls = web.tls();
        pushTls.setPeerVerifyMode(QSslSocket::VerifyNone);
        if (!push.start(pushTls, 0, &error))
            return failure(error);
        push.setHoldFile(parser.value(QStringLiteral("push-port-file")) + QStringLiteral(".hold-subscriptions"));
        if (!writePortFile(parser.value(QStringLiteral("push-port-file")), push.port()))
            return failure(QStringLiteral("cannot write the push port file"));
    }
    if (parser.isSet(QStringLiteral("port-file")) && !writePortFile(parser.value(QStringLiteral("port-file")), web.port()))
        return failure(QStringLiteral("cannot write the port file"));
    std::printf("%u\n%s\n", unsigned(web.port()), qPrintable(authority.caCertificatePath()));
    std::fflush(stdout);
    return app.exec();
}
