// The account errors of a transfer's error text: which message the run ends
// with and what the application is asked for.
#include "KavoraDaemon/Foundations/KVAccountErrors.h"

#include <gtest/gtest.h>

namespace {

struct Case
{
    const char *text;
    bool continuous;
    const char *message;
    bool passwordMismatch;
    bool encryptionFailed;
    bool deviceError;
};

TEST(AccountErrors, TheMessageFollowsTheAccountErrorsTheTextNames)
{
    const Case cases[] = {
        {"rsync: connection unexpectedly closed", false, "", false, false, false},
        {"@ERROR: account has been cancelled\nrsync error: error starting client-server protocol", false,
         "Unable to connect to the server.\nReason: Account 'acc' has been canceled.", false, false, false},
        {"@ERROR: account has been expired", false, "Unable to connect to the server.\nReason: Account 'acc' has been expired.",
         false, false, false},
        {"@ERROR: account has been blocked", false,
         "The scheduled backup has failed. Reason: Your account has been blocked. Contact your Administrator.", false, false, false},
        {"@ERROR: account has been blocked", true,
         "The Continuous Backup has failed. Reason: Your account has been blocked. Contact your Administrator.", false, false, false},
        {"@ERROR: password mismatch", false, "Unable to login to account 'acc'.\nReason: Password mismatch.", true, false, false},
        // The state rows: the first one listed wins.
        {"@ERROR: password mismatch @ERROR: account has been cancelled", false,
         "Unable to connect to the server.\nReason: Account 'acc' has been canceled.", true, false, false},
        // The key's failure replaces a password mismatch, which still counts.
        {"@ERROR: password mismatch\n@ERROR: encryption verification failed", false,
         "Unable to perform backup operation.\nReason: encryption verification failed", true, true, false},
        {"Invalid device id", false,
         "Unable to perform backup operation.Please Re-Login.\nReason: Failed to get the device information", false, false, true},
        {"@ERROR: failed to get the device information", false,
         "Unable to perform backup operation.Please Re-Login.\nReason: Failed to get the device information", false, false, true},
        // The last row named wins the message, the device error stays.
        {"Invalid device id; device is deleted/removed.", false,
         "Unable to perform backup operation.Please Re-Login.\nReason: Device is deleted/removed.", false, false, true},
        {"device is deleted/removed.", false, "Unable to perform backup operation.Please Re-Login.\nReason: Device is deleted/removed.",
         false, false, false},
        // The texts are matched as written.
        {"@ERROR: Account Has Been Cancelled", false, "", false, false, false},
        // A file's own line names the file, whatever its name holds.
        {"rsync: link_stat \"/home/alice/Data/password mismatch\" failed: No such file or directory (2)", false, "", false,
         false, false},
        {"rsync: send_files failed to open \"/home/alice/encryption verification failed.txt\": Permission denied (13)\n"
         "@ERROR: account has been expired",
         false, "Unable to connect to the server.\nReason: Account 'acc' has been expired.", false, false, false},
    };
    for (const Case &c : cases) {
        const KVAccountErrors::Finding finding =
            KVAccountErrors::handleCancelAccount(QString::fromUtf8(c.text), QStringLiteral("acc"), c.continuous);
        EXPECT_EQ(finding.message, QString::fromUtf8(c.message)) << c.text;
        EXPECT_EQ(finding.found(), *c.message != '\0') << c.text;
        EXPECT_EQ(finding.passwordMismatch, c.passwordMismatch) << c.text;
        EXPECT_EQ(finding.encryptionFailed, c.encryptionFailed) << c.text;
        EXPECT_EQ(finding.deviceError, c.deviceError) << c.text;
    }
}

TEST(AccountErrors, TheApplicationIsAskedForANewKeyOrSignIn)
{
    const auto types = [](const char *text) {
        QStringList found;
        for (const QVariantMap &message :
             KVAccountErrors::messagesToApplication(KVAccountErrors::handleCancelAccount(QString::fromUtf8(text), QStringLiteral("acc"), false)))
            found << message.value(QStringLiteral("type")).toString();
        return found;
    };
    EXPECT_EQ(types("@ERROR: account has been cancelled"), QStringList());
    EXPECT_EQ(types("encryption verification failed"), QStringList{QStringLiteral("IncorrectEncryptionKey")});
    EXPECT_EQ(types("Invalid device id"), QStringList{QStringLiteral("InvalidDeviceId")});
    EXPECT_EQ(types("Invalid device id encryption verification failed"),
              (QStringList{QStringLiteral("IncorrectEncryptionKey"), QStringLiteral("InvalidDeviceId")}));
}

} // namespace
