#include "KavoraMonitor/Shell/KVMonitorUpdater.h"

#include "CommonSources/AppModels/KVAppSettings.h"
#include "KavoraMonitor/DaemonLink/KVMonitorDaemonRequest.h"
#include "KavoraMonitor/Shell/KVMonitorTrace.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/URLConnection.h"
#include "CommonSources/Utility/KVWebRequest.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>

#include <memory>

namespace {

// A reply that never ends would hold the update back for good.
constexpr int kRequestTimeoutMs = 120000;

void trace(const QString &text)
{
    KVMonitorTrace::log(text);
}

} // namespace

KVMonitorUpdater::KVMonitorUpdater(const QString &home, const QString &account, KVMonitorDaemonLink *link, QObject *parent)
    : QObject(parent), mHome(home), mAccount(account), mLink(link), mNetwork(KVWebRequest::followRedirectsOnOriginOnly(new QNetworkAccessManager(this)))
{
}

KVMonitorUpdater::~KVMonitorUpdater() = default;

QString KVMonitorUpdater::nextCheckFile() const
{
    return QDir::cleanPath(TRLocalizedPath(QStringLiteral("UpdateNextCheckFilePath"), {mHome}));
}

QDateTime KVMonitorUpdater::getdate() const
{
    const QVariantMap stored = PropertyList::readFile(nextCheckFile()).toMap();
    const QDate date(stored.value(QStringLiteral("year")).toInt(), stored.value(QStringLiteral("month")).toInt(),
                     stored.value(QStringLiteral("date")).toInt());
    const QTime time(stored.value(QStringLiteral("hour")).toInt(), stored.value(QStringLiteral("min")).toInt(),
                     stored.value(QStringLiteral("sec")).toInt());
    if (!date.isValid() || !time.isValid())
        return QDateTime::currentDateTime().addSecs(-600);
    return QDateTime(date, time);
}

void KVMonitorUpdater::setdate(qint64 seconds) const
{
    const QDateTime next = QDateTime::currentDateTime().addSecs(seconds);
    QDir().mkpath(QFileInfo(nextCheckFile()).path());
    PropertyList::writeFile(nextCheckFile(), QVariantMap{{QStringLiteral("date"), next.date().day()},
                                                         {QStringLiteral("month"), next.date().month()},
                                                         {QStringLiteral("year"), next.date().year()},
                                                         {QStringLiteral("hour"), next.time().hour()},
                                                         {QStringLiteral("min"), next.time().minute()},
                                                         {QStringLiteral("sec"), next.time().second()}});
}

bool KVMonitorUpdater::takeSilentInstallMarker(const QString &home)
{
    const QFileInfo marker(QDir(TRLocalizedString(QStringLiteral("ApplicationRootFolderPath"))).filePath(QStringLiteral("silentInstall.txt")));
    if (!marker.isFile())
        return false;
    const QString seenFile = QFileInfo(QDir::cleanPath(TRLocalizedPath(QStringLiteral("UpdateNextCheckFilePath"), {home})))
                                 .dir()
                                 .filePath(QStringLiteral("silentInstallSeen.txt"));
    const QByteArray stamp = QByteArray::number(marker.lastModified().toMSecsSinceEpoch());
    QFile seen(seenFile);
    if (seen.open(QIODevice::ReadOnly) && seen.readAll().trimmed() == stamp)
        return false;
    seen.close();
    QDir().mkpath(QFileInfo(seenFile).path());
    QSaveFile record(seenFile);
    if (!record.open(QIODevice::WriteOnly) || record.write(stamp) != stamp.size() || !record.commit())
        trace(QStringLiteral("The finished update could not be recorded in %1").arg(seenFile));
    return true;
}

void KVMonitorUpdater::AutomaticUpdate()
{
    if (mIsUpdateRunning || QDateTime::currentDateTime() < getdate())
        return;
    const QVariantMap settings =
        PropertyList::readFile(TRLocalizedPath(QStringLiteral("AppDefaultSettings"), {mHome})).toMap().value(mAccount).toMap();
    if (settings.contains(QStringLiteral("AutoUpdate")) && !settings.value(QStringLiteral("AutoUpdate")).toBool())
        return;
    mIsUpdateRunning = true;
    isForceSilentInstall = true;
    isRemoteInstall = false;
    checkforupdatewithscript();
}

void KVMonitorUpdater::remoteInstall()
{
    if (mIsUpdateRunning)
        return;
    isRemoteInstall = true;
    isForceSilentInstall = false;
    mIsUpdateRunning = true;
    checkforupdatewithscript();
}

