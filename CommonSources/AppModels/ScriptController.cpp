/*
 * Sends account and file operations as POST forms to the account service or a storage server, and
 * turns each reply into delegate calls or a callback. The plain requests build an escaped form and
 * go through setupConnectionForURL to ConnectionDidReceivedData, which picks the XML or JSON
 * reading and reports the result. File downloads and uploads run on a network manager of their own
 * through transfer, but bring refusals and answers back to the same reading. The members for the
 * last address, last status and "answered" flag describe a single request, so a client has to
 * finish one before it is given the next. Only the requests made through waitForAnswer stay
 * outside that state and answer a callback instead of the delegate.
 */
#include "CommonSources/AppModels/ScriptController.h"

#include "CommonSources/AppModels/KVAppSettings.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/AppModels/ScriptURLConnection.h"
#include "CommonSources/AppModels/StovaWebServer.h"
#include "CommonSources/Utility/KavoraRestoreExistingFiles.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/KVWebRequest.h"
#include "CommonSources/Utility/ProxyController.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "CommonSources/Utility/URLConnection.h"
#include "Platform/AtomicFile.h"
#include "Platform/InputBounds.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QTemporaryFile>
#include <QXmlStreamReader>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavora::app {

namespace {

// In milliseconds, so 15 minutes; downloads use it as well as uploads.
constexpr int kUploadTimeoutMs = 900000;

// A value has to pass through here before it reaches form(), which copies what it is given: a
// password "a&b" would otherwise arrive as "a" followed by a field named "b".
QString escaped(const QString &value)
{
    return KVStringExtensions::stringByAddingRFC3875PercentEscapesUsingEncodingForKey(value);
}

// The pattern with "%1" ... "%9" replaced by the values in one pass, so
// that a value holding "%" is never read as a marker.
QByteArray form(const QString &pattern, const QStringList &values)
{
    // One pass matters because escaped values are full of percent signs. With "uid=%1&pwd=%2" and
    // a user "a&b", escaped to "a%26b", replacing the markers one after the other would find "%2"
    // inside the user name and put the password there.
    QString text;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        // Past the end this is a null character, which is no digit, so a "%" that closes the
        // pattern is copied like other text.
        const QChar next = i + 1 < pattern.size() ? pattern.at(i + 1) : QChar();
        if (pattern.at(i) == QLatin1Char('%') && next >= QLatin1Char('1') && next <= QLatin1Char('9')) {
            // "%1" is index 0. A marker without a value becomes an empty string instead of reading
            // outside the list. Only one digit is read, so "%10" would be the first value followed
            // by "0".
            text += values.value(next.unicode() - '1');
            ++i;
        } else {
            text += pattern.at(i);
        }
    }
    return text.toUtf8();
}

} // namespace

// The one text a delegate gets for a failed connection or a refused preCheck; the particular
// reason goes to the trace only.
const QString ScriptController::kConnectionFailureMessage =
    QStringLiteral("Failed to login. Ensure that you do not have an intermittent internet connection.");
// The two formats choose how ConnectionDidReceivedData reads a reply. Only the JSON one is
// compared there, so another value is read as XML.
const QString ScriptController::kXMLFormat = QStringLiteral("XMLFORMAT");
const QString ScriptController::kJSONFormat = QStringLiteral("JSONFORMAT");
// Reaches the delegate through the success call, as a string where a map or a list is usual, when
// mReportsMissingJSON is set and the reply held no JSON. A delegate that sets it has to look at
// the type of the value.
const QString ScriptController::kUnexpectedResult = QStringLiteral("Script retrurned unexpected result");

ScriptController::ScriptController(QObject *parent) : QObject(parent)
{
    // The parser's findings come back through parsedData and parseError. ConnectionDidReceivedData
    // relies on that happening before parseXMLFile returns, since it looks at mAnswered right
    // after.
    xmlParser.setDelegate(this);
}

ScriptController::~ScriptController()
{
    if (theConnection)
        theConnection->deleteLater();
}

QUrl ScriptController::serviceURL(const QString &path)
{
    return KVAppSettings::serviceURL(path);
}

QUrl ScriptController::serverURL(const QString &server, const QString &path)
{
    // A server named with its port keeps it.
    const QString port = QUrl(QStringLiteral("https://") + server).port() == -1 ? TRUtility::getStovaWebSrvPort() : QString();
    // The port is empty when the server already names one, and an empty text is no number, so the
    // server is used unchanged. "host" with a configured port 8443 becomes "host:8443", while
    // "host:444" stays as it is. A configured port outside 1 to 65535 is left out too.
    bool number = false;
    const int value = port.toInt(&number);
    const bool usable = number && value > 0 && value < 65536;
    return StovaWebServer::url(usable ? server + QLatin1Char(':') + QString::number(value) : server, path);
}

void ScriptController::trace(const QString &line) const
{
    KVAppTrace::log(line);
}

// The certificates for the file transfers, which build their requests here and not through
// ScriptURLConnection.
QSslConfiguration ScriptController::requestTls() const
{
    return KVWebRequest::tlsConfiguration(KVAppSettings::trustedCertificateFile());
}

ProxyController ScriptController::requestProxy() const
{
    return ProxyController();
}

