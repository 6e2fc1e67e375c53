// Small per-account, per-profile and per-computer state files, and the
// two-step trust file of an account.
#include "CommonSources/Utility/TRUtility.h"

#include "CommonSources/Utility/EncryptedZip.h"
#include "CommonSources/Utility/KVRetainSettings.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Platform/AtomicFile.h"
#include "Platform/KavoraRoot.h"
#include "Platform/InputBounds.h"
#include "Platform/NoFollowFolder.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Platform/UserDatabase.h"
#include "CommonSources/Utility/urlEncode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<int> gUserType{0};
std::atomic<bool> gThinClient{false};

const QString kFileIndexKey = QStringLiteral("FILE_INDEX_FOR_DEDUP_USER");

QString homeOf(const QString &userName)
{
    return UserDatabase::homeDirectoryForUser(userName);
}

// The home folder of the process's own user.
QString ownHome()
{
    const QString home = homeOf(UserDatabase::userNameForUid(getuid()));
    return home.isEmpty() ? QDir::homePath() : home;
}

// Most of these files lie in a user's home, where the daemon reads them as
// root: a link or a FIFO planted at the name, or on the way to it, is not
// followed or opened, and reads as a missing file.
QByteArray readFileBytes(const QString &path)
{
    QByteArray bytes;
    return NoFollowFolder::readFileAt(path, &bytes, InputBounds::kMaxFileBytes) ? bytes : QByteArray();
}

QVariantMap readDictionary(const QString &path)
{
    return PropertyList::fromData(readFileBytes(path)).toMap();
}

QString readUtf8(const QString &path)
{
    return QString::fromUtf8(readFileBytes(path));
}

// Gives a file in a user's home to that user, readable and writable by the
// user alone. The file is reached from its checked folder without following
// any link, so a folder on the way swapped for a link after the write cannot
// make root hand over a file elsewhere.
void giveFileToUser(const QString &path, const QString &userName)
{
    const QFileInfo file(path);
    const int fd = NoFollowFolder::open(file.absolutePath()).openFile(file.fileName(), O_RDONLY);
    if (fd < 0)
        return;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        uid_t uid = 0;
        gid_t gid = 0;
        if (geteuid() == 0 && UserDatabase::userIds(userName, &uid, &gid))
            (void)fchown(fd, uid, gid);
        (void)fchmod(fd, 0600);
    }
    close(fd);
}

QString fileIndexPath(const QString &user)
{
    return TRLocalizedPath(QStringLiteral("FileIndexPathForDedupUser"),
                           {homeOf(TRUtility::currentConsoleUserName()), user});
}

QString loginDetailsPath(const QString &user, const QString &profile)
{
    return TRLocalizedPath(QStringLiteral("LoginDetailsFilePath"), {homeOf(profile), user});
}

QString remoteManageInfoPath(const QString &profile)
{
    return TRLocalizedPath(QStringLiteral("RemoteManageInfoPath"), {homeOf(profile)});
}

qsizetype machineDeleteEntry(const QVariantList &entries, const QString &user, const QString &profile)
{
    const QString machine = TRUtility::machineIDForRemoteMange();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QVariantMap entry = entries.at(i).toMap();
        if (entry.value(QStringLiteral("cname")).toString() == user
            && entry.value(QStringLiteral("pname")).toString() == profile
            && entry.value(QStringLiteral("mid")).toString() == machine)
            return i;
    }
    return -1;
}

