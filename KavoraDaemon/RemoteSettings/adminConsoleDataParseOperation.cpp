#include "KavoraDaemon/RemoteSettings/adminConsoleDataParseOperation.h"

#include <QXmlStreamReader>

namespace {

// The key of a child element of a user; empty for an element not kept.
QString elementKey(const QString &name, const QXmlStreamAttributes &attributes)
{
    static const QStringList kPerBackupSet{QStringLiteral("nxttrftime"), QStringLiteral("email"), QStringLiteral("mailnoti"),
                                           QStringLiteral("freq")};
    if (kPerBackupSet.contains(name))
        return name + QLatin1Char('_') + attributes.value(QStringLiteral("bksetname")).toString();
    if ((name == QLatin1String("DefaultBackupSet") || name == QLatin1String("LocalBackupSet"))
        && attributes.value(QStringLiteral("type")) == QLatin1String("bkpset"))
        return {};
    return name;
}

} // namespace

adminConsoleDataParseOperation::adminConsoleDataParseOperation(const QByteArray &xmlData)
{
    QStringList users;
    QXmlStreamReader reader(xmlData);
    // The user being read: its id (a user without one is skipped whole).
    std::optional<QString> user;
    QVariantMap userData;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            const QString name = reader.name().toString();
            if (name == QLatin1String("Admin"))
                break;
            if (name == QLatin1String("User")) {
                const QXmlStreamAttributes attributes = reader.attributes();
                user = attributes.hasAttribute(QStringLiteral("id")) ? std::optional(attributes.value(QStringLiteral("id")).toString())
                                                                     : std::optional<QString>(QString());
                userData.clear();
                break;
            }
            // An element outside any user belongs to nobody.
            if (!user)
                break;
            const QString key = elementKey(name, reader.attributes());
            if (key.isEmpty())
                break;
            QVariantMap attributes;
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                attributes.insert(attribute.name().toString(), attribute.value().toString());
            userData.insert(key, attributes);
            break;
        }
        case QXmlStreamReader::EndElement:
            if (reader.name() == QLatin1String("User") && user) {
                if (!user->isEmpty()) {
                    mParsedDict.insert(*user, userData);
                    users.append(*user);
                }
                user.reset();
                userData.clear();
            }
            break;
        default:
            break;
        }
    }
    if (!reader.hasError())
        mParsedData = users;
}