// Starts a request and returns at once; the answer comes later to ConnectionDidReceivedData or
// connectionFailedWithError. With retry set, the connection also gets a second copy of the same
// request to fall back on.
void ScriptController::setupConnectionForURL(const QUrl &url, const QByteArray &body, const QString &outputFormat, bool retry)
{
    // Kept for the trace texts, which are written when the reply is read and no longer have the
    // address at hand.
    mLastURL = url;
    const QNetworkRequest request = ScriptURLConnection::formRequest(url);
    std::optional<QNetworkRequest> retryRequest;
    if (retry)
        retryRequest = request;
    // A connection left from an earlier request is given up here, since the client keeps track of
    // one at a time.
    if (theConnection)
        theConnection->deleteLater();
    // The handlers below capture this local pointer and not the member, which may already name a
    // newer request when a signal arrives.
    auto *connection = new ScriptURLConnection(request, body, retryRequest, this);
    theConnection = connection;
    // The format travels with the handler, so a reply is read in the format its own request asked
    // for.
    connect(connection, &ScriptURLConnection::ConnectionDidReceivedData, this,
            [this, connection, outputFormat](const QByteArray &data, int status) {
                // Deferred because the connection is the sender of the signal being handled:
                // deleting it on the spot would destroy it while it is still emitting.
                connection->deleteLater();
                ConnectionDidReceivedData(data, outputFormat, status);
            });
    connect(connection, &ScriptURLConnection::connectionFailedWithError, this, [this, connection](const QString &error, int) {
        connection->deleteLater();
        connectionFailedWithError(error);
    });
    // Started only after both handlers are connected, so that an early failure is not lost.
    connection->startLoading();
}

// Account data goes only to a verified TLS peer: TLS itself refuses a proxy
// that presents a certificate of its own, so what is left to check before
// sending is that the address is one TLS guards.
bool ScriptController::preCheck(const QString &refusalTrace)
{
    // The path is of no interest here; "/" only serves to get a complete address whose scheme and
    // host can be looked at.
    const QUrl url = serviceAddress(QStringLiteral("/"));
    if (url.scheme() == QLatin1String("https") && !url.host().isEmpty())
        return true;
    trace(refusalTrace);
    // The delegate hears of the refusal before this returns false, so a caller just returns.
    // Reporting again there would give one request two failures.
    if (mDelegate)
        mDelegate->connectionError(kConnectionFailureMessage, this);
    return false;
}

void ScriptController::getServerAddress(const QString &user, const QString &password)
{
    trace(QStringLiteral("getServerAddress called for user : %1").arg(user));
    // Asked without a retry and read as XML, like the other requests that only look something up
    // on the storage server.
    setupConnectionForURL(serviceAddress(QStringLiteral("/stova/getServerAddress")),
                          form(QStringLiteral("uid=%1&pwd=%2"), {escaped(user), escaped(password)}), kXMLFormat, false);
}

// The server address alone: a client serves one request at a time, so the
// validation and the quota that may follow are asked by their callers, each
// with a client of its own.
void ScriptController::setServerAddress(const QString &user, const QString &password)
{
    getServerAddress(user, password);
}

// Goes to the given storage server, not to the account service, so the server's address has to be
// known first; getServerAddress asks for it.
void ScriptController::validateAccount(const QString &server, const QString &user, const QString &password)
{
    trace(QStringLiteral("validateAccount called for user : %1").arg(user));
    setupConnectionForURL(serverAddress(server, QStringLiteral("/stova/validateAccount")),
                          form(QStringLiteral("uid=%1&pwd=%2"), {escaped(user), escaped(password)}), kXMLFormat, false);
}

namespace {

// The text "default" as the key is a choice, not a key: it gives "enctype=default" and no "pvtkey"
// field. Another key, say "k1", gives "enctype=private&pvtkey=k1". The comparison minds case, so
// "Default" would be sent as a private key.
QByteArray syncAccountForm(const QString &user, const QString &password, const QString &key)
{
    if (key == QLatin1String("default"))
        return form(QStringLiteral("username=%1&password=%2&enctype=default"), {escaped(user), escaped(password)});
    return form(QStringLiteral("username=%1&password=%2&enctype=private&pvtkey=%3"), {escaped(user), escaped(password), escaped(key)});
}

} // namespace

void ScriptController::CreateKavoraSyncAccount(const QString &user, const QString &password, const QString &key)
{
    // Checked before the form is built, so that on a refusal neither the password nor the key
    // leaves the program.
    if (!preCheck(QStringLiteral("Proxy Failure:Create Kavora sync account details failed")))
        return;
    setupConnectionForURL(serviceAddress(QStringLiteral("/kavoraweb/appjsp/KVWebSyncAccountConfigure.jsp")),
                          syncAccountForm(user, password, key), kXMLFormat, true);
}

// Sends the same form as CreateKavoraSyncAccount to another script, so the rule about the key
// "default" holds here too.
void ScriptController::GetKavorasyncAccountUsernameAndPassword(const QString &user, const QString &password, const QString &key)
{
    if (!preCheck(QStringLiteral("Proxy Failure:Get Kavora sync account details failed")))
        return;
    setupConnectionForURL(serviceAddress(QStringLiteral("/cgi-bin/v1/user-details.cgi")), syncAccountForm(user, password, key),
                          kXMLFormat, true);
}

void ScriptController::configureAccountASDefault(const QString &server, const QString &user, const QString &password)
{
    if (!preCheck(QStringLiteral("Proxy Failure: configure account details failed")))
        return;
    trace(QStringLiteral("configureAccount called for user : %1").arg(user));
    setupConnectionForURL(serverAddress(server, QStringLiteral("/sc/stova/configureAccount")),
                          form(QStringLiteral("uid=%1&pwd=%2&enctype=default"), {escaped(user), escaped(password)}), kXMLFormat,
                          true);
}

// The key is sent as it is given. Unlike in syncAccountForm the text "default" has no special
// meaning here; an account meant to have the default encryption goes through
// configureAccountASDefault.
void ScriptController::configureAccountASPrivate(const QString &server, const QString &user, const QString &password,
                                                 const QString &key)
{
    trace(QStringLiteral("configureAccount as private called for user : %1").arg(user));
    if (!preCheck(QStringLiteral("Proxy Failure: configure account details failed")))
        return;
    setupConnectionForURL(serverAddress(server, QStringLiteral("/sc/stova/configureAccount")),
                          form(QStringLiteral("uid=%1&pwd=%2&enctype=private&pvtkey=%3"),
                               {escaped(user), escaped(password), escaped(key)}),
                          kXMLFormat, true);
}