QString folderFile(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

bool mirrorDownloaded(const QString &user, const char *suffix, const char *markerKey)
{
    const QString marker = TRLocalizedPath(QLatin1String(markerKey), {user});
    if (QFileInfo::exists(marker))
        return false;
    const QString folder = TRLocalizedPath(QStringLiteral("LDB_NEW_DEDUP"), {user});
    return QFileInfo::exists(folderFile(folder, user + QLatin1String(suffix)));
}

// ---- trust file

// Every program that reads or writes the trust file uses this suffix.
QString trustPassword(const QString &user)
{
    static const QString suffix = QStringLiteral("kV7q#");
    return urlEncode::encodePerRequirement(user + suffix);
}

// Empty when the key resource names no place for trust files: a relative
// fallback would put the file wherever the process happens to run.
QString trustArchivePath(const QString &user)
{
    const QString key = QStringLiteral("macInfoPath");
    const QString pattern = TRLocalizedString(key);
    if (pattern == key)
        return QString();
    return TRFormatTemplate(pattern, {user, user + QStringLiteral("_sec")});
}

} // namespace

// The files written here must never land outside their folders.
bool TRUtility::isPlainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

QString TRUtility::pathForApplicationFile(const QString &userName)
{
    QString home = homeOf(userName);
    if (home.isEmpty())
        home = KavoraRoot::path(QStringLiteral("/home/") + userName);
    return KVStringExtensions::stringByStandardizingPath(
        TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {home}));
}

QString TRUtility::getStovaSrvPort(const QString &userName)
{
    const QString port = readDictionary(pathForApplicationFile(userName)).value(QStringLiteral("stovasrvrport")).toString();
    return port.isEmpty() ? QStringLiteral("443") : port;
}

QString TRUtility::getStovaSrvPort()
{
    const QString path = KVStringExtensions::stringByStandardizingPath(
        TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {ownHome()}));
    const QString port = readDictionary(path).value(QStringLiteral("stovasrvrport")).toString();
    return port.isEmpty() ? QStringLiteral("443") : port;
}

QString TRUtility::getStovaWebSrvPort()
{
    const QString path = KVStringExtensions::stringByStandardizingPath(
        TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {ownHome()}));
    return readDictionary(path).value(QStringLiteral("stovawebsrvrport")).toString();
}

void TRUtility::setUserTypeWithDedupServerState(bool isDedupServer)
{
    gUserType = isDedupServer ? 2 : 0;
}

bool TRUtility::isDedupServer()
{
    return gUserType == 2;
}

bool TRUtility::isDedupUser()
{
    return gUserType != 0;
}

QString TRUtility::getFileIndexForDedupUser(const QString &user)
{
    if (!TRUtility::isPlainName(user))
        return QStringLiteral("0");
    const QString path = fileIndexPath(user);
    QString error;
    const QVariant list = PropertyList::readFile(path, &error);
    if (!list.isValid()) {
        if (PropertyList::writeFile(path, QVariantMap{{kFileIndexKey, QStringLiteral("0")}}))
            giveFileToUser(path, currentConsoleUserName());
        return QStringLiteral("0");
    }
    const QVariant index = list.toMap().value(kFileIndexKey);
    return index.isValid() ? index.toString() : QString();
}

void TRUtility::setFileIndexForDedupUser(const QString &user, const QString &index)
{
    if (!TRUtility::isPlainName(user))
        return;
    const QString path = fileIndexPath(user);
    const bool existed = QFileInfo::exists(path);
    QVariantMap list = readDictionary(path);
    list.insert(kFileIndexKey, index);
    if (PropertyList::writeFile(path, list) && !existed)
        giveFileToUser(path, currentConsoleUserName());
}

QString TRUtility::kavoraWifiDeviceAddress()
{
    return QStringLiteral("10.10.10.254");
}

bool TRUtility::isKavoraWifiDiskForProfile(const QString &profile)
{
    const QString path = TRLocalizedPath(QStringLiteral("WifiDeviceAddress"), {homeOf(profile)});
    return readUtf8(path) == kavoraWifiDeviceAddress();
}

