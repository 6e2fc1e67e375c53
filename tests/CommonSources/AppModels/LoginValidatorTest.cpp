// The login validator against the web-service stand-in over TLS: field
// checks, the account look-up, account states, e-mail look-up and the
// two-step codes with their encrypted fields.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "CommonSources/Utility/KVSecurity.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/AppModels/LoginValidator.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/ProxyController.h"
#include "CommonSources/AppModels/ServiceUnreachable.h"
#include "tests/Support/SpinUntil.h"
#include "tests/Kavora/Support/TunnelProxy.h"

#include <QFile>
#include <algorithm>
#include <QJsonArray>
#include <gtest/gtest.h>

namespace {

// Records what the validator tells the sign-in page.
class RecordingDelegate : public LoginValidatorDelegateProtocol
{
public:
    // Texts are appended, not replaced, so a sign-in that reports its failure twice shows up as a
    // list of two and fails the exact comparisons in the tests.
    void loginValidationFailedWithError(const QString &error) override { failures << error; }
    void loginFoundAssociatedAccounts(const QStringList &names, const QString &email) override
    {
        found = names;
        foundFor = email;
    }
    void loginValidationSuccessful(const QVariantMap &account) override { successes << account; }
    // Only the latest details are held. Their arrival does not count as an outcome in ended(),
    // because a sign-in still has to report what follows from them.
    void setUserDetailsForVerificationCode(const QVariantMap &account) override { kept = account; }
    void loginPostCodeVerification() override { ++postCode; }
    void showTwoFactorAuthView() override { ++codeViews; }
    void showTwoFactorOnetimeCodeView() override { ++oneTimeViews; }
    void updateTitle(const QString &t, const QString &s) override
    {
        title = t;
        subTitle = s;
    }
    void setTwoFactorErrorText(const QString &text) override { errorText = text; }
    // Hands back what setTwoFactorErrorText() stored last, so the validator reads its own text
    // again, as it would from a real page.
    QString twoFactorErrorText() override { return errorText; }
    void setupAndStartExceedTimer() override { ++exceedTimers; }
    void showVerificatoinCodeError(const QString &message) override { codeErrors << message; }
    void didValidateOTPCode(bool accepted) override { answers << accepted; }

    // True once a sign-in has produced an outcome of some kind: a failure, a success, the step
    // after the codes, one of the two code views, or accounts found for an e-mail address. Answers
    // to a typed code and the lock timer are left out, so tests of those wait on answers instead.
    bool ended() const { return !failures.isEmpty() || !successes.isEmpty() || postCode > 0 || codeViews > 0 || oneTimeViews > 0 || !found.isEmpty(); }