void ScriptController::getAccountQuota(const QString &server, const QString &user, const QString &password)
{
    trace(QStringLiteral("getAccountQuota called for user : %1").arg(user));
    setupConnectionForURL(serverAddress(server, QStringLiteral("/stova/getAccountQuota")),
                          form(QStringLiteral("uid=%1&pwd=%2"), {escaped(user), escaped(password)}), kXMLFormat, false);
}

void ScriptController::validateEncryptionKey(const QString &server, const QString &user, const QString &password,
                                             const QString &key)
{
    trace(QStringLiteral("validatePvtKey called for user : %1").arg(user));
    setupConnectionForURL(serverAddress(server, QStringLiteral("/stova/validatePvtKey")),
                          form(QStringLiteral("uid=%1&pwd=%2&pvtkey=%3"), {escaped(user), escaped(password), escaped(key)}),
                          kXMLFormat, false);
}

void ScriptController::DisplayQuota(const QString &server, const QString &user, const QString &password)
{
    trace(QStringLiteral("getUsedQuota called for user : %1").arg(user));
    setupConnectionForURL(serverAddress(server, QStringLiteral("/stova/getUsedQuota")),
                          form(QStringLiteral("uid=%1&pwd=%2"), {escaped(user), escaped(password)}), kXMLFormat, false);
}

void ScriptController::getAccountDetails(const QString &user, const QString &password)
{
    trace(QStringLiteral("login/appLogin called for user : %1").arg(user));
    // The reply is read as JSON, whatever the script's name says. ConnectionDidReceivedData still
    // recognises a "<root>" document among JSON replies, which is how a refusal in XML gets
    // through.
    setupConnectionForURL(serviceAddress(QStringLiteral("/sc/cgi-bin/get_kvsync_stova_details_xml_ip.cgi")),
                          form(QStringLiteral("username=%1&password=%2"), {escaped(user), escaped(password)}), kJSONFormat, true);
}

void ScriptController::getAllURLs(const QString &user, const QString &password, const QString &accessToken)
{
    trace(QStringLiteral("login/appLogin called for user : %1").arg(user));
    setupConnectionForURL(serviceAddress(QStringLiteral("/login/appLogin")),
                          form(QStringLiteral("username=%1&password=%2&access_token=%3"),
                               {escaped(user), escaped(password), escaped(accessToken)}),
                          kJSONFormat, false);
}

// The computer's name and id are escaped too: a name with "&" or "=" would
// otherwise split into fields of its own.
void ScriptController::linkComputer(const QString &user, const QString &password, const QString &systemName,
                                    const QString &systemID)
{
    trace(QStringLiteral("devices/link called for user : %1").arg(user));
    setupConnectionForURL(serviceAddress(QStringLiteral("/devices/link")),
                          form(QStringLiteral("username=%1&password=%2&name=%3&type=1&id=%4"),
                               {escaped(user), escaped(password), escaped(systemName), escaped(systemID)}),
                          kJSONFormat, false);
}

void ScriptController::unlinkComputer(const QString &user, const QString &password, const QString &systemName,
                                      const QString &systemID)
{
    trace(QStringLiteral("devices/unlink called for user : %1").arg(user));
    setupConnectionForURL(serviceAddress(QStringLiteral("/devices/unlink")),
                          form(QStringLiteral("username=%1&password=%2&name=%3&type=1&id=%4"),
                               {escaped(user), escaped(password), escaped(systemName), escaped(systemID)}),
                          kJSONFormat, false);
}

void ScriptController::forgotPassword(const QString &email)
{
    trace(QStringLiteral("forgotpwd called for user : %1").arg(email));
    setupConnectionForURL(serviceAddress(QStringLiteral("/forgotpwd")), form(QStringLiteral("email=%1"), {escaped(email)}),
                          kJSONFormat, false);
}

void ScriptController::changePassword(const QString &user, const QString &password)
{
    trace(QStringLiteral("changePassword called for user : %1").arg(user));
    setupConnectionForURL(serviceAddress(QStringLiteral("/login")),
                          form(QStringLiteral("username=%1&password=%2&access_token=Y"), {escaped(user), escaped(password)}),
                          kJSONFormat, false);
}

// A signed request is escaped as well: it is Base64 with "+", "/" and "=",
// which a form would otherwise read differently.
void ScriptController::loginFBClient(const QString &signedRequest)
{
    trace(QStringLiteral("facebook/login called"));
    setupConnectionForURL(serviceAddress(QStringLiteral("/facebook/login")),
                          form(QStringLiteral("signed_request=%1"), {escaped(signedRequest)}), kJSONFormat, false);
}

void ScriptController::linkFBAccount(const QString &signedRequest, const QString &user, const QString &password)
{
    trace(QStringLiteral("facebook/linkFBAccount called for user : %1").arg(user));
    setupConnectionForURL(serviceAddress(QStringLiteral("/facebook/linkFBAccount")),
                          form(QStringLiteral("signed_request=%1&username=%2&password=%3"),
                               {escaped(signedRequest), escaped(user), escaped(password)}),
                          kJSONFormat, false);
}

// Paths and the key are escaped like every other value: a name holding "&"
// must reach the server as one field.
void ScriptController::rename(const QString &server, const QString &user, const QString &password, const QString &oldPath,
                              const QString &newPath)
{
    // The key is not a parameter but the member mPrivateKey, so it has to be set before the call.
    // The field is sent even when the key is empty.
    setupConnectionForURL(serverAddress(server, QStringLiteral("/stova/renameFileFolder")),
                          form(QStringLiteral("uid=%1&pwd=%2&pvtKey=%3&oldpath=%4&newpath=%5"),
                               {escaped(user), escaped(password), escaped(mPrivateKey), escaped(oldPath), escaped(newPath)}),
                          kXMLFormat, false);
}

