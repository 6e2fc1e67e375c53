/*
 * Checks how a user's feedback becomes a report for support: the form's validation, the tail taken
 * from a long log, the assembled text and the encoded request body. The tests place logs and
 * account data beneath a temporary root, and the report functions find them at their usual paths
 * under it. One test writes its lines through the shared progress logger instead and then varies
 * the form's profile, which decides whose log lines the text carries.
 */
#include "KavoraDaemon/Logging/KavoraErrorReport.h"

#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "tests/Support/TempRoot.h"

#include <QStringDecoder>

#include <gtest/gtest.h>

#include <sys/utsname.h>

namespace {

TEST(ErrorReport, TheFormNeedsAnAddressAndAMessage)
{
    // The rows run from an empty address to a form that passes, which is marked by an empty alert.
    // A domain without a dot, as in bob@example, is refused, and a message made only of spaces,
    // tabs and line ends counts as no message.
    const struct
    {
        const char *email;
        const char *message;
        const char *alert;
    } cases[] = {
        {"", "it fails", "Enter an email address "},
        {"bob", "it fails", "Provide a valid email address"},
        {"bob@example", "it fails", "Provide a valid email address"},
        {"bob@example.com", " \n\t\r\n", "Enter your feedback/query."},
        {"bob@example.com", "it fails", ""},
    };
    for (const auto &c : cases) {
        KavoraErrorReport::Form form;
        form.email = QLatin1String(c.email);
        form.message = QLatin1String(c.message);
        EXPECT_EQ(KavoraErrorReport::checkForm(form), QLatin1String(c.alert)) << c.email << " / " << c.message;
    }
}

TEST(ErrorReport, LongLogsGiveTheirLastPartOnly)
{
    TempRoot root;
    const QString shortLog = root.writeFile(QStringLiteral("short.log"), "one line\n");
    EXPECT_EQ(KavoraErrorReport::getUTT8StringFromFile(shortLog), QStringLiteral("one line\n"));
    EXPECT_EQ(KavoraErrorReport::getUTT8StringFromFile(root.filePath(QStringLiteral("missing.log"))), QString());

    // Two-byte characters, then the last 204800 characters marked.
    QByteArray text = QString(300000, QChar(0xe9)).toUtf8();
    // The file now has 600003 bytes for 300003 characters. The limit counts characters, so the
    // tail is 204797 accented ones and the three letters of the mark. Because the byte total is
    // odd, a cut an even number of bytes before the end falls inside a character, and the check of
    // the first one would fail.
    text += "END";
    const QString tail = KavoraErrorReport::getUTT8StringFromFile(root.writeFile(QStringLiteral("long.log"), text));
    EXPECT_EQ(tail.size(), 204800);
    EXPECT_TRUE(tail.endsWith(QLatin1String("END")));
    EXPECT_EQ(tail.at(0), QChar(0xe9));
}

TEST(ErrorReport, TheTextCarriesTheFormTheQuotaAndEveryLogTail)
{
    TempRoot root;
    root.writeFile(QStringLiteral("var/log/kavora/DaemonTrace.log"), "daemon line\n");
    root.writeFile(QStringLiteral("var/log/kavora/ScheduleTrace.log"), "schedule line\n");
    // The negative used space must come out as 0 MB in the text, while the total of 2048 is given
    // as it stands.
    root.writeFile(QStringLiteral("var/lib/kavora/acc/UserDetails.plist"),
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                   "<key>TOTALQUOTASIZE</key><real>2048</real><key>USEDQUOTASIZE</key><real>-5</real></dict></plist>");
    // The members are filled by position: account, address, phone, ticket, a value the checks
    // below do not look for, and the message.
    KavoraErrorReport::Form form{QStringLiteral("acc"), QStringLiteral("bob@example.com"), QStringLiteral("555"),
                                 QStringLiteral("T-1"), QStringLiteral("help"), QStringLiteral("it fails")};
    const QString text = KavoraErrorReport::reportText(form);
    EXPECT_TRUE(text.startsWith(QLatin1String("<<< USER FEEDBACK FROM KAVORA version "))) << qPrintable(text.left(200));
    for (const char *expected : {"Kavora Username: acc \n", "User's Quota: 2048 MB\n", "User's Used Space: 0 MB\n",
                                 "User's e-mail address: (bob@example.com) \n", "User's Contact Phone Number: (555) \n",
                                 "TroubleTicketNumber(if any) : (T-1) \n",
                                 "User 's technical issues/comments/suggestions:\n\nit fails\n",
                                 "-------------- Schedule Trace Log ----------\n\nschedule line\n\n\n",
                                 "-------------- Daemon Trace Log ----------\n\ndaemon line\n\n\n"})
        EXPECT_TRUE(text.contains(QLatin1String(expected))) << expected;
    EXPECT_LT(text.indexOf(QLatin1String("Daemon Session Log")), text.indexOf(QLatin1String("Interactive Session Log")));
    // Support tells a build for another processor by the architecture line,
    // which follows the computer's name.
    struct utsname system;
    ASSERT_EQ(::uname(&system), 0);
    const QString architecture = QStringLiteral("System Architecture: %1\n").arg(QString::fromLatin1(system.machine));
    EXPECT_FALSE(QString::fromLatin1(system.machine).isEmpty());
    // The architecture line has to end exactly where the user name line starts, so nothing may
    // come between the two.
    EXPECT_EQ(text.indexOf(architecture), text.indexOf(QLatin1String("Kavora Username:")) - architecture.size())
        << qPrintable(text.left(400));
    EXPECT_TRUE(text.endsWith(QString(96, QLatin1Char('*')) + QLatin1Char('\n')));

    // A user name that is not a plain name never becomes a path.
    form.userName = QStringLiteral("../acc");
    EXPECT_FALSE(KavoraErrorReport::reportText(form).contains(QLatin1String("User's Quota")));
}

// A desktop user's report carries the log lines the daemon wrote for that
// user's profile only: the daemon's logs are the machine's and name every
// user's paths and accounts. Users named like words of the daemon's own
// lines ("user", "profile", "backup") get none of another user's lines, and
// a name inside another name, or in another line's text, is not the field.
TEST(ErrorReport, AUsersReportHoldsOnlyTheLinesWrittenForThatUser)
{
    TempRoot root;
    root.writeFile(QStringLiteral("var/log/kavora/DaemonTrace.log"), "");
    auto *logger = TRBackupProgressLogger::progressLogger();
    const auto traceFor = [&](const QString &profile, const QString &text) {
        // The subject marks lines with the profile for as long as it lives, here until the lambda
        // returns, so both log calls must come after it.
        const TRBackupProgressLogger::Subject subject(profile);
        logger->logDaemonTrace(text, true);
        logger->logDaemonSession(text + QStringLiteral(" session"), true);
    };
    const QStringList names{QStringLiteral("user"), QStringLiteral("profile"), QStringLiteral("backup")};
    for (const QString &name : names)
        traceFor(name, QStringLiteral("own line of %1").arg(name));
    traceFor(QStringLiteral("alice"), QStringLiteral("Start of backup for user alice profile alice: /home/alice/secret.txt"));
    traceFor(QStringLiteral("users"), QStringLiteral("a longer name: [profile=user] in the text of users"));
    // No subject is alive here, so the line belongs to no profile. Its text names alice, but the
    // text does not decide, and the users' reports must leave it out.
    logger->logDaemonTrace(QStringLiteral("PingMessage Received Registering Client For User : acc Profile : alice"), true);

    for (const QString &name : names) {
        KavoraErrorReport::Form form{QStringLiteral("acc"), QStringLiteral("m@example.com"), {}, {}, {}, QStringLiteral("help")};
        form.ownProfile = name;
        const QString text = KavoraErrorReport::reportText(form);
        EXPECT_TRUE(text.contains(QStringLiteral("own line of %1 \n").arg(name))) << qPrintable(name);
        EXPECT_TRUE(text.contains(QStringLiteral("own line of %1 session").arg(name))) << qPrintable(name);
        for (const char *foreign : {"secret.txt", "Registering", "longer name"})
            EXPECT_FALSE(text.contains(QLatin1String(foreign))) << qPrintable(name) << ": " << foreign;
        for (const QString &other : names)
            if (other != name)
                EXPECT_FALSE(text.contains(QStringLiteral("own line of ") + other)) << qPrintable(name);
    }

    KavoraErrorReport::Form form{QStringLiteral("acc"), QStringLiteral("m@example.com"), {}, {}, {}, QStringLiteral("help")};
    // The field has three states: a name selects that profile's lines, a set but null name selects
    // none, and an unset field lifts the limit. Mixing up the last two would give the whole
    // machine's lines to a form without a profile.
    form.ownProfile = QString();
    EXPECT_FALSE(KavoraErrorReport::reportText(form).contains(QLatin1String("own line"))) << "no profile, no lines";
    form.ownProfile.reset();
    EXPECT_TRUE(KavoraErrorReport::reportText(form).contains(QLatin1String("secret.txt"))) << "root's report is whole";
}

TEST(ErrorReport, TheBodyIsOneFieldOfUtf16TextWithAByteOrderMark)
{
    const QString text = QStringLiteral("Zürich \u20ac report");
    const QByteArray body = KavoraErrorReport::requestBody(text);
    const QByteArray head = "--0xKhTmLbOuNdArY\r\nContent-Disposition: form-data; name=\"errorreport\"\r\n\r\n";
    const QByteArray tail = "\r\n--0xKhTmLbOuNdArY--\r\n";
    ASSERT_TRUE(body.startsWith(head));
    ASSERT_TRUE(body.endsWith(tail));
    // What remains between the part's header and the closing boundary is the field itself, byte
    // order mark included. Either byte order is accepted, because the decoder picks the order from
    // the mark and drops the mark before the comparison.
    const QByteArray field = body.mid(head.size(), body.size() - head.size() - tail.size());
    EXPECT_TRUE(field.startsWith("\xff\xfe") || field.startsWith("\xfe\xff"));
    QStringDecoder decoder(QStringDecoder::Utf16);
    EXPECT_EQ(decoder.decode(field), text);
}

} // namespace