    QStringList failures;
    QList<QVariantMap> successes;
    QVariantMap kept;
    QStringList found;
    QString foundFor;
    int postCode = 0;
    int codeViews = 0;
    int oneTimeViews = 0;
    int exceedTimers = 0;
    QString title;
    QString subTitle;
    QString errorText;
    QStringList codeErrors;
    QList<bool> answers;
};

// Each test gets a fresh service with its own accounts, a validator and a recorder. A test changes
// the outcome by choosing the account, since every account is set up for one path through the
// sign-in. The validator keeps the address of the delegate member, so tests clear the recorder by
// assigning a new value to it and never need to register it again.
class LoginValidatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        // The account's settings decide its path: status "E" ends in the expired text and "C" in
        // the cancelled one, while twoFactor chooses between e-mail codes, the administrator's
        // refusal and one-time codes. The service must be up before any validateLogin() call that
        // passes the field checks.
        ASSERT_TRUE(env.startService(
            {{QStringLiteral("alice"), storageServiceAccount("pw1", {{QStringLiteral("email"), QStringLiteral("alice@example.test")}})},
             {QStringLiteral("bob"), storageServiceAccount("pw2", {{QStringLiteral("status"), QStringLiteral("E")}})},
             {QStringLiteral("carol"), storageServiceAccount("pw3", {{QStringLiteral("status"), QStringLiteral("C")}})},
             {QStringLiteral("dave"), storageServiceAccount("pw4", {{QStringLiteral("twoFactor"), QStringLiteral("email")},
                                                     {QStringLiteral("email"), QStringLiteral("d***@example.test")},
                                                     {QStringLiteral("otp"), QStringLiteral("424242")}})},
             {QStringLiteral("erin"), storageServiceAccount("pw5", {{QStringLiteral("twoFactor"), QStringLiteral("admin")}})},
             {QStringLiteral("frank"), storageServiceAccount("pw6", {{QStringLiteral("twoFactor"), QStringLiteral("onetime")}})},
             // On a private cloud, whose web server (the stand-in's port) keeps
             // the quota and encryption.
             {QStringLiteral("grace"), storageServiceAccount("pw7", {{QStringLiteral("privateCloud"), true},
                                                      {QStringLiteral("webServerIP"), QStringLiteral("127.0.0.1")},
                                                      {QStringLiteral("quotaBytes"), 7340032}})},
             // On a private cloud, with every detail from the account services.
             {QStringLiteral("heidi"), storageServiceAccount("pw8", {{QStringLiteral("userDetails"), QJsonObject{{QStringLiteral("datacenter"), QStringLiteral("PRIVATECLOUD")}}}})},
             // On a private cloud that does not answer.
             {QStringLiteral("ivan"), storageServiceAccount("pw9", {{QStringLiteral("privateCloud"), true},
                                                     {QStringLiteral("webServerIP"), QStringLiteral("127.0.0.1")},
                                                     {QStringLiteral("webServerPort"), QStringLiteral("1")}})},
             // On a private cloud whose web server's name would move the
             // request elsewhere.
             {QStringLiteral("judy"), storageServiceAccount("pw10", {{QStringLiteral("privateCloud"), true},
                                                      {QStringLiteral("webServerIP"), QStringLiteral("127.0.0.1/elsewhere?")}})}},
            &error))
            << qPrintable(error);
        validator.setDelegate(&delegate);
    }

    // Starts a sign-in and runs the event loop until the recorder holds an outcome. An outcome
    // left from an earlier sign-in would satisfy the wait at once, so a test that signs in
    // repeatedly must reset the delegate first. The result is read from the delegate, because a
    // fatal assertion is only allowed in a function returning void.
    void validate(const QString &user, const QString &password)
    {
        validator.validateLogin(user, password);
        ASSERT_TRUE(spinUntil([&] { return delegate.ended(); }, 20000)) << "no report for " << qPrintable(user);
    }

    // Declared first, so the service environment exists before the validator is built and is torn
    // down after it.
    AppTestEnvironment env;
    LoginValidator validator;
    RecordingDelegate delegate;
};

TEST_F(LoginValidatorTest, FieldChecksRefuseBeforeAnyRequest)
{
    // The first row has neither a name nor a password, and the expected text shows that the name
    // is checked first. The last two rows show that an "@" alone does not make an e-mail address:
    // a doubled one and a bare one are both refused.
    const struct
    {
        const char *user;
        const char *password;
        const char *start;
    } cases[] = {{"   ", "", "Enter your Kavora username/email address."},
                 {"alice", "", "Password cannot be empty"},
                 {"al@@ice", "pw1", "Please enter a valid username"},
                 {"@", "pw1", "Please enter a valid username"}};
    for (const auto &c : cases) {
        delegate.failures.clear();
        validator.validateLogin(QLatin1String(c.user), QLatin1String(c.password));
        // There is no waiting here: a field check must report before validateLogin() returns. Only
        // the start of the text is compared, since the message may go on after it.
        ASSERT_EQ(delegate.failures.size(), 1) << c.user;
        EXPECT_TRUE(delegate.failures.first().startsWith(QLatin1String(c.start))) << qPrintable(delegate.failures.first());
    }
    // Checked after all four rows, so a request sent by any one of them would be found.
    EXPECT_TRUE(env.serviceRequests().isEmpty());
}

