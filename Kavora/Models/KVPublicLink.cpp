#include "Kavora/Models/KVPublicLink.h"

#include "CommonSources/AppModels/LoginValidator.h"
#include "CommonSources/Utility/TRLocalizedString.h"

namespace kavora::app {

QUrl KVPublicLink::linkOf(const QVariantMap &answer)
{
    if (answer.value(QStringLiteral("message")).toString().compare(QLatin1String("SUCCESS"), Qt::CaseInsensitive) != 0)
        return {};
    const QUrl link(answer.value(QStringLiteral("public_link")).toString(), QUrl::StrictMode);
    return link.isValid() && link.scheme() == QLatin1String("https") && !link.host().isEmpty() ? link : QUrl();
}

void KVPublicLink::requestLink(const QVariantMap &userDetails, const QString &itemPath, bool isFile)
{
    if (mClient)
        mClient->deleteLater();
    const auto [user, password] = LoginValidator::accountLogin(userDetails);
    if (user.isEmpty() || password.isEmpty()) {
        emit linkRefused(itemPath, TRLocalizedString(QStringLiteral("No account is signed in.")));
        return;
    }
    auto *client = new ScriptController(this);
    mClient = client;
    const quint64 request = ++mRequest;
    client->getPublicLink(user, password, QLatin1Char('/') + itemPath, isFile ? QStringLiteral("file") : QStringLiteral("folder"),
                          [this, client, request, itemPath](const QVariantMap &answer) {
                              client->deleteLater();
                              if (request != mRequest)
                                  return;
                              mClient = nullptr;
                              const QUrl link = linkOf(answer);
                              if (link.isValid()) {
                                  emit linkReady(itemPath, link);
                                  return;
                              }
                              const QString desc = answer.value(QStringLiteral("desc")).toString();
                              emit linkRefused(itemPath, desc.isEmpty() ? TRLocalizedString(QStringLiteral("The service gave no link."))
                                                                        : desc);
                          });
}

} // namespace kavora::app