void ScriptController::download(const QString &server, const QString &user, const QString &password, const QString &path)
{
    // The folder set on the client decides the way. Without one the whole reply is held in memory
    // and read as an XML answer; with one the bytes are streamed to a file, and the delegate gets
    // that file's path and size.
    const QUrl url = serverAddress(server, QStringLiteral("/stova/downloadFile"));
    const QByteArray body =
        form(QStringLiteral("uid=%1&pwd=%2&pvtkey=%3&p=%4"), {escaped(user), escaped(password), escaped(mPrivateKey), escaped(path)});
    if (mDownloadFolder.isEmpty())
        setupConnectionForURL(url, body, kXMLFormat, false);
    else
        downloadToFolder(url, body, path);
}

QString ScriptController::accountFileName(const QString &accountPath)
{
    // The leading slash makes the path absolute, so that ".." parts are resolved before the last
    // name is taken: "docs/../a.txt" gives "a.txt" and "docs/" gives "docs". An empty path becomes
    // "/" and has no name.
    const QString name = QFileInfo(QDir::cleanPath(QStringLiteral("/") + accountPath)).fileName();
    // These two name a folder, not a file, and turn into the empty string that callers take for
    // "no file".
    return name == QLatin1String(".") || name == QLatin1String("..") ? QString() : name;
}

// Gives the first free name in the folder for a file of the account, or an empty string when there
// is no folder or no file name. The name is free only at the moment of looking; saveDownload deals
// with one that is taken afterwards.
QString ScriptController::downloadTarget(const QString &folder, const QString &accountPath)
{
    const QString name = accountFileName(accountPath);
    if (folder.isEmpty() || name.isEmpty())
        return {};
    const QFileInfo named(name);
    // The number goes before the last suffix: "a.tar.gz" is split into "a.tar" and ".gz". A name
    // such as ".profile" has nothing before its dot, so it counts whole as the base and gets no
    // suffix, which gives ".profile (2)" and not " (2).profile".
    const QString base = named.completeBaseName().isEmpty() ? name : named.completeBaseName();
    const QString suffix = named.completeBaseName().isEmpty() || named.suffix().isEmpty() ? QString() : QLatin1Char('.') + named.suffix();
    QString target = QDir(folder).filePath(name);
    // Counting starts at 2 because the plain name is the first: after "report.pdf" comes "report
    // (2).pdf". The link check is needed as well, since exists() follows a link and says no for
    // one whose target is gone, although the name is taken.
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = QDir(folder).filePath(QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix));
    return target;
}