TEST_F(LoginValidatorTest, ActiveAccountWithoutCodesSignsInWithItsDetails)
{
    validate(QStringLiteral("alice"), QStringLiteral("pw1"));
    EXPECT_TRUE(delegate.failures.isEmpty()) << qPrintable(delegate.failures.join(QLatin1Char('|')));
    EXPECT_EQ(delegate.postCode, 1);
    EXPECT_EQ(delegate.kept.value(QStringLiteral("acctype")).toString(), QStringLiteral("TRSYNC"));
    EXPECT_EQ(delegate.kept.value(QStringLiteral("Username")).toString(), QStringLiteral("alice"));
    EXPECT_EQ(delegate.kept.value(QStringLiteral("stovasrvr")).toString(), QStringLiteral("storage.kavora.test"));
    // The code request carried the name and password only as AES fields.
    const QList<QJsonObject> requests = env.serviceRequests();
    // A sign-in without codes still takes two requests in this order: the account details, then
    // the request for a code. It is the second answer that tells the validator no code is needed,
    // and the sign-in goes on to loginPostCodeVerification().
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests.at(0).value(QStringLiteral("path")).toString(), QStringLiteral("/cgi-bin/v1/user-details.cgi"));
    EXPECT_EQ(requests.at(1).value(QStringLiteral("path")).toString(), QStringLiteral("/kavora/twofa/v1/sendOTP"));
    const QJsonObject form = requests.at(1).value(QStringLiteral("form")).toObject();
    // The service's log shows the field as it was sent, so a name that travelled in the clear
    // would read "alice" here.
    EXPECT_NE(form.value(QStringLiteral("username")).toString(), QStringLiteral("alice"));
    EXPECT_EQ(form.value(QStringLiteral("first")).toString(), QStringLiteral("true"));
    for (const QJsonObject &request : requests)
        EXPECT_TRUE(request.value(QStringLiteral("query")).toObject().isEmpty()) << "nothing travels in a URL query";
    // The user info file keeps the password scrambled, readable by alice only.
    const QString info = env.home() + QStringLiteral("/.local/share/kavora/alice/UserInfo.plist");
    EXPECT_EQ(fileMode(info), 0600);
    QFile file(info);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Searches the raw bytes of the file, so the password would be found under whatever key it was
    // written.
    EXPECT_FALSE(file.readAll().contains("pw1"));
    file.close();

    // A backup that found the account cancelled records it for the next
    // sign-in without the service; the file stays hers alone.
    ASSERT_TRUE(LoginValidator::updateUserInfoWthAccountStatus(QStringLiteral("alice"), QStringLiteral("C")));
    // The update changes one key of the file that the sign-in wrote. The next checks make sure
    // that it did not replace the whole file and did not loosen its mode from 0600.
    EXPECT_EQ(PropertyList::readFile(info).toMap().value(QStringLiteral("accstat")).toString(), QStringLiteral("C"));
    EXPECT_FALSE(PropertyList::readFile(info).toMap().value(QStringLiteral("Password")).toString().isEmpty()) << "the rest is kept";
    EXPECT_EQ(fileMode(info), 0600);
    // For a user who never signed in there is no file to update. The call must say so and must not
    // create one, since a file holding only a status would look like a stored account.
    EXPECT_FALSE(LoginValidator::updateUserInfoWthAccountStatus(QStringLiteral("nobody-here"), QStringLiteral("C")));
    EXPECT_FALSE(QFile::exists(env.home() + QStringLiteral("/.local/share/kavora/nobody-here/UserInfo.plist"))) << "no details made up";
}

