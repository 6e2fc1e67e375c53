/*
 * Asks the storage web server for one folder's contents and keeps the subfolders as records.
 * startListing reads server and sign-in from the sync details and posts the request; received
 * hands the answer to parseListing, which fills the list, and one of the two signals reports the
 * end. addToTree is a separate step that the tree runs on each record afterwards. The running flag
 * is cleared before a signal goes out, so a slot that asks isRunning gets false.
 */
#include "Kavora/DevarEreze/SyncRESTListingController.h"

#include "CommonSources/AppModels/KVAppSettings.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/Utility/KVServerNames.h"
#include "CommonSources/Utility/TRUtility.h"
#include "CommonSources/AppModels/KVAppUser.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/KVWebRequest.h"
#include "Platform/PropertyList.h"
#include "CommonSources/AppModels/ScriptURLConnection.h"

#include <QTimer>
#include <QXmlStreamReader>

SyncRESTListingController::SyncRESTListingController(QObject *parent) : QObject(parent) {}

SyncRESTListingController::~SyncRESTListingController()
{
    // Cuts the request off while the members its handlers use still exist.
    cancelListing();
}

void SyncRESTListingController::startListing()
{
    mRunning = true;
    // Records of an earlier listing go at once, so after a failed request the list is empty and
    // not out of date.
    mFileList.clear();
    // The sync account lists on its own storage web server, named in the
    // sync details; the retry goes to that server's address.
    const QVariantMap details = PropertyList::readFile(KVAppUser::homePath(QStringLiteral("SyncDetailsUserPath"))).toMap();
    const QString server = details.value(QStringLiteral("stovawebserver")).toString();
    const QString serverIP = details.value(QStringLiteral("stovawebsrvrip")).toString();
    if (server.isEmpty()) {
        // Reported from the event loop, as an answer would be.
        QTimer::singleShot(0, this, [this] {
            mRunning = false;
            KVAppTrace::log(QStringLiteral("Failed to fetch the details becoz of no storage web server in the sync details"));
            emit fileListingDidFailWithError(QStringLiteral("The sync details name no storage web server"), this);
        });
        return;
    }
    const QString path = QStringLiteral("/sc/stova/browseFolder");
    const QNetworkRequest request = ScriptURLConnection::formRequest(KVAppSettings::scriptHostURL(server, path));
    // Without a recorded address the retry goes to the server's name again.
    const QNetworkRequest retry = ScriptURLConnection::formRequest(KVAppSettings::scriptHostURL(serverIP.isEmpty() ? server : serverIP, path));
    // The sync details hold the password scrambled, so it is turned back here for the form; the
    // user name is sent in lower case.
    const QByteArray body = KVWebRequest::formBody(
        {{QStringLiteral("uid"), details.value(QStringLiteral("KavoraSync username")).toString().toLower()},
         {QStringLiteral("pwd"), KVStringExtensions::decryptedString(details.value(QStringLiteral("KavoraSync password")).toString())},
         {QStringLiteral("p"), mRootPath}});
    mConnection = new ScriptURLConnection(request, body, retry, this);
    connect(mConnection, &ScriptURLConnection::ConnectionDidReceivedData, this, [this](const QByteArray &data, int) {
        // The connection is still in the middle of its own signal here, so it is deleted later
        // from the event loop and not on the spot.
        mConnection->deleteLater();
        received(data);
    });
    connect(mConnection, &ScriptURLConnection::connectionFailedWithError, this, [this](const QString &error, int) {
        mConnection->deleteLater();
        mRunning = false;
        KVAppTrace::log(QStringLiteral("Failed to fetch the details becoz of %1").arg(error));
        emit fileListingDidFailWithError(error, this);
    });
    mConnection->startLoading();
}

