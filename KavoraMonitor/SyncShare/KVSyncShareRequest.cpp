#include "KavoraMonitor/SyncShare/KVSyncShareRequest.h"

#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>
#include <QFileInfo>
#include <QVariantList>

QString KVSyncShareRequest::filePath(Kind kind, const QString &home)
{
    return TRLocalizedPath(kind == Share ? QStringLiteral("SyncShareDetails") : QStringLiteral("SyncOpenWebsiteDetails"), {home});
}

bool KVSyncShareRequest::write(const QString &home, QString *error) const
{
    QVariantList elements{account, password, path};
    if (kind == Share)
        elements.append(isFolder);
    const QString file = filePath(kind, home);
    if (!QDir().mkpath(QFileInfo(file).path())) {
        *error = QStringLiteral("Cannot create the folder of %1").arg(file);
        return false;
    }
    return PropertyList::writeFile(file, elements, error);
}

bool KVSyncShareRequest::read(Kind kind, const QString &home, KVSyncShareRequest *request, QString *error)
{
    const QVariant value = PropertyList::readFile(filePath(kind, home), error);
    if (!value.isValid())
        return false;
    const QVariantList elements = value.toList();
    const qsizetype expected = kind == Share ? 4 : 3;
    bool texts = value.typeId() == QMetaType::QVariantList && elements.size() == expected;
    for (qsizetype i = 0; texts && i < 3; ++i)
        texts = elements.at(i).typeId() == QMetaType::QString && !elements.at(i).toString().isEmpty();
    if (!texts || (kind == Share && elements.at(3).typeId() != QMetaType::Bool)) {
        *error = QStringLiteral("The request is not a list of %1 values").arg(expected);
        return false;
    }
    *request = {kind, elements.at(0).toString(), elements.at(1).toString(), elements.at(2).toString(),
                kind == Share && elements.at(3).toBool()};
    return true;
}

bool KVSyncShareRequest::forLocalItem(Kind kind, const QString &home, const QString &localPath, KVSyncShareRequest *request,
                                      QString *error)
{
    const QVariantMap login = PropertyList::readFile(TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {home})).toMap();
    const QString account = login.value(QStringLiteral("KavoraUsername")).toString();
    const bool stova = login.value(QStringLiteral("isStova")).toBool();
    const QString password =
        KVStringExtensions::decryptedString(login.value(stova ? QStringLiteral("Password") : QStringLiteral("KavoraPassword")).toString());
    if (account.isEmpty() || password.isEmpty()) {
        *error = QStringLiteral("No account is signed in on this computer.");
        return false;
    }
    const QString folder = QFileInfo(PropertyList::readFile(TRLocalizedPath(QStringLiteral("SyncFolderReferenceInfoPath"), {home}))
                                         .toMap()
                                         .value(account)
                                         .toString())
                               .canonicalFilePath();
    if (folder.isEmpty()) {
        *error = QStringLiteral("Devar Ereze is not set up for %1.").arg(account);
        return false;
    }
    // Links are resolved first, so that a link inside the folder to an item
    // outside it is not taken for an item of the account.
    const QFileInfo item(localPath);
    const QString canonical = item.canonicalFilePath();
    if (canonical.isEmpty() || (canonical != folder && !canonical.startsWith(folder + QLatin1Char('/')))) {
        *error = QStringLiteral("%1 is not inside the Devar Ereze folder %2.").arg(localPath, folder);
        return false;
    }
    const bool isFolder = QFileInfo(canonical).isDir();
    // The web site opens folders: a file opens the folder that holds it.
    const QString shown = kind == OpenOnWeb && !isFolder ? QFileInfo(canonical).path() : canonical;
    const QString relative = shown.mid(folder.size());
    *request = {kind, account, password, relative.isEmpty() ? QStringLiteral("/") : relative, isFolder};
    return true;
}