// The proxy of the settings file carries every request of the sign-in, and
// its credentials answer its challenge; TLS still ends at the service.
TEST_F(LoginValidatorTest, SignInGoesThroughTheConfiguredProxy)
{
    TunnelProxy proxy;
    ASSERT_TRUE(proxy.listen());
    // This bob is a user of the proxy and has nothing to do with the service's account of the same
    // name; the sign-in below is alice's.
    proxy.requireCredentials(QStringLiteral("bob"), QStringLiteral("s3cret"));
    // The proxy password is stored in its encrypted form, which the proxy settings must decrypt
    // before answering the challenge. The port is kept as text.
    const QVariantMap settings{{QStringLiteral("ProxyEnable"), 1},
                               {QStringLiteral("ProxyAuthEnable"), 1},
                               {QStringLiteral("ProxyAddress"), QStringLiteral("127.0.0.1")},
                               {QStringLiteral("ProxyPort"), QString::number(proxy.port())},
                               {QStringLiteral("ProxyUserName"), QStringLiteral("bob")},
                               {QStringLiteral("ProxyPassword"), KVStringExtensions::encryptedString(QStringLiteral("s3cret"))}};
    // Written before the sign-in starts, so that its first request already finds the proxy.
    ASSERT_TRUE(PropertyList::writeFile(ProxyController::defaultSettingsPath(), settings));

    validate(QStringLiteral("alice"), QStringLiteral("pw1"));
    EXPECT_TRUE(delegate.failures.isEmpty()) << qPrintable(delegate.failures.join(QLatin1Char('|')));
    EXPECT_EQ(delegate.postCode, 1);
    EXPECT_EQ(env.serviceRequests().size(), 2);
    // Only a lower bound is given, as two requests to one host may share a connection and so a
    // tunnel. The two requests counted at the service show that both arrived.
    EXPECT_GE(proxy.tunnels, 1) << "the proxy opens a tunnel only with the credentials";
    const QByteArray target = "CONNECT 127.0.0.1:" + QByteArray::number(env.servicePort()) + " HTTP/1.1";
    // A request sent to the proxy in any form other than CONNECT would expose its path and fields
    // there, so each recorded request has to begin with the tunnel line for the service's own
    // port.
    for (const QByteArray &request : proxy.requests)
        EXPECT_TRUE(request.startsWith(target)) << request.constData();
}

TEST_F(LoginValidatorTest, FailuresEndInThePagesTexts)
{
    const struct
    {
        const char *user;
        const char *password;
        QString expected;
    } cases[] = {{"alice", "wrong", QStringLiteral("Invalid username or password")},
                 {"bob", "pw2", LoginValidator::kExpiredMessage},
                 {"carol", "pw3", LoginValidator::kCancelledMessage},
                 {"erin", "pw5", LoginValidator::kAdminTwoFactorMessage}};
    for (const auto &c : cases) {
        // Without the reset, validate() would return at once on the previous row's failure, and
        // the texts would pile up in one list.
        delegate = RecordingDelegate();
        validate(QLatin1String(c.user), QLatin1String(c.password));
        // Compared as a whole list, so each row must end in exactly one text. The checks after it
        // make sure that a refused account does not also continue as signed in.
        ASSERT_EQ(delegate.failures, QStringList{c.expected}) << c.user;
        EXPECT_TRUE(delegate.successes.isEmpty());
        EXPECT_EQ(delegate.postCode, 0);
    }
}

