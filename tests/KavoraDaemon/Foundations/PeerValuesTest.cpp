#include "KavoraDaemon/Foundations/KVPeerValues.h"

#include <gtest/gtest.h>

// What may go into a line of a root-started program's configuration or into
// its arguments. Each row: the value and whether each check takes it.
TEST(PeerValues, EachCheckTakesOnlyWhatItsPlaceNeeds)
{
    const struct
    {
        const char *value;
        bool host, port, account, text;
    } cases[] = {
        {"storage.kavora.test", true, false, true, true},
        {"storage.kavora.test.", false, false, true, true},
        {"s-1.example", true, false, true, true},
        {"127.0.0.1", true, false, true, true},
        {"::1", true, false, false, true},
        {"fe80::1%eth0", false, false, false, true},
        {"[::1]", false, false, false, true},
        {"3128", true, true, true, true},
        {"0", true, false, true, true},
        {"65535", true, true, true, true},
        {"65536", true, false, true, true},
        {"+80", false, false, true, true},
        {"storage.test\n[x]\nexec = /bin/sh", false, false, false, false},
        {"storage.test\r", false, false, false, false},
        {"a\tb", false, false, false, false},
        {"-oProxyCommand=x", false, false, false, true},
        {"-e", false, false, false, true},
        {"bad-.test", false, false, true, true},
        {"a..b", false, false, true, true},
        {"under_score.test", false, false, true, true},
        {"pat@mail.example", false, false, true, true},
        {"acc:1", false, false, false, true},
        {"a/b", false, false, false, true},
        {"pat smith", false, false, false, true},
        {"", false, false, false, false},
    };
    for (const auto &row : cases) {
        const QString value = QString::fromUtf8(row.value);
        EXPECT_EQ(KVPeerValues::isHostName(value), row.host) << row.value;
        EXPECT_EQ(KVPeerValues::isPort(value), row.port) << row.value;
        EXPECT_EQ(KVPeerValues::isAccountName(value), row.account) << row.value;
        EXPECT_EQ(KVPeerValues::isConfigurationText(value), row.text) << row.value;
    }
    // Unicode line and paragraph separators and C1 controls end lines too.
    for (const char16_t separator : {u'\u2028', u'\u2029', u'\u0085'}) {
        const QString value = QStringLiteral("pat") + QChar(separator) + QStringLiteral("exec");
        EXPECT_FALSE(KVPeerValues::isConfigurationText(value));
        EXPECT_FALSE(KVPeerValues::isAccountName(value));
    }
    EXPECT_TRUE(KVPeerValues::refusalForAccount(QStringLiteral("acc"), QStringLiteral("127.0.0.1")).isEmpty());
    EXPECT_FALSE(KVPeerValues::refusalForAccount(QStringLiteral("-acc"), QStringLiteral("127.0.0.1")).isEmpty());
    EXPECT_FALSE(KVPeerValues::refusalForAccount(QStringLiteral("acc"), QStringLiteral("x\ny")).isEmpty());
}

// The servers and the storage port of a login, as her file gives them to a
// tool run root starts. Each row: the login's values and the refusal.
TEST(PeerValues, ALoginsServersAndPortAreCheckedTogether)
{
    const QString badServer = QStringLiteral("the server name of the login details is not a host name or address");
    const QString badPort = QStringLiteral("the server port of the login details is not a port");
    const struct
    {
        const char *server, *retryServer, *port;
        QString refusal;
    } cases[] = {
        {"storage.kavora.test", "", "", {}},
        {"storage.kavora.test", "127.0.0.9", "4437", {}},
        {"storage.kavora.test::travine/..", "", "443", badServer},
        {"storage.kavora.test", "x\ny", "443", badServer},
        {"storage.kavora.test", "", "443\n--rsh=sh", badPort},
        {"storage.kavora.test", "", "0", badPort},
        {"storage.kavora.test", "", "65536", badPort},
        {"storage.kavora.test", "", "+443", badPort},
        {"storage.kavora.test", "", " 443", badPort},
        {"storage.kavora.test", "", "443 --rsh=sh", badPort},
        {"storage.kavora.test", "", "65535", {}},
    };
    for (const auto &row : cases) {
        QVariantMap login{{QStringLiteral("serverName"), QString::fromUtf8(row.server)}};
        if (*row.retryServer)
            login.insert(QStringLiteral("serverIP"), QString::fromUtf8(row.retryServer));
        if (*row.port)
            login.insert(QStringLiteral("stovasrvrport"), QString::fromUtf8(row.port));
        EXPECT_EQ(KVPeerValues::refusalForLoginServers(login), row.refusal) << row.server << " " << row.retryServer << " " << row.port;
    }
}

// A tool run's port is the one of its "--port=" argument, which may come
// from another read of her file than the login's.
TEST(PeerValues, AToolRunChecksThePortItIsGiven)
{
    const QVariantMap login{{QStringLiteral("serverName"), QStringLiteral("storage.kavora.test")},
                            {QStringLiteral("stovasrvrport"), QStringLiteral("4437")}};
    const QString badPort = QStringLiteral("the server port of the login details is not a port");
    EXPECT_EQ(KVPeerValues::refusalForToolRun(login, {QStringLiteral("--xml-output"), QStringLiteral("--port=4437")}), QString());
    EXPECT_EQ(KVPeerValues::refusalForToolRun(login, {QStringLiteral("--port=443\n--rsh=sh")}), badPort);
    EXPECT_EQ(KVPeerValues::refusalForToolRun(login, {QStringLiteral("--o=out"), QStringLiteral("--port=70000")}), badPort);
    QVariantMap badLogin = login;
    badLogin.insert(QStringLiteral("stovasrvrport"), QStringLiteral("44 37"));
    EXPECT_EQ(KVPeerValues::refusalForToolRun(badLogin, {QStringLiteral("--xml-output")}), badPort);
}

// A record holds the tool's whole port argument; the operation's pre-flight,
// the session-log upload and the tool runs all take the port out of it the
// same way, and an argument that lost its prefix is no port to pass on.
TEST(PeerValues, APortArgumentIsCheckedForThePortItCarries)
{
    const QString badPort = QStringLiteral("the server port of the login details is not a port");
    const struct
    {
        const char *argument;
        QString refusal;
    } cases[] = {
        {"", {}},
        {"--port=", {}},
        {"--port=443", {}},
        {"--port=65535", {}},
        {"--port=65536", badPort},
        {"--port=443\n--rsh=sh", badPort},
        {"--port= 443", badPort},
        {"4437", badPort},
        {"--pert=4437", badPort},
        {"-port=4437", badPort},
    };
    for (const auto &row : cases) {
        const QString argument = QString::fromUtf8(row.argument);
        EXPECT_EQ(KVPeerValues::refusalForPortArgument(argument), row.refusal) << row.argument;
        const QVariantMap login{{QStringLiteral("serverName"), QStringLiteral("storage.kavora.test")}};
        if (argument.startsWith(QLatin1String("--port=")))
            EXPECT_EQ(KVPeerValues::refusalForToolRun(login, {argument}), row.refusal) << row.argument;
    }
}