bool TRUtility::isWifiDiskForUser(const QString &user)
{
    const QString home = homeOf(currentConsoleUserName());
    const QString listPath = TRLocalizedPath(QStringLiteral("WifdIvivaPath"), {home});
    QVariantMap list = readDictionary(listPath);
    if (list.isEmpty())
        return false;
    const QVariant drives = list.value(QStringLiteral("WifdIviva"));
    if (drives.typeId() == QMetaType::QString) {
        list.insert(QStringLiteral("WifdIviva"), QVariantList{drives});
        PropertyList::writeFile(listPath, list);
    }
    const QString destination = readUtf8(TRLocalizedPath(QStringLiteral("DestinationDrivePath"), {home, user}));
    const QString volume = destination.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    return !volume.isEmpty() && list.value(QStringLiteral("WifdIviva")).toStringList().contains(volume);
}

QString TRUtility::keyListPathForUser(const QString &user)
{
    return KVStringExtensions::stringByStandardizingPath(TRLocalizedPath(QStringLiteral("EncKeyPath"), {user}))
           + QStringLiteral("ENCL");
}

QString TRUtility::privateKeyEncodedStringForUser(const QString &user)
{
    const QString marker = keyListPathForUser(user);
    const QString name = QFileInfo::exists(marker) ? QStringLiteral("V2P0L3M6K9A2U1F3BYZY")
                                                   : QStringLiteral("D3E9A0E3B5H5C2O0");
    // The account's folder as every path of it is made, its name checked.
    QFile file(TRLocalizedPath(QStringLiteral("RootUserFolder"), {user}) + QLatin1Char('/') + name);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return KVStringExtensions::decryptedString(QString::fromUtf8(file.readAll()));
}

QString TRUtility::getServername1(const QString &host)
{
    // "old=new;old=new" pairs: host names of the older service are configuration.
    const QString key = QStringLiteral("OlderWebServerHostPairs");
    const QString pairs = TRLocalizedString(key);
    if (pairs == key || host.isEmpty())
        return QString();
    for (const QString &pair : pairs.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (pair.section(QLatin1Char('='), 0, 0).trimmed() == host)
            return pair.section(QLatin1Char('='), 1).trimmed();
    }
    return QString();
}

bool TRUtility::shouldRetainLogs()
{
    return KVRetainSettings::shouldRetainLogs();
}

bool TRUtility::shouldRetainCoreOperationFiles()
{
    return KVRetainSettings::shouldRetainCoreOperationFiles();
}

bool TRUtility::shouldFollowPollingFlowForUser(const QString &user, const QString &profile)
{
    return readDictionary(loginDetailsPath(user, profile)).value(QStringLiteral("remote_manage_websock_server")).toString()
           != QLatin1String("yes");
}

bool TRUtility::isMachineDeletedForUser(const QString &user, const QString &profile)
{
    return machineDeleteEntry(PropertyList::readFile(remoteManageInfoPath(profile)).toList(), user, profile) >= 0;
}

void TRUtility::removeMachineDeleteEntryForUser(const QString &user, const QString &profile)
{
    const QString path = remoteManageInfoPath(profile);
    QVariantList entries = PropertyList::readFile(path).toList();
    const qsizetype found = machineDeleteEntry(entries, user, profile);
    if (found < 0)
        return;
    entries.removeAt(found);
    PropertyList::writeFile(path, entries);
}

void TRUtility::updateTrustInfoForUser(const QString &user, int value)
{
    const QString machine = machineID();
    if (!TRUtility::isPlainName(user) || machine.isEmpty())
        return;
    const QString entry = urlEncode::encodePerRequirement(machine) + QStringLiteral(".txt");
    const QByteArray content = urlEncode::encodePerRequirement(QString::number(value)).toUtf8();
    EncryptedZip::write(trustArchivePath(user), entry, content, trustPassword(user).toUtf8());
}