// A private cloud's account gets the details its cloud keeps, once, from
// the cloud's own web server; details already complete need no request; a
// cloud that gives nothing (or a server that is no host) ends the sign-in.
TEST_F(LoginValidatorTest, PrivateCloudAccountsCarryTheCloudsDetailsAndTheFlag)
{
    const QString cloudPath = QStringLiteral("/sc/cgi-bin/get_kvstova_user_details_client.pl");
    // The flag is the expected isPrivateCloudLocalIP value; -1 marks rows that end in a failure,
    // where it is never compared. A null quota skips the checks of the cloud's details. Grace's
    // 7340032 is the quotaBytes of her account in SetUp(), fetched from the cloud, while heidi's
    // "0" comes without any request to it.
    const struct
    {
        const char *user;
        const char *password;
        QString failure;
        int flag;
        int cloudRequests;
        const char *quota;
    } cases[] = {
        {"alice", "pw1", QString(), 0, 0, nullptr},
        {"grace", "pw7", QString(), 1, 1, "7340032"},
        {"heidi", "pw8", QString(), 0, 0, "0"},
        {"ivan", "pw9", LoginValidator::kConnectionFailureMessage, -1, 0, nullptr},
        {"judy", "pw10", LoginValidator::kConnectionFailureMessage, -1, 0, nullptr},
    };
    for (const auto &c : cases) {
        delegate = RecordingDelegate();
        // The service's log grows over all rows, so the count taken here lets mid() pick out the
        // requests of this row alone.
        const qsizetype before = env.serviceRequests().size();
        validate(QLatin1String(c.user), QLatin1String(c.password));
        const QList<QJsonObject> requests = env.serviceRequests().mid(before);
        const auto cloud = std::count_if(requests.cbegin(), requests.cend(), [&](const QJsonObject &request) {
            return request.value(QStringLiteral("path")).toString() == cloudPath;
        });
        // Zero is expected for ivan because nothing answers at port 1, and for judy because her
        // server name contains a path and a query and must be refused before it becomes a request.
        EXPECT_EQ(cloud, c.cloudRequests) << c.user;
        if (!c.failure.isEmpty()) {
            EXPECT_EQ(delegate.failures, QStringList{c.failure}) << c.user;
            // The name and password were right, yet no details may be handed over when the cloud's
            // part is missing; otherwise the page would hold an account without its quota and
            // encryption.
            EXPECT_TRUE(delegate.kept.isEmpty()) << c.user;
            continue;
        }
        ASSERT_TRUE(delegate.failures.isEmpty()) << c.user << ": " << qPrintable(delegate.failures.join(QLatin1Char('|')));
        // Checked apart from the value, because toInt() gives 0 for a missing key and the rows
        // that expect 0 would pass without it.
        ASSERT_TRUE(delegate.kept.contains(QStringLiteral("isPrivateCloudLocalIP"))) << c.user;
        EXPECT_EQ(delegate.kept.value(QStringLiteral("isPrivateCloudLocalIP")).toInt(), c.flag) << c.user;
        if (c.quota) {
            EXPECT_EQ(delegate.kept.value(QStringLiteral("quota")).toString(), QLatin1String(c.quota)) << c.user;
            EXPECT_EQ(delegate.kept.value(QStringLiteral("enctype")).toString(), QStringLiteral("DEFAULT")) << c.user;
            EXPECT_EQ(delegate.kept.value(QStringLiteral("cnfgstat")).toString(), QStringLiteral("SET")) << c.user;
        }
        if (c.cloudRequests > 0) {
            const QJsonObject request = *std::find_if(requests.cbegin(), requests.cend(), [&](const QJsonObject &r) {
                return r.value(QStringLiteral("path")).toString() == cloudPath;
            });
            EXPECT_EQ(request.value(QStringLiteral("form")).toObject().value(QStringLiteral("username")).toString(), QLatin1String(c.user));
            // The service logs a password only as whether it matches the account's, so this proves
            // the right one was sent without the log holding it.
            EXPECT_EQ(request.value(QStringLiteral("form")).toObject().value(QStringLiteral("password")).toString(), QStringLiteral("<matches>"));
            EXPECT_EQ(delegate.kept.value(QStringLiteral("datacenter")).toString(), QStringLiteral("PRIVATECLOUD"));
            // The port in the details is the one the cloud was reached at. Here the test service
            // plays both parts, so it is the service's own port.
            EXPECT_EQ(delegate.kept.value(QStringLiteral("stovawebsrvrport")).toString(), QString::number(env.servicePort()));
        }
    }
}

