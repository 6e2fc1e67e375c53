#include "Kavora/Restore/RSyncDeleteController.h"

#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Kavora/Restore/RSyncScriptHost.h"
#include "CommonSources/AppModels/ScriptURLConnection.h"

#include <QUrl>

namespace {

const QString kFailure = QStringLiteral("Unable to perform the delete operation.");

QByteArray formValue(const QString &text)
{
    return KVStringExtensions::stringByAddingRFC3875PercentEscapesUsingEncoding(text).toUtf8();
}

} // namespace

RSyncDeleteController::RSyncDeleteController(const QVariantMap &userDetails, QObject *parent)
    : QObject(parent), mUserDetails(userDetails)
{
}

bool RSyncDeleteController::canDeleteFile(const QString &path)
{
    static const QStringList refused = {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("./"),
                                        QStringLiteral("././"), QStringLiteral("./.")};
    return !path.contains(QLatin1Char(';')) && !refused.contains(path);
}

QByteArray RSyncDeleteController::paramenterForUser(const QString &user, const QString &password, const QStringList &paths,
                                                    int length, int *taken)
{
    QByteArray body = "user=" + formValue(user) + "&password=" + formValue(password);
    int number = 0;
    int looked = 0;
    for (const QString &path : paths) {
        if (number == kBatchLimit)
            break;
        const QByteArray field = "&path" + QByteArray::number(number + 1) + '=' + formValue(RSyncScriptHost::escapedPath(path, false));
        if (body.size() + field.size() >= length)
            break;
        ++looked;
        if (!canDeleteFile(path))
            continue;
        body += field;
        ++number;
    }
    if (taken)
        *taken = looked;
    return body;
}

QUrl RSyncDeleteController::urlForUser(const QString &host) const
{
    const bool w2 = RSyncScriptHost(mUserDetails).isW2Account();
    return RSyncScriptHost::scriptRequest(host, w2 ? QStringLiteral("/cgi-bin/delete_mac_1206.cgi")
                                                   : QStringLiteral("/cgi-bin/delete_mac_long_1206.cgi"))
        .url();
}

void RSyncDeleteController::startDelete(const QStringList &paths)
{
    if (!mHasPendingSet) {
        mDeleteSet = paths;
        mTotal = paths.size();
        mRefused.clear();
        mHasPendingSet = true;
        mErrorOccurred = false;
    }
    const RSyncScriptHost account(mUserDetails);
    const QStringList batch = mDeleteSet.size() <= kBatchLimit ? mDeleteSet : mDeleteSet.mid(0, kBatchLimit - 1);
    int taken = 0;
    const QByteArray body = paramenterForUser(account.loggedUserName(), account.loggedPassword(), batch, kBodyLengthLimit, &taken);
    // What cannot be sent leaves the set now: no reply would ever confirm it.
    const QStringList tooLong = taken == 0 && !batch.isEmpty() ? QStringList{batch.first()} : QStringList();
    for (const QString &path : batch.mid(0, taken) + tooLong) {
        if (!canDeleteFile(path) || tooLong.contains(path)) {
            mRefused << path;
            mDeleteSet.removeOne(path);
        }
    }
    const int sent = int(std::count_if(batch.cbegin(), batch.cbegin() + taken, canDeleteFile));
    if (sent == 0) {
        received(QString(), 0);
        return;
    }
    QNetworkRequest request = RSyncScriptHost::scriptRequest(account.requestHost(), urlForUser(account.requestHost()).path());
    QNetworkRequest retry = request;
    retry.setUrl(urlForUser(account.retryHost()));
    auto *connection = new ScriptURLConnection(request, body, retry, this);
    connect(connection, &ScriptURLConnection::ConnectionDidReceivedData, this, [this, connection, sent](const QByteArray &data) {
        connection->deleteLater();
        received(QString::fromUtf8(data), sent);
    });
    connect(connection, &ScriptURLConnection::connectionFailedWithError, this, [this, connection](const QString &error) {
        connection->deleteLater();
        KVAppTrace::log(QStringLiteral("Delete operation failed with error: %1").arg(error));
        fail(error);
    });
    connection->startLoading();
    mRunning = true;
    emit deleteDidStart(this);
}

QString RSyncDeleteController::givenUpText(qsizetype deleted, qsizetype total)
{
    return tr("The deletion was stopped at sign-out or close; %1 of %2 items were deleted.").arg(deleted).arg(total);
}

void RSyncDeleteController::received(const QString &reply, int sentCount)
{
    const qsizetype pendingBefore = mDeleteSet.size();
    const QVariantList records = parseOutput(reply);
    if (!records.isEmpty())
        emit deleteDidReceiveData(records);
    const bool confirmedNone = sentCount > 0 && mDeleteSet.size() == pendingBefore;
    if (mCanceled && !mDeleteSet.isEmpty()) {
        mHasPendingSet = false;
        fail(givenUpText(mTotal - mDeleteSet.size() - mRefused.size(), mTotal));
    } else if (!mDeleteSet.isEmpty() && !mErrorOccurred && !confirmedNone) {
        startDelete({});
    } else if (!mDeleteSet.isEmpty() || !mRefused.isEmpty()) {
        fail(mRefused.isEmpty() ? kFailure : kFailure + QLatin1Char(' ') + tr("Not sent: %1").arg(mRefused.join(QStringLiteral(", "))));
    } else {
        mRunning = false;
        mHasPendingSet = false;
        emit deleteDidFinishSuccessfully(this);
    }
}

void RSyncDeleteController::fail(const QString &message)
{
    emit deleteDidFailWithError(message, this);
}

QVariantList RSyncDeleteController::parseOutput(const QString &reply)
{
    const QString marker = QLatin1Char('/') + RSyncScriptHost(mUserDetails).loggedUserName();
    QVariantList records;
    for (const QString &line : reply.split(QLatin1Char('\n'))) {
        const qsizetype at = line.indexOf(marker);
        // Only the account's own paths: the user segment must end there.
        if (at >= 0 && (line.size() == at + marker.size() || line.at(at + marker.size()) == QLatin1Char('/'))) {
            const QString path = line.mid(at + marker.size());
            mDeleteSet.removeOne(path.mid(1));
            if (line.startsWith(QLatin1String("unlink")))
                records.append(QVariantMap{{QStringLiteral("FilePath"), path}, {QStringLiteral("FileType"), QStringLiteral("File")}});
            else if (line.startsWith(QLatin1String("rmdir")))
                records.append(QVariantMap{{QStringLiteral("FilePath"), path}, {QStringLiteral("FileType"), QStringLiteral("Folder")}});
        } else if (line == QLatin1String("Invalid path.")) {
            mErrorOccurred = true;
            KVAppTrace::log(QStringLiteral("Delete operation failed with error: Invalid path."));
        }
    }
    return records;
}