bool TRUtility::readTrustInfoForUser(const QString &user)
{
    const QString archive = TRUtility::isPlainName(user) ? trustArchivePath(user) : QString();
    if (archive.isEmpty() || !QFileInfo::exists(archive))
        return false;
    const QString machine = machineID();
    if (machine.isEmpty())
        return false;
    const QString entry = urlEncode::encodePerRequirement(machine) + QStringLiteral(".txt");
    const auto content = EncryptedZip::read(archive, entry, trustPassword(user).toUtf8());
    return content && urlEncode::decodePerRequirement(QString::fromUtf8(*content)) == QLatin1String("1");
}

bool TRUtility::isAccountDBDownloadedForUser(const QString &user)
{
    return mirrorDownloaded(user, "_account.tr", "AccountDBTempTextFile");
}

bool TRUtility::isRepoDBDownloadedForUser(const QString &user)
{
    return mirrorDownloaded(user, "_repo.tr", "RepoDBTempTextFile");
}

bool TRUtility::isRealDedupUser(const QString &user, const QString &profile)
{
    return readDictionary(loginDetailsPath(user, profile)).value(QStringLiteral("dedup_enabled")).toBool();
}

bool TRUtility::shouldDisableThumbnailBackup()
{
    const QString path = TRLocalizedString(QStringLiteral("RunCLUCommand"));
    return readDictionary(path).value(QStringLiteral("shouldDisableThumb")).toLongLong() != 0;
}

bool TRUtility::shouldRunCLUCommand()
{
    const QString path = TRLocalizedString(QStringLiteral("RunCLUCommand"));
    return readDictionary(path).value(QStringLiteral("shouldRunCLUCommand")).toLongLong() != 0;
}

bool TRUtility::isThinClient()
{
    // A marker file in the records folder does not switch the mode on.
    return gThinClient;
}

void TRUtility::setThinClient(bool thinClient)
{
    gThinClient = thinClient;
}

namespace {

// The port a text names, or nothing.
std::optional<int> portIn(const QString &text)
{
    const QString port = text.trimmed();
    bool number = false;
    const int value = port.toInt(&number);
    if (!number || value < 1 || value > 65535 || port != QString::number(value))
        return std::nullopt;
    return value;
}

} // namespace

QString TRUtility::storageToolPortFile(const QString &loginDetailsPath)
{
    return QFileInfo(loginDetailsPath).path() + QStringLiteral("/port.txt");
}

QString TRUtility::portParam(const QString &portFile)
{
    // A port has five digits: a longer file is no port file.
    constexpr qint64 kLongestPortFile = 64;
    QFile file(portFile);
    if (!portFile.isEmpty() && file.open(QIODevice::ReadOnly))
        if (const auto port = portIn(QString::fromUtf8(file.read(kLongestPortFile + 1))); port && file.atEnd())
            return QStringLiteral("--port=") + QString::number(*port);
    return QStringLiteral("--port=443");
}

bool TRUtility::writePort(const QString &portFile, const QString &port)
{
    // The text becomes an argument of every tool run: nothing but a port.
    const auto value = portIn(port);
    if (portFile.isEmpty() || !value)
        return false;
    QString error;
    return AtomicFile::write(portFile, QString::number(*value).toUtf8(), &error);
}

QString TRUtility::getWebSvrIP(const QString &address)
{
    const QString path = KVStringExtensions::stringByStandardizingPath(
        TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {ownHome()}));
    return getWebSvrIP(readDictionary(path), address);
}

QString TRUtility::getWebSvrIP(const QVariantMap &loginDetails, const QString &address)
{
    const QString mapped = address.isEmpty() ? QString() : loginDetails.value(address).toString();
    return mapped.isEmpty() ? address : mapped;
}

bool TRUtility::isSyncActivatedForUser()
{
    return isSyncActivatedForUser(readDictionary(TRLocalizedPath(QStringLiteral("SyncStateFilePath"), {ownHome()})), accountUserName());
}

bool TRUtility::isSyncActivatedForUser(const QVariantMap &syncStates, const QString &account)
{
    return !account.isEmpty() && syncStates.contains(account.toLower());
}
