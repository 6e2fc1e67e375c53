#include "SyncServerDetails.h"

#include "PropertyList.h"

#include <QDir>
#include <QFileInfo>

namespace SyncServerDetails {

bool usable(const QVariantMap &reply)
{
    return reply.value(QStringLiteral("message")).toString().compare(QLatin1String("SUCCESS"), Qt::CaseInsensitive) == 0
        && !reply.value(QStringLiteral("stovasrvr")).toString().trimmed().isEmpty();
}

bool store(const QVariantMap &reply, const QString &syncDetailsFile, const QString &loginDetailsFile)
{
    if (!usable(reply))
        return false;
    QString error;
    QVariantMap details = PropertyList::readFile(syncDetailsFile, &error).toMap();
    if (!error.isEmpty())
        return false;
    const QString server = reply.value(QStringLiteral("stovasrvr")).toString().trimmed();
    details.insert(QStringLiteral("IP"), reply.value(QStringLiteral("stovasrvrip")).toString());
    details.insert(QStringLiteral("UserAtServer"),
                   QStringLiteral("%1@%2::travine").arg(details.value(QStringLiteral("KavoraSync username")).toString(), server));
    details.insert(QStringLiteral("stovaserver"), server);
    details.insert(QStringLiteral("stovawebserver"), reply.value(QStringLiteral("stovawebsrvr")).toString());
    if (!PropertyList::writeFile(syncDetailsFile, details))
        return false;
    QDir().mkpath(QFileInfo(loginDetailsFile).path());
    return PropertyList::writeFile(loginDetailsFile, details);
}

} // namespace SyncServerDetails