// The hidden temporary of a download cut short by a crash or a kill stays
// in her folder: one that no download has written to for an hour is such a
// leftover (a running download writes as its bytes come).
void ScriptController::sweepStaleDownloads(const QString &folder)
{
    const QDateTime stale = QDateTime::currentDateTimeUtc().addSecs(-kStaleDownloadSeconds);
    // The hidden filter is needed for names that start with a dot, which the listing would
    // otherwise leave out. Links are excluded because their age would be read from the file they
    // point to.
    const QFileInfoList leftovers = QDir(folder).entryInfoList({QString::fromLatin1(kDownloadTemporary) + QLatin1Char('*')},
                                                                QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    // A leftover that cannot be removed is passed over without a trace line and is tried again at
    // the next download into the folder.
    for (const QFileInfo &leftover : leftovers)
        if (leftover.lastModified().toUTC() < stale && QFile::remove(leftover.filePath()))
            trace(QStringLiteral("Removed a download's leftover %1").arg(leftover.fileName()));
}

namespace {

// Carries the outcome from the worker thread back to the window's thread by value. One of the two
// texts is filled: the target on success, the failure otherwise.
struct SavedDownload
{
    QString target; // empty when the step failed
    QString failure;
};

// A whole download becomes her file under a free name, away from the
// window's thread: the temporary's private mode gives way to her umask's
// (it is hers as any file she saves), its bytes go to the disk, it takes a
// name no file took meanwhile (never writing one over), and the folder's
// record of that name goes to the disk too. "Saved as" is said of a file
// that is on the disk under its name, so that a crash just after leaves
// her the whole file. Closes fd, a descriptor of the temporary.
SavedDownload saveDownload(int fd, const QString &temporary, const QString &folder, const QString &accountPath)
{
    // Takes the error as an argument so that errno is read before close(), which may change it.
    const auto failed = [fd](int error) {
        ::close(fd);
        return SavedDownload{QString(), qt_error_string(error)};
    };
    // With a mask of 022 the file gets 0644, with 077 it gets 0600. The sync comes before the file
    // takes its name, so that a crash cannot leave the final name on contents that never reached
    // the disk.
    if (::fchmod(fd, 0666 & ~AtomicFile::fileCreationMask()) != 0 || ::fsync(fd) != 0)
        return failed(errno);
    QString target;
    // Looking for a free name and taking it are two steps, and another program can get in between.
    // In that case the next round looks again and finds a higher number; after 17 attempts it
    // gives up.
    for (int tries = 0;; ++tries) {
        target = ScriptController::downloadTarget(folder, accountPath);
        if (target.isEmpty())
            return failed(EINVAL);
        // This call and the test of errno below belong together: a call put between them could
        // replace the reason the name was not taken.
        if (KavoraRestoreExistingFiles::takeFreeName(temporary, target))
            break;
        // Only a name that already exists is worth another round. Other errors, such as a full
        // disk, would come back the same.
        if (errno != EEXIST || tries >= 16)
            return failed(errno);
    }
    ::close(fd);
    // By now the file has its name, so a folder that cannot be opened does not turn the result
    // into a failure.
    if (const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return SavedDownload{target, QString()};
}

} // namespace

// Recognises the service's XML answer by the first element inside "root": a "message" attribute
// that is neither empty nor "SUCCESS" is a refusal. XML with another root, or without that
// attribute, counts as file content. Only the first two start tags are needed, so the beginning of
// a long document is enough.
bool ScriptController::isServiceRefusal(const QByteArray &document)
{
    QXmlStreamReader xml(document);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("root") || !xml.readNextStartElement())
        return false;
    const QString message = xml.attributes().value(QLatin1String("message")).toString().trimmed();
    return !message.isEmpty() && message.compare(QLatin1String("SUCCESS"), Qt::CaseInsensitive) != 0;
}

// The file goes to a hidden temporary of the folder and takes its name only
// when it is whole; a name taken meanwhile is never written over. The
// server's refusal comes as its XML document, read as every reply.
void ScriptController::downloadToFolder(const QUrl &url, const QByteArray &body, const QString &accountPath)
{
    mLastURL = url;
    // Copied, because the member may be set to another folder while the transfer is still running.
    const QString folder = mDownloadFolder;
    // Local trouble with the file is reported as parsingFailedWithError, while a failed transfer
    // goes through connectionError. The handlers below keep their own copy of this function.
    auto refuse = [this](const QString &text) {
        trace(QStringLiteral("Download not written: %1").arg(text));
        if (mDelegate)
            mDelegate->parsingFailedWithError(text, this);
    };
    // Asked before anything is created or sent, only to learn whether the path names a file. The
    // name found here is dropped; the final one is chosen when the bytes are complete.
    if (downloadTarget(folder, accountPath).isEmpty()) {
        refuse(TRLocalizedString(QStringLiteral("The path names no file of the account.")));
        return;
    }
    sweepStaleDownloads(folder);
    // Created in the target folder and not in the system's temporary one, so that taking the final
    // name stays within one file system. It removes itself when its object is destroyed, which is
    // how the failure paths below clean up.
    auto *file = new QTemporaryFile(QDir(folder).filePath(QString::fromLatin1(kDownloadTemporary) + QStringLiteral("XXXXXX")), this);
    if (!file->open()) {
        refuse(TRLocalizedString(QStringLiteral("The file could not be written in %1: %2")).arg(folder, file->errorString()));
        delete file;
        return;
    }
    const KVHttpRequest request = KVWebRequest::formRequest(url, body, requestTls(), kUploadTimeoutMs);
    QNetworkReply *reply = transfer(request.request, request.body, nullptr);
    // From here the reply owns the temporary, so the deletion of the reply also removes a partial
    // file.
    file->setParent(reply);
    // Every byte is her file until the reply says otherwise: a file of hers
    // may well be XML. The first bytes are kept too, in case they are the
    // service's refusal, which is short.
    auto head = std::make_shared<QByteArray>();
    // Shared, like the first bytes above, between two handlers that outlive this method.
    auto writeFailed = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::readyRead, reply, [reply, file, head, writeFailed] {
        const QByteArray bytes = reply->readAll();
        if (head->size() < InputBounds::kMaxReplyBytes)
            head->append(bytes.left(InputBounds::kMaxReplyBytes - head->size()));
        // A short write usually means a full disk. The flag has to be set before abort(), because
        // aborting makes the reply emit finished, and that handler would otherwise report a broken
        // connection instead of the write error.
        if (file->write(bytes) != bytes.size()) {
            *writeFailed = true;
            reply->abort();
        }
    });
    // The order of the checks decides what is reported: first our own write error, then the
    // service's refusal, then a network error, then an unexpected status. Only what passes all
    // four is saved as a file.
    connect(reply, &QNetworkReply::finished, this, [this, reply, file, head, writeFailed, folder, accountPath, refuse] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (*writeFailed) {
            refuse(TRLocalizedString(QStringLiteral("The file could not be written in %1: %2")).arg(folder, file->errorString()));
            return;
        }
        // Comes before the network error because Qt reports an HTTP status such as 403 as an error
        // too, and the service's own explanation in the body would be lost.
        if (isServiceRefusal(*head)) {
            ConnectionDidReceivedData(*head, kXMLFormat, status);
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            connectionFailedWithError(reply->errorString());
            return;
        }
        // A success status other than 200, such as 204, brings no complete file. What came is read
        // as an ordinary reply, which ends in a report or in the unreadable-reply failure.
        if (status != 200) {
            ConnectionDidReceivedData(*head, kXMLFormat, status);
            return;
        }
        const qint64 size = file->size();
        // The step that waits on the disk runs on a descriptor of its own:
        // the temporary stays the window thread's, and removes itself when
        // the step failed or its owner went first.
        const int held = file->flush() ? ::fcntl(file->handle(), F_DUPFD_CLOEXEC, 0) : -1;
        // Negative when the flush failed or no descriptor could be had. Without the flush, bytes
        // still in the temporary's buffer would be missing from what saveDownload syncs.
        if (held < 0) {
            refuse(TRLocalizedString(QStringLiteral("The file could not be written in %1: %2")).arg(folder, file->errorString()));
            return;
        }
        auto *watcher = new QFutureWatcher<SavedDownload>(this);
        // Moved away from the reply, which is about to be deleted and would take the temporary
        // with it while the worker is still giving it its name.
        file->setParent(watcher);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, file, folder, accountPath, size, refuse] {
            watcher->deleteLater();
            const SavedDownload saved = watcher->result();
            if (saved.target.isEmpty()) {
                refuse(TRLocalizedString(QStringLiteral("The file could not be written in %1: %2")).arg(folder, saved.failure));
                return;
            }
            // The bytes now live under the saved name, so the object must not try to remove its
            // file when the watcher is deleted.
            file->setAutoRemove(false);
            trace(QStringLiteral("Download of %1 written to %2").arg(accountPath, saved.target));
            if (mDelegate)
                mDelegate->didScriptControllerFinishedSuccessfully(
                    QVariantMap{{QStringLiteral("message"), QStringLiteral("SUCCESS")},
                                {QStringLiteral("file"), saved.target},
                                {QStringLiteral("size"), size}},
                    this);
        });
        // Set after the connection above, so that a worker that finishes at once is still noticed.
        // The worker gets the descriptor, which it closes, and the file's name, but never the file
        // object, which belongs to this thread.
        watcher->setFuture(QtConcurrent::run(saveDownload, held, file->fileName(), folder, accountPath));
    });
}

