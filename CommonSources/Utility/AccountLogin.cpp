/*
 * Fills the account-kind fields from a login details map and leaves the other fields as they were;
 * a missing key gives false or a null text.
 */
#include "CommonSources/Utility/AccountLogin.h"

void AccountLogin::readAccountKind(const QVariantMap &loginDetails)
{
    const auto text = [&](const char *key) { return loginDetails.value(QLatin1String(key)).toString(); };
    setIsStovaUser(loginDetails.value(QStringLiteral("isStova")).toBool());
    setIsDefaultKeyAccount(text("EncType") == QLatin1String("DEFAULT"));
    setStovaServerIP(text("serverName"));
    // The presence of the key is enough, even with an empty value.
    setIsSubAccount(loginDetails.contains(QStringLiteral("ParentAccount"))
                    || (text("Plan") == QLatin1String("Unpaid") && !text("planspecial").isEmpty()));
}