TEST_F(LoginValidatorTest, EmailAddressIsLookedUpFirst)
{
    validate(QStringLiteral("alice@example.test"), QStringLiteral("pw1"));
    // The look-up ends this call: the address is turned into the list of account names for the
    // page, and no sign-in follows by itself. The found names are what lets validate() return.
    EXPECT_EQ(delegate.found, QStringList{QStringLiteral("alice")});
    EXPECT_EQ(delegate.foundFor, QStringLiteral("alice@example.test"));
    EXPECT_TRUE(validator.isMapped());

    delegate = RecordingDelegate();
    // The first look-up left the validator marked as mapped. The mark is cleared along with the
    // recorder so that the second address starts from the same state as the first.
    validator.setIsMapped(false);
    validate(QStringLiteral("nobody@example.test"), QStringLiteral("pw1"));
    EXPECT_EQ(delegate.failures, QStringList{QStringLiteral(
                                     "Unable to connect to server. Ensure that you have an account associated with this email address.")});
}

TEST_F(LoginValidatorTest, TwoStepCodesAreAskedForAndChecked)
{
    validate(QStringLiteral("dave"), QStringLiteral("pw4"));
    ASSERT_EQ(delegate.codeViews, 1);
    // The type follows the account's twoFactor setting: 1 for codes by e-mail here, and 3 for the
    // one-time codes of the last account tested.
    EXPECT_EQ(validator.twoStepVerificationType(), 1);
    EXPECT_EQ(delegate.title, QStringLiteral("Enter the verification code sent to your registered email address"));
    EXPECT_EQ(delegate.subTitle, QStringLiteral("d***@example.test"));

    validator.validateOTPCode(QStringLiteral("111111"));
    // The code view already made ended() true, so the wait counts answers. Each code adds one, and
    // waiting for the exact number keeps the second check from reading the first answer.
    ASSERT_TRUE(spinUntil([&] { return delegate.answers.size() == 1; }, 20000));
    EXPECT_FALSE(delegate.answers.last());
    EXPECT_EQ(delegate.errorText, QStringLiteral("Invalid verification code"));
    // One wrong code gives an error text but does not start the lock; the next test shows that it
    // takes three.
    EXPECT_EQ(delegate.exceedTimers, 0);

    validator.validateOTPCode(QStringLiteral("424242"));
    ASSERT_TRUE(spinUntil([&] { return delegate.answers.size() == 2; }, 20000));
    EXPECT_TRUE(delegate.answers.last());
    // The form names the kind of code: e-mail codes are "twofatype=1".
    EXPECT_EQ(env.serviceRequests().last().value(QStringLiteral("form")).toObject().value(QStringLiteral("twofatype")).toString(),
              QStringLiteral("1"));
}

TEST_F(LoginValidatorTest, TooManyWrongCodesStartTheLock)
{
    validate(QStringLiteral("dave"), QStringLiteral("pw4"));
    for (int attempt = 1; attempt <= 3; ++attempt) {
        validator.validateOTPCode(QStringLiteral("000000"));
        // Each code waits for its answer before the next is sent, so the attempts are counted one
        // after another.
        ASSERT_TRUE(spinUntil([&] { return delegate.answers.size() == attempt; }, 20000));
    }
    // The timer starts once, after the third wrong code, and the error text must then name the
    // waiting time and no longer just call the code invalid.
    EXPECT_EQ(delegate.exceedTimers, 1);
    EXPECT_TRUE(delegate.errorText.contains(QLatin1String("exceeded the number of attempts. Retry after 5 minutes")));
}

TEST_F(LoginValidatorTest, OneTimeCodeAccountsGetTheirView)
{
    validate(QStringLiteral("frank"), QStringLiteral("pw6"));
    EXPECT_EQ(validator.twoStepVerificationType(), 3);
    // Once from the code request and once from the decision.
    EXPECT_EQ(delegate.oneTimeViews, 2);
}