// Posts either the multipart or, when that is null, the body; the reply is the caller's to delete.
// Each transfer gets its own manager, a child of this client, so destroying the client also ends a
// running transfer.
QNetworkReply *ScriptController::transfer(const QNetworkRequest &request, const QByteArray &body, QHttpMultiPart *multipart)
{
    auto *manager = KVWebRequest::followRedirectsOnOriginOnly(new QNetworkAccessManager(this));
    KVWebRequest::useProxy(*manager, requestProxy());
    QNetworkReply *reply = multipart ? manager->post(request, multipart) : manager->post(request, body);
    // Callers delete only the reply; the manager follows it, or one would stay behind for each
    // transfer until the client goes.
    connect(reply, &QObject::destroyed, manager, &QObject::deleteLater);
    return reply;
}

// Gives the folder part of an absolute path: "/home/a/b.txt" splits into "", "home", "a" and
// "b.txt", and the middle ones give "/home/a". The first piece is dropped on the assumption that
// it is the empty one before the leading slash.
QString ScriptController::uploadFolderField(const QString &localPath)
{
    const QStringList components = localPath.split(QLatin1Char('/'));
    // A file at the top, such as "/b.txt", has only two pieces. The result is empty but not null,
    // a difference uploadFields makes use of.
    if (components.size() < 3)
        return QStringLiteral("");
    return QLatin1Char('/') + components.mid(1, components.size() - 2).join(QLatin1Char('/'));
}

QList<QPair<QString, QString>> ScriptController::uploadFields(const QString &user, const QString &password, const QString &key,
                                                              const QString &localPath)
{
    const QList<QPair<QString, QString>> all = {{QStringLiteral("uid"), user},
                                                {QStringLiteral("pwd"), password},
                                                {QStringLiteral("pvtkey"), key},
                                                {QStringLiteral("uploadfile"), localPath},
                                                {QStringLiteral("p"), uploadFolderField(localPath)}};
    // The list ends at the first missing value, and what follows is left out as well, so the order
    // above matters. With no key only "uid" and "pwd" are sent, and the folder field "p" is gone
    // even though its value is known.
    QList<QPair<QString, QString>> fields;
    for (const auto &field : all) {
        // "p" of a file at the top is an empty value, not an absent one.
        if (field.second.isNull() || (field.second.isEmpty() && field.first != QLatin1String("p")))
            break;
        fields.append(field);
    }
    return fields;
}

// Works out the account path of an upload from the same fields that upload sends, so that the two
// agree. "/home/a/b.txt" gives "/home/a/b.txt" with a key, but "/b.txt" without one, since the
// folder field is then not sent.
QString ScriptController::uploadedPath(const QString &user, const QString &password, const QString &key, const QString &localPath)
{
    QString folder;
    for (const auto &[name, value] : uploadFields(user, password, key, localPath))
        if (name == QLatin1String("p"))
            folder = value;
    return folder + QLatin1Char('/') + QFileInfo(localPath).fileName();
}

void ScriptController::upload(const QString &server, const QString &user, const QString &password, const QString &localPath)
{
    const QUrl url = serverAddress(server, QStringLiteral("/stova/uploadFile"));
    if (!url.isValid()) {
        // Reported to the delegate before this method returns, as is a file that cannot be read,
        // so a caller has to be ready for an answer during the call.
        connectionFailedWithError(QStringLiteral("no valid server to send %1 to").arg(localPath));
        return;
    }
    mLastURL = url;
    // Has no owner until the multipart takes it over further down, which is why the early return
    // deletes it by hand.
    auto *file = new QFile(localPath);
    if (!QFileInfo(localPath).isFile() || !file->open(QIODevice::ReadOnly)) {
        trace(QStringLiteral("Upload of %1 not started: %2").arg(localPath, file->errorString()));
        if (mDelegate)
            mDelegate->parsingFailedWithError(
                TRLocalizedString(QStringLiteral("The file could not be read: %1")).arg(file->errorString()), this);
        delete file;
        return;
    }
    // A boundary of its own for each upload: a fixed one that the file
    // happens to hold would cut the file short at the server.
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const auto &[name, value] : uploadFields(user, password, mPrivateKey, localPath)) {
        // The local path is only a placeholder in the field list; the contents go in the file part
        // added last.
        if (name == QLatin1String("uploadfile"))
            continue;
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"%1\"").arg(name));
        part.setBody(value.toUtf8());
        multipart->append(part);
    }
    QHttpPart filePart;
    QString fileName = QFileInfo(localPath).fileName();
    // A quotation mark in the name would end the quoted filename in the header too early, so
    // "a\"b.txt" is sent as "a_b.txt".
    fileName.replace(QLatin1Char('"'), QLatin1Char('_'));
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"uploadFile\"; filename=\"%1\"").arg(fileName));
    filePart.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    // The contents are read from the disk while they are sent, not loaded beforehand, so the open
    // file has to live as long as the request. The chain for that is file, multipart, reply: each
    // is made a child of the next.
    filePart.setBodyDevice(file);
    file->setParent(multipart);
    multipart->append(filePart);

    KVHttpRequest request = KVWebRequest::formRequest(url, QByteArray(), requestTls(), kUploadTimeoutMs);
    // The header must name the very boundary the multipart writes between its parts, or the server
    // could not tell them apart.
    request.request.setHeader(QNetworkRequest::ContentTypeHeader,
                              QByteArray("multipart/form-data; boundary=") + multipart->boundary());
    QNetworkReply *reply = transfer(request.request, QByteArray(), multipart);
    multipart->setParent(reply);
    // The answer is kept in memory until it is read in one piece below, so its size is held within
    // bounds.
    URLConnection::limitSize(reply);
    // The server's answer says whether the file was stored.
    connect(reply, &QNetworkReply::finished, this, [this, reply, localPath] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        trace(QStringLiteral("Upload of %1 ended with status %2 %3").arg(localPath).arg(status).arg(reply->errorString()));
        const QByteArray answer = reply->readAll();
        // An HTTP error often brings a document that says why, so a reply with a body is read even
        // when Qt reports an error. Only an empty one counts as a failed connection.
        if (reply->error() != QNetworkReply::NoError && answer.isEmpty())
            connectionFailedWithError(reply->errorString());
        else
            ConnectionDidReceivedData(answer, kXMLFormat, status);
    });
}