void SyncRESTListingController::cancelListing()
{
    // The pointer clears itself once the connection is deleted, so cancelling after the end, or
    // twice, does no harm. Disconnecting comes first: a late answer must not reach this object
    // while the connection waits for its deletion.
    if (mConnection) {
        mConnection->disconnect(this);
        mConnection->deleteLater();
    }
    mRunning = false;
}

void SyncRESTListingController::setFilterToUrl(const QString &name, const QString &type)
{
    // Replaces the whole filter. The records built by parseListing all have the type "D", so any
    // other type here keeps every one of them out of the tree.
    mFilter = {{QStringLiteral("FileName"), name}, {QStringLiteral("FileType"), type}};
}

bool SyncRESTListingController::addToTree(const QVariantMap &record) const
{
    // The account's folder of session logs never syncs down, so it is no
    // folder to choose.
    if (!mFilterOn || TRUtility::isAccountLogsFolderPath(record.value(QStringLiteral("FileName")).toString()))
        return false;
    for (auto it = mFilter.cbegin(); it != mFilter.cend(); ++it) {
        const QString value = record.value(it.key()).toString();
        const QString wanted = it.value().toString();
        // Keys other than the name must match exactly, while the name works the other way round
        // and shuts out what it matches. With "/Photos" as the name, "/Photos" and "/Photos/2020"
        // are left out and "/Photos2" stays.
        if (it.key() != QLatin1String("FileName")) {
            if (value != wanted)
                return false;
            continue;
        }
        // The named folder and what lies below it are left out; a user's
        // folder whose name only begins the same way stays in the tree.
        if (value == wanted || value.startsWith(wanted + QLatin1Char('/')))
            return false;
    }
    return true;
}

void SyncRESTListingController::received(const QByteArray &reply)
{
    mRunning = false;
    QString error;
    if (!parseListing(reply, mRootPath, &mFileList, &error)) {
        emit fileListingDidFailWithError(error, this);
        return;
    }
    emit fileListingDidFinishSuccessfully(this);
}

bool SyncRESTListingController::parseListing(const QByteArray &reply, const QString &rootPath, QList<QVariantMap> *folders, QString *error)
{
    folders->clear();
    QXmlStreamReader xml(reply);
    // Exactly one slash joins root and name: "/" gives "/Trips" for the folder "Trips", and
    // "/Photos" gives "/Photos/Trips".
    const QString prefix = rootPath.endsWith(QLatin1Char('/')) ? rootPath : rootPath + QLatin1Char('/');
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("item"))
            continue;
        const QXmlStreamAttributes a = xml.attributes();
        // An item with a "message" attribute is the service's refusal and not an entry, so its
        // description becomes the error and the parsing stops.
        if (a.hasAttribute(QStringLiteral("message"))) {
            *error = a.value(QStringLiteral("desc")).toString();
            return false;
        }
        const QString name = a.value(QStringLiteral("resname")).toString();
        // A server name that would leave its folder (or that holds a control
        // character) is not a folder of it: the sync engine makes paths of
        // the folders chosen here.
        if (a.value(QStringLiteral("restype")) != QLatin1String("0") || name.contains(QLatin1Char('/'))
            || !KVServerNames::entryRefusalReason(name).isEmpty())
            continue;
        folders->append({{QStringLiteral("FileName"), prefix + name},
                         {QStringLiteral("VersionInfo"), a.value(QStringLiteral("ver")).toString()},
                         {QStringLiteral("FileSize"), a.value(QStringLiteral("size")).toString()},
                         {QStringLiteral("FileType"), QStringLiteral("D")},
                         {QStringLiteral("FileModificationDate"), a.value(QStringLiteral("lmd")).toString()},
                         {QStringLiteral("ThumbnailStatus"), a.value(QStringLiteral("thumb")).toString()}});
    }
    // Broken XML also ends the loop, with the items before the break already collected. They are
    // dropped, so that a reply cut off halfway does not pass for a shorter listing.
    if (xml.hasError()) {
        *error = xml.errorString();
        folders->clear();
        return false;
    }
    return true;
}