TEST_F(LoginValidatorTest, UntrustedServiceIsRefused)
{
    // The service is still running at this address, so the failure must come from the secure
    // connection and not from a port where nobody listens.
    env.writeSettings({{QStringLiteral("AccountServiceURL"), QStringLiteral("https://127.0.0.1:%1").arg(env.servicePort())},
                       {QStringLiteral("TrustedCertificateFile"), QString()}});
    validate(QStringLiteral("alice"), QStringLiteral("pw1"));
    ASSERT_EQ(delegate.failures.size(), 1);
    // The text is compared up to the opening bracket, since the reason inside it comes from the
    // TLS layer.
    EXPECT_TRUE(delegate.failures.first().startsWith(
        QStringLiteral("Kavora cannot reach its account service: the secure connection to 127.0.0.1:%1 failed (").arg(env.servicePort())))
        << delegate.failures.first().toStdString();
    // The handshake fails before any HTTP is sent, so the name and password never leave the
    // program.
    EXPECT_TRUE(env.serviceRequests().isEmpty());
}

TEST(KVSecurityTest, FieldsRoundTripAndBreakLines)
{
    const QByteArray key = "q7$Rm2!xT9@wK4#p";
    // The random block is used twice: as the first 16 bytes of the text and, in Base64, as the IV.
    const QByteArray prefix = KVSecurity::randomDataOfLength(16);
    ASSERT_EQ(prefix.size(), 16);
    const QByteArray plain = prefix + QByteArray(40, 'n');
    const QByteArray cipher = KVSecurity::AES128Operation(KVSecurity::Encrypt, plain, key, prefix.toBase64());
    // The text is 16 + 40 = 56 bytes, and padding fills it up to the next multiple of the 16-byte
    // block, 64.
    EXPECT_EQ(cipher.size(), 64);
    // Any IV recovers everything after the random first block.
    const QByteArray back = KVSecurity::AES128Operation(KVSecurity::Decrypt, cipher, key, QByteArray(16, 'x'));
    EXPECT_EQ(back.mid(16), plain.mid(16));
    const QString lines = KVSecurity::base64Lines(cipher);
    // The 64 cipher bytes become 88 Base64 characters, so a break has to follow the first 64 of
    // them.
    EXPECT_EQ(lines.indexOf(QLatin1String("\r\n")), 64);
    // Fifteen bytes are not a whole AES block, so there is nothing to decrypt and the result is
    // empty.
    EXPECT_TRUE(KVSecurity::AES128Operation(KVSecurity::Decrypt, QByteArray(15, 'z'), key, QByteArray()).isEmpty());
}

} // namespace

// A service that cannot be reached is said so, with why, for a user name
// and for an e-mail address: the name and the password were not checked,
// and the text does not blame them.
TEST_F(LoginValidatorTest, AServiceThatCannotBeReachedIsSaidSoNotBlamedOnTheNameOrPassword)
{
    const quint16 closed = closedLoopbackPort();
    ASSERT_NE(closed, 0);
    env.writeSettings({{QStringLiteral("AccountServiceURL"), QStringLiteral("https://127.0.0.1:%1").arg(closed)}});
    // The two forms take different first steps, the account details for a name and the look-up for
    // an address, and both must end in the same text.
    for (const char *user : {"alice", "alice@example.test"}) {
        SCOPED_TRACE(user);
        // Clearing the failures is enough between the two, because no other outcome can be reached
        // without the service.
        delegate.failures.clear();
        validate(QLatin1String(user), QStringLiteral("pw1"));
        ASSERT_EQ(delegate.failures.size(), 1);
        EXPECT_EQ(delegate.failures.first(),
                  ServiceUnreachable::signInMessage(QStringLiteral("127.0.0.1:%1 refused the connection").arg(closed)));
        EXPECT_FALSE(delegate.failures.first().contains(QLatin1String("incorrect")));
        EXPECT_TRUE(delegate.successes.isEmpty());
    }
}