// Despite its name this returns at once, and the callback runs later. It leaves the connection
// member, the last address and the answered flag alone, so these requests can run beside an
// ordinary one. An empty JSON object gives the same empty map as a failure, so a caller cannot
// tell the two apart.
void ScriptController::waitForAnswer(const QUrl &url, const QByteArray &body, Result result)
{
    auto *connection = new ScriptURLConnection(ScriptURLConnection::formRequest(url), body, std::nullopt, this);
    // Exactly one answer, an empty one for every failure; the trace says
    // which (the size of a reply, never its text).
    connect(connection, &ScriptURLConnection::ConnectionDidReceivedData, this,
            [this, connection, result, url](const QByteArray &data, int status) {
                connection->deleteLater();
                // The callback takes a map, so a JSON list is treated like an unreadable reply.
                const QJsonDocument document = QJsonDocument::fromJson(data);
                if (!document.isObject())
                    traceUnreadable(data.size(), url, status, QStringLiteral("no JSON object"));
                result(document.isObject() ? document.toVariant().toMap() : QVariantMap());
            });
    connect(connection, &ScriptURLConnection::connectionFailedWithError, this,
            [this, connection, result, url](const QString &error, int) {
                connection->deleteLater();
                trace(QStringLiteral("Connection : %1 , error %2 ").arg(url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo), error));
                result(QVariantMap());
            });
    connection->startLoading();
}

void ScriptController::getComputerStatus(const QString &user, const QString &password, const QString &systemID, Result result)
{
    trace(QStringLiteral("devices/getStatus called for user : %1").arg(user));
    waitForAnswer(serviceAddress(QStringLiteral("/devices/getStatus")),
                  form(QStringLiteral("username=%1&password=%2&id=%3"), {escaped(user), escaped(password), escaped(systemID)}),
                  std::move(result));
}

void ScriptController::shareFile(const QString &user, const QString &password, const QString &path, Result result)
{
    Q_UNUSED(path); // the service's answer names the account's pages; the path is the caller's
    trace(QStringLiteral("shareFile called for user : %1").arg(user));
    waitForAnswer(serviceAddress(QStringLiteral("/login/appLogin")),
                  form(QStringLiteral("username=%1&password=%2&access_token=Y"), {escaped(user), escaped(password)}),
                  std::move(result));
}

void ScriptController::getPublicLink(const QString &user, const QString &password, const QString &path, const QString &fileType,
                                     Result result)
{
    trace(QStringLiteral("getPublicLink called for user : %1").arg(user));
    waitForAnswer(serviceAddress(QStringLiteral("/share/getPublicLink")),
                  form(QStringLiteral("username=%1&password=%2&path=%3&type=%4"),
                       {escaped(user), escaped(password), escaped(path), escaped(fileType)}),
                  std::move(result));
}

// Handles a reply in a fixed order: the raw bytes go to the delegate, then the parsed result, and
// if neither reading below reported anything, the failure. A delegate that implements both calls
// therefore hears of one reply more than once.
void ScriptController::ConnectionDidReceivedData(const QByteArray &data, const QString &outputFormat, int status)
{
    if (mDelegate)
        mDelegate->didReceiveReply(data, this);
    // Cleared for each reply, so that a report from an earlier one does not hide that this one
    // could not be read.
    mAnswered = false;
    mLastStatus = status;
    const QString text = QString::fromUtf8(data);
    // Bytes that are not UTF-8 are replaced while decoding, so encoding the text again gives
    // different bytes. This catches them without a decoder that reports errors.
    const bool validText = text.toUtf8() == data;
    // Done for both formats and in addition to the reading below, so an XML reply can give the
    // delegate a map from each. Only the bare tag counts, in either case; one with attributes does
    // not match.
    if (validText && text.contains(QLatin1String("<root>"), Qt::CaseInsensitive))
        parsedDataForUser(text);
    if (outputFormat != kJSONFormat) {
        xmlParser.parseXMLFile(data);
    } else {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(data, &error);
        // A parse error becomes an invalid value, which parsedJSONArray treats as missing JSON.
        parsedJSONArray(error.error == QJsonParseError::NoError ? document.toVariant() : QVariant());
    }
    // An empty reply, a proxy's error page, a cut or foreign document: the
    // caller waiting on this request hears that it failed.
    if (!mAnswered)
        unreadable(data.size(),
                   outputFormat == kJSONFormat ? QStringLiteral("no JSON object or list") : QStringLiteral("no reply element"));
}