void KVMonitorUpdater::invokeVersionAndSetupScript(std::function<void(bool answered, const QString &version, const QString &setupName)> done)
{
    QUrl address = KVAppSettings::serviceURL(QStringLiteral("/kavora/app/getAppVersionAndSetup"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("appname"), TRLocalizedString(QStringLiteral("ApplicationExecName")));
    address.setQuery(query);
    QNetworkRequest request(address);
    request.setSslConfiguration(KVWebRequest::tlsConfiguration(KVAppSettings::trustedCertificateFile()));
    request.setHeader(QNetworkRequest::UserAgentHeader, TRUtility::getUserAgent());
    request.setTransferTimeout(kRequestTimeoutMs);
    QNetworkReply *reply = mNetwork->get(request);
    URLConnection::limitSize(reply);
    connect(reply, &QNetworkReply::finished, this, [reply, done = std::move(done)] {
        reply->deleteLater();
        QByteArray body;
        QString refusal;
        if (!URLConnection::takeBody(reply, &body, &refusal)) {
            trace(QStringLiteral("Update check refused as corrupt: %1").arg(refusal));
            done(false, QString(), QString());
            return;
        }
        const QJsonObject answer = QJsonDocument::fromJson(body).object();
        if (reply->error() != QNetworkReply::NoError || answer.isEmpty()) {
            trace(QStringLiteral("Update check failed: %1").arg(reply->errorString()));
            done(false, QString(), QString());
            return;
        }
        done(true, answer.value(QStringLiteral("version")).toString(), answer.value(QStringLiteral("setupname")).toString());
    });
}

bool KVMonitorUpdater::isNewerThanInstalled(const QString &version, const QString &comparator)
{
    const QString installed = QCoreApplication::applicationVersion();
    trace(QStringLiteral("%1 bundle version: %2 appversion %3\n").arg(comparator, installed, version));
    return !version.isEmpty() && KVStringExtensions::isOlderThanVersion(installed, version);
}

void KVMonitorUpdater::checkforupdatewithscript()
{
    trace(QStringLiteral("Start of checkforupdatewithscript"));
    invokeVersionAndSetupScript([this](bool answered, const QString &version, const QString &name) {
        if (answered)
            updateinterface(version, name);
        else
            finish(false, QString());
    });
}

void KVMonitorUpdater::checkForNewerVersion(std::function<void(bool answered, const QString &version, bool newer)> done)
{
    invokeVersionAndSetupScript([this, done = std::move(done)](bool answered, const QString &version, const QString &name) {
        const bool newer = answered && isNewerThanInstalled(version, QStringLiteral("versioncomparator"));
        mOfferedSetupName = newer ? name : QString();
        done(answered, version, newer);
    });
}

void KVMonitorUpdater::updateinterface(const QString &version, const QString &name)
{
    setdate(kDaySeconds);
    const bool newer = isNewerThanInstalled(version, QStringLiteral("kavoraVersioncomparator"));
    if (!newer && !isRemoteInstall) {
        finish(false, QString());
        return;
    }
    // The name becomes a file name here and in the daemon's folder.
    if (!TRUtility::isSafeFileName(name)) {
        finish(false, QStringLiteral("The update service named no valid package."));
        return;
    }
    setupName = name;
    downloadUpdate();
}

void KVMonitorUpdater::downloadSoftware()
{
    if (mIsUpdateRunning || mOfferedSetupName.isEmpty())
        return;
    mIsUpdateRunning = true;
    isRemoteInstall = false;
    isForceSilentInstall = false;
    if (!TRUtility::isSafeFileName(mOfferedSetupName)) {
        finish(false, QStringLiteral("The update service named no valid package."));
        return;
    }
    setupName = mOfferedSetupName;
    emit downloadStarted();
    downloadUpdate();
}

qint64 KVMonitorUpdater::postponeSeconds(const QString &choice)
{
    static const QHash<QString, int> days{{QStringLiteral("2 days"), 2}, {QStringLiteral("3 days"), 3},
                                          {QStringLiteral("4 days"), 4}, {QStringLiteral("5 days"), 5},
                                          {QStringLiteral("10 days"), 10}, {QStringLiteral("15 days"), 15}};
    return days.value(choice, 1) * kDaySeconds;
}

void KVMonitorUpdater::postpone(const QString &choice)
{
    mIsUpdateRunning = false;
    const qint64 seconds = postponeSeconds(choice);
    setdate(seconds);
    trace(QStringLiteral("Update postponed by %1 seconds").arg(seconds));
}

void KVMonitorUpdater::canceldownload()
{
    if (!mPackage && !mSignature)
        return;
    for (QNetworkReply *reply : {mPackage.data(), mSignature.data()}) {
        if (!reply)
            continue;
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
    trace(QStringLiteral("Update download cancelled"));
    finish(false, QString());
}

void KVMonitorUpdater::removeUpdateDMGFolder(const QString &home)
{
    QDir folder(QDir::cleanPath(TRLocalizedPath(QStringLiteral("UpdateDownloadFolderPath"), {home})));
    if (folder.exists() && !folder.removeRecursively())
        trace(QStringLiteral("The leftover update folder %1 could not be removed").arg(folder.path()));
}

void KVMonitorUpdater::downloadUpdate()
{
    const QString folder = QDir::cleanPath(TRLocalizedPath(QStringLiteral("UpdateDownloadFolderPath"), {mHome}));
    if (!QDir().mkpath(folder)) {
        finish(false, QStringLiteral("\t\t\tUnable to download.\n \tAn error occurred while downloading."));
        return;
    }
    const auto fetch = [this](const QString &name) {
        QNetworkRequest request(KVAppSettings::serviceURL(QStringLiteral("/downloads/") + name));
        request.setSslConfiguration(KVWebRequest::tlsConfiguration(KVAppSettings::trustedCertificateFile()));
        request.setTransferTimeout(kRequestTimeoutMs);
        return mNetwork->get(request);
    };
    mPackageRefusal.clear();
    mPackageFile = std::make_unique<QFile>(folder + QLatin1Char('/') + setupName);
    if (!mPackageFile->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        trace(QStringLiteral("Download for update failed Error : %1").arg(mPackageFile->errorString()));
        mPackageFile.reset();
        finish(false, QStringLiteral("\t\t\tUnable to download.\n \tAn error occurred while downloading."));
        return;
    }
    QNetworkReply *package = fetch(setupName);
    QNetworkReply *signature = fetch(setupName + QStringLiteral(".sig"));
    connect(package, &QNetworkReply::readyRead, this, [this, package] { takePackageBytes(package); });
    // The package may be large; its signature is a small answer like any other.
    URLConnection::limitSize(signature);
    mPackage = package;
    mSignature = signature;
    // The user waits only for a download of the user's own choice.
    if (!isRemoteInstall && !isForceSilentInstall)
        connect(package, &QNetworkReply::downloadProgress, this, &KVMonitorUpdater::downloadProgressed);
    const auto pending = std::make_shared<int>(2);
    const auto done = [this, package, signature, pending] {
        if (--*pending == 0)
            downloadFinished(package, signature);
    };
    connect(package, &QNetworkReply::finished, this, done);
    connect(signature, &QNetworkReply::finished, this, done);
}

void KVMonitorUpdater::takePackageBytes(QNetworkReply *package)
{
    if (!mPackageFile || !mPackageRefusal.isEmpty())
        return;
    const QByteArray arrived = package->readAll();
    if (mPackageFile->size() + arrived.size() > mPackageLimit) {
        mPackageRefusal = InputBounds::tooLarge(mPackageLimit);
        package->abort();
        return;
    }
    if (mPackageFile->write(arrived) != arrived.size()) {
        mPackageRefusal = mPackageFile->errorString();
        package->abort();
    }
}

void KVMonitorUpdater::downloadFinished(QNetworkReply *package, QNetworkReply *signature)
{
    package->deleteLater();
    signature->deleteLater();
    const QString folder = QDir::cleanPath(TRLocalizedPath(QStringLiteral("UpdateDownloadFolderPath"), {mHome}));
    const QString path = folder + QLatin1Char('/') + setupName;
    takePackageBytes(package);
    const std::unique_ptr<QFile> packageFile = std::move(mPackageFile);
    const bool packageWhole = packageFile && mPackageRefusal.isEmpty() && package->error() == QNetworkReply::NoError
                              && packageFile->flush();
    if (packageFile)
        packageFile->close();
    const auto save = [](QNetworkReply *reply, const QString &target) {
        QFile file(target);
        return reply->error() == QNetworkReply::NoError && file.open(QIODevice::WriteOnly | QIODevice::Truncate)
               && file.write(reply->readAll()) >= 0 && file.flush();
    };
    if (URLConnection::wasCutOff(signature) || !mPackageRefusal.isEmpty()) {
        trace(QStringLiteral("Download for update refused as corrupt: %1")
                  .arg(mPackageRefusal.isEmpty() ? URLConnection::cutOffReason(signature) : mPackageRefusal));
        QFile::remove(path);
        finish(false, QStringLiteral("\t\t\tUnable to download.\n \tAn error occurred while downloading."));
        return;
    }
    if (!packageWhole || !save(signature, path + QStringLiteral(".sig"))) {
        QFile::remove(path);
        trace(QStringLiteral("Download for update failed Error : %1").arg(package->error() != QNetworkReply::NoError
                                                                                 ? package->errorString()
                                                                                 : signature->errorString()));
        finish(false, QStringLiteral("\t\t\tUnable to download.\n \tAn error occurred while downloading."));
        return;
    }
    trace(QStringLiteral("Download for update completed"));
    orderInstallation();
}

void KVMonitorUpdater::orderInstallation()
{
    if (!mLink) {
        finish(false, QStringLiteral("The Kavora service is not reachable; the update was not installed."));
        return;
    }
    const QVariantMap order{{QStringLiteral("SetupName"), setupName},
                            {QStringLiteral("InstallType"), isForceSilentInstall ? QStringLiteral("SilentInstall") : QStringLiteral("Default")}};
    KVMonitorDaemonRequest::send(mLink, QStringLiteral("UpdateOrder"), order, this, [this](bool answered, const QVariantMap &answer) {
        if (answered && answer.value(QStringLiteral("Status")).toString() == QLatin1String("Success"))
            finish(true, QString());
        else
            finish(false, answered ? answer.value(QStringLiteral("Reason")).toString()
                                   : QStringLiteral("The Kavora service did not answer; the update was not installed."));
    });
}

void KVMonitorUpdater::finish(bool ordered, const QString &reason)
{
    mIsUpdateRunning = false;
    isRemoteInstall = false;
    isForceSilentInstall = false;
    emit updateFinished(ordered, reason);
}
