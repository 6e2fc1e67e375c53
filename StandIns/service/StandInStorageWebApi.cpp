/*
 * Serves folder listings, snapshots, quota figures and uploads for accounts under the storage
 * root. Every handler starts with storageAccount, which reloads the configuration and checks the
 * credentials. A listing then opens the account's catalog, narrows it to a device's root if one is
 * named, picks the entries, for a snapshot the copies of a given moment, and reduces them to the
 * folder's children. Uploads bypass the catalog and are written as plain files in the account's
 * folder. The storage roots themselves still come from mConfig, not from the reloaded
 * configuration.
 */
#include "StandIns/service/StandInStorageWebApi.h"

#include "StandIns/common/StandInCatalog.h"
#include "StandIns/common/StandInFolderChildren.h"
#include "StandIns/common/StandInPaths.h"

#include <algorithm>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

namespace {

StandInReply error(const QString &desc)
{
    return jsonReply({{QStringLiteral("message"), QStringLiteral("ERROR")}, {QStringLiteral("desc"), desc}});
}

// The server keeps its times in US Pacific time.
QString pacificTime(int64_t seconds)
{
    // Second 0 gives "1969/12/31 16:00:00".
    return QDateTime::fromSecsSinceEpoch(seconds, QTimeZone("America/Los_Angeles")).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

// The entries as they stood at the end: of each item the newest copy stored
// by then, none when it was stored later.
std::vector<StandInEntry> asTheyStood(StandInCatalog &catalog, const std::vector<StandInEntry> &entries, int64_t end)
{
    std::vector<StandInEntry> chosen;
    for (const StandInEntry &entry : entries) {
        // The current entry is appended last and the search runs backwards, so this relies on
        // versions giving the older copies oldest first. With copies stored at 100 and 200, a
        // current one at 300 and an end of 250, the copy of 200 is chosen; an end of 50 leaves the
        // item out.
        std::vector<StandInEntry> copies = catalog.versions(entry.path, false);
        copies.push_back(entry);
        for (auto it = copies.crbegin(); it != copies.crend(); ++it) {
            if (it->storedAt <= end) {
                chosen.push_back(*it);
                break;
            }
        }
    }
    return chosen;
}

} // namespace

std::optional<StandInReply> StandInStorageWebApi::reply(const QString &path, const QMap<QString, QString> &fields) const
{
    // Without json=yes the request is not taken here and falls through to nullopt; the snapshot
    // path has no such condition.
    if (path == QLatin1String("/sc/stova/browseFolder") && fields.value(QStringLiteral("json")) == QLatin1String("yes"))
        return listing(fields, false);
    if (path == QLatin1String("/sc/stova/snapshot"))
        return listing(fields, true);
    if (path == QLatin1String("/stova/getAccountQuota"))
        return quota(fields);
    return std::nullopt;
}

StandInReply StandInStorageWebApi::relayUpload(const QMap<QString, QString> &headers, const QByteArray &body) const
{
    QString refusal;
    // The header values are repacked as form fields so that uploads pass the same credential check
    // as the other requests.
    const std::optional<StandInAccount> account =
        storageAccount({{QStringLiteral("uid"), headers.value(QStringLiteral("uid"))},
                        {QStringLiteral("pwd"), headers.value(QStringLiteral("pwd"))}},
                       &refusal);
    if (!account)
        return jsonReply({{QStringLiteral("message"), QStringLiteral("ERROR")}, {QStringLiteral("desc"), refusal}});
    const QString parent = QUrl::fromPercentEncoding(headers.value(QStringLiteral("p")).toUtf8());
    const QString name = QUrl::fromPercentEncoding(headers.value(QStringLiteral("file_name")).toUtf8());
    // Compared as text: for 12 bytes only "12" agrees, and a missing header never does.
    const bool sizeAgrees = headers.value(QStringLiteral("file_size")) == QString::number(body.size());
    const std::string relative = StandInPaths::join({"", parent.toStdString(), name.toStdString()});
    const QString root = QString::fromStdString(mConfig.storageRoot(account->server));
    // The name must be a single component, or it could place the file outside the folder given by
    // "p". A server without a storage root gets the same refusal.
    if (root.isEmpty() || name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..")
        || name == QLatin1String("."))
        return jsonReply({{QStringLiteral("message"), QStringLiteral("ERROR")}, {QStringLiteral("desc"), QStringLiteral("Invalid file name")}});
    // Refused before anything is written, so an incomplete upload leaves no file and does not
    // touch an earlier one.
    if (!sizeAgrees)
        return jsonReply({{QStringLiteral("message"), QStringLiteral("ERROR")},
                          {QStringLiteral("desc"), QStringLiteral("partial upload")},
                          {QStringLiteral("filename"), name}});
    // The account folder is in lower case, as in accountFolder. Account "Ann", folder "/Docs" and
    // name "a.txt" lead to "ann/relayed/Docs/a.txt" below the root.
    const QString target = QDir(root).filePath(QString::fromStdString(account->name).toLower() + QStringLiteral("/relayed")
                                               + QString::fromStdString(relative));
    // The result is not checked here; if the folder could not be made, opening the file fails and
    // its error goes into the reply.
    QDir().mkpath(QFileInfo(target).path());
    QFile file(target);
    // WriteOnly truncates, so a second upload of the same name replaces the first.
    if (!file.open(QIODevice::WriteOnly) || file.write(body) != body.size())
        return jsonReply({{QStringLiteral("message"), QStringLiteral("ERROR")}, {QStringLiteral("desc"), file.errorString()}});
    return jsonReply({{QStringLiteral("message"), QStringLiteral("SUCCESS")}, {QStringLiteral("filename"), name}});
}

std::optional<StandInAccount> StandInStorageWebApi::storageAccount(const QMap<QString, QString> &fields, QString *refusal) const
{
    // A fresh object for this request; mConfig only supplies the path and keeps what it had
    // loaded.
    StandInConfig now;
    std::string failure;
    if (!now.load(mConfig.path(), &failure)) {
        *refusal = QString::fromStdString(failure);
        return std::nullopt;
    }
    const StandInAccount *account =
        StandInAccountReplies::authenticate(now, fields.value(QStringLiteral("uid")), fields.value(QStringLiteral("pwd")));
    if (!account) {
        *refusal = QStringLiteral("Invalid username or password");
        return std::nullopt;
    }
    // Returned by value, because the configuration loaded above is destroyed when this function
    // ends.
    return *account;
}

QString StandInStorageWebApi::accountFolder(const StandInAccount &account) const
{
    const QString root = QString::fromStdString(mConfig.storageRoot(account.server));
    const QString folder = QDir(root).filePath(QString::fromStdString(account.name).toLower());
    // The presence of catalog.db decides whether the account has stored anything. The root is
    // tested as well, since an empty one would make the path relative to the working directory.
    return root.isEmpty() || !QFile::exists(QDir(folder).filePath(QStringLiteral("catalog.db"))) ? QString() : folder;
}

StandInReply StandInStorageWebApi::listing(const QMap<QString, QString> &fields, bool snapshot) const
{
    QString refusal;
    const std::optional<StandInAccount> account = storageAccount(fields, &refusal);
    if (!account)
        return error(refusal);
    // Comes after the credential check, so a wrong password is reported as such even for a
    // cancelled account.
    if (account->status == "C")
        return error(QStringLiteral("YOU ARE TRYING TO ACCESS A CANCELED ACCOUNT"));
    const QString deviceId = fields.value(QStringLiteral("device_id"));
    // The key matters only when a device is named and the account has one; otherwise "pvtkey" is
    // ignored.
    if (!deviceId.isEmpty() && !account->privateKey.empty()
        && fields.value(QStringLiteral("pvtkey")).toStdString() != account->privateKey)
        return error(QStringLiteral("encryption verification failed"));
    // Cleaned as a path below the top, a folder cannot climb out of its
    // device or the account.
    const std::string asked = StandInPaths::join({"", fields.value(QStringLiteral("p")).toStdString()});
    const QString folderOfAccount = accountFolder(*account);
    QJsonArray contents;
    // An account with no catalog yet gets a successful empty listing, whatever folder or device it
    // asked for.
    if (folderOfAccount.isEmpty())
        return jsonReply({{QStringLiteral("message"), QStringLiteral("SUCCESS")}, {QStringLiteral("contents"), contents}});
    StandInCatalog catalog;
    std::string failure;
    if (!catalog.open(folderOfAccount.toStdString(), StandInCatalog::Place::ServiceAccount, &failure))
        return error(QString::fromStdString(failure));
    std::string deviceRoot;
    if (!deviceId.isEmpty()) {
        const std::vector<StandInDevice> devices = catalog.devices();
        const auto device = std::find_if(devices.cbegin(), devices.cend(),
                                         [&deviceId](const StandInDevice &d) { return d.id == deviceId.toStdString(); });
        if (device == devices.cend())
            return error(QStringLiteral("Invalid device id"));
        // Stays empty when no device is named, and the paths then count from the account's top.
        deviceRoot = StandInPaths::join({"", device->serverRoot});
    }
    // With device root "/dev1" and "/Docs" asked for, this is "/dev1/Docs".
    const std::string folder = StandInPaths::join({"", deviceRoot, asked});
    const auto inside = [&deviceRoot](const std::string &path) {
        // The added slash keeps neighbours apart: "/dev10/a" does not count as inside "/dev1".
        return deviceRoot.empty() || deviceRoot == "/" || path.starts_with(deviceRoot + '/');
    };
    std::vector<StandInEntry> entries = catalog.entriesBelow(folder, false);
    // Only "end_date" is used. If it is missing or not a number it reads as 0, so no copy stored
    // after that second is listed.
    if (snapshot)
        entries = asTheyStood(catalog, entries, fields.value(QStringLiteral("end_date")).toLongLong());
    const auto children = StandInFolderChildren::of(entries, folder, inside);
    // A folder without children counts as not found, except the top of the account or device,
    // which may be empty.
    if (children.empty() && folder != StandInPaths::join({"", deviceRoot, "/"}))
        return error(QStringLiteral("Path not Found"));
    // Folders report 0 as version and size, whatever their child record holds.
    for (const auto &[name, child] : children)
        contents.append(QJsonObject{{QStringLiteral("name"), QString::fromStdString(name)},
                                    {QStringLiteral("ver"), qint64(child.folder ? 0 : child.version)},
                                    {QStringLiteral("size"), qint64(child.folder ? 0 : child.size)},
                                    {QStringLiteral("is_dir"), child.folder},
                                    {QStringLiteral("lmd"), pacificTime(child.mtime)},
                                    {QStringLiteral("thumb_exists"), QStringLiteral("0")}});
    return jsonReply({{QStringLiteral("message"), QStringLiteral("SUCCESS")}, {QStringLiteral("contents"), contents}});
}

StandInReply StandInStorageWebApi::quota(const QMap<QString, QString> &fields) const
{
    QString refusal;
    const std::optional<StandInAccount> account = storageAccount(fields, &refusal);
    // A refusal is an item document, not the root and login form used for success. The account's
    // status is not looked at, so a cancelled account still gets its figures.
    if (!account)
        return {200, "text/xml; charset=utf-8",
                StandInAccountReplies::itemDocument({{QStringLiteral("message"), QStringLiteral("FAILURE")},
                                                     {QStringLiteral("desc"), refusal}})};
    // The figures are the attributes of a <login> element inside <root>.
    return {200, "text/xml; charset=utf-8",
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root><login totalquota=\"%1\" usedquota=\"%2\"></login></root>\n")
                .arg(account->quotaBytes)
                .arg(mAccounts.usedBytes(*account))
                .toUtf8()};
}