void ScriptController::unreadable(qsizetype size, const QString &reason)
{
    // Set here too, because the XML parser may report its error while ConnectionDidReceivedData is
    // still running; its last check would otherwise report the same failure a second time.
    mAnswered = true;
    traceUnreadable(size, mLastURL, mLastStatus, reason);
    if (mDelegate)
        mDelegate->parsingFailedWithError(unreadableReplyMessage(), this);
}

// A reply may carry an account's passwords: the trace names its size.
void ScriptController::traceUnreadable(qsizetype size, const QUrl &url, int status, const QString &reason) const
{
    trace(QStringLiteral("Parsing failed. For Data : <%1 bytes> from %2 (HTTP status %3) , Reason : %4")
              .arg(size)
              .arg(url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo))
              .arg(status)
              .arg(reason));
}

QString ScriptController::unreadableReplyMessage()
{
    return TRLocalizedString(QStringLiteral("The account service's answer could not be read."));
}

void ScriptController::connectionFailedWithError(const QString &error)
{
    trace(QStringLiteral("Connection : %1 , error %2 ").arg(mLastURL.toString(QUrl::RemoveQuery), error));
    if (mDelegate)
        mDelegate->connectionError(kConnectionFailureMessage, this);
}

// Reads attributes out of a reply without parsing it as XML. In <root><login message="ERROR"
// desc="Bad name"></login></root> the first word has no "=" and is skipped, and the other two give
// message = ERROR and desc = Bad name.
QVariantMap ScriptController::keyValueWords(const QString &text)
{
    // Success is the assumption: it stands unless the text brings a "message" of its own, which
    // replaces it.
    QVariantMap result{{QStringLiteral("message"), QStringLiteral("SUCCESS")}};
    // Words end at spaces outside quotes: a quoted value ("Invalid username
    // or password") is one word, whole.
    QStringList words;
    QString word;
    bool quoted = false;
    for (const QChar c : text) {
        // The mark switches the state but stays in the word, because the reading below needs it to
        // find where the value ends. After a mark that is never closed, the rest of the text is
        // one word.
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (c == QLatin1Char(' ') && !quoted) {
            words.append(word);
            word.clear();
        } else {
            word += c;
        }
    }
    // The last word has no space after it and would be lost without this.
    words.append(word);
    for (const QString &word : std::as_const(words)) {
        // The first "=" separates key and value, so further ones belong to the value. Several
        // spaces in a row make empty words, which are skipped here.
        const qsizetype equals = word.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        QString key = word.left(equals);
        key.remove(QLatin1Char('"'));
        const QString rest = word.mid(equals + 1);
        // The search starts after the opening mark. Empty quotes give 1 and so an empty value; -1
        // means the value is not quoted or its closing mark is missing, and the looser reading
        // below takes over.
        const qsizetype closing = rest.startsWith(QLatin1Char('"')) ? rest.indexOf(QLatin1Char('"'), 1) : -1;
        if (closing > 0) {
            result.insert(key, rest.mid(1, closing - 1));
            continue;
        }
        // An unquoted value ends at the next "=", so "a=b=c" gives "b" for "a".
        QString value = rest.section(QLatin1Char('='), 0, 0);
        value.remove(QLatin1Char('"'));
        // An unquoted last value still has the closing tags attached: "OK></login></root>" is cut
        // at "><" and leaves "OK".
        if (value.contains(QLatin1String("</login>"))) {
            const qsizetype cut = value.indexOf(QLatin1String("><"));
            // Without the mark the closing tags start at "</login>".
            value = value.left(cut >= 0 ? cut : value.indexOf(QLatin1String("</login>")));
        }
        // A key that occurs twice keeps its last value.
        result.insert(key, value);
    }
    return result;
}

void ScriptController::parsedDataForUser(const QString &text)
{
    mAnswered = true;
    if (mDelegate)
        mDelegate->didScriptControllerFinishedSuccessfully(keyValueWords(text), this);
}

void ScriptController::parsedJSONArray(const QVariant &value)
{
    // Must name the same cases as the branches below: it says whether one of them will report.
    // Missing JSON without mReportsMissingJSON is not among them, and the caller then reports the
    // reply as unreadable.
    const bool report = (!value.isValid() && mReportsMissingJSON) || value.typeId() == QMetaType::QVariantMap
                        || value.typeId() == QMetaType::QVariantList;
    // Worked out before the delegate is looked at, so that a client without one does not trace a
    // good reply as unreadable. The earlier value is kept, since a "<root>" text may already have
    // been reported.
    mAnswered = mAnswered || report;
    if (!mDelegate)
        return;
    if (!value.isValid() && mReportsMissingJSON)
        mDelegate->didScriptControllerFinishedSuccessfully(kUnexpectedResult, this);
    else if (value.typeId() == QMetaType::QVariantMap)
        mDelegate->didScriptControllerFinishedSuccessfully(QVariantMap(value.toMap()), this);
    else if (value.typeId() == QMetaType::QVariantList)
        mDelegate->didScriptControllerFinishedSuccessfully(QVariantList(value.toList()), this);
}

void ScriptController::parsedData(const QVariantMap &data)
{
    // From here on a fault later in the same document is only traced by parseError and no longer
    // reported as a failure.
    mAnswered = true;
    if (mDelegate)
        mDelegate->didScriptControllerFinishedSuccessfully(data, this);
}

void ScriptController::parseError(const QString &error, const QByteArray &data)
{
    // What was reported before the fault stands; a document that reported
    // nothing is the caller's failure.
    if (mAnswered) {
        trace(QStringLiteral("Parsing failed. For Data : <%1 bytes> , Reason : %2").arg(data.size()).arg(error));
        return;
    }
    unreadable(data.size(), error);
}

} // namespace kavora::app
