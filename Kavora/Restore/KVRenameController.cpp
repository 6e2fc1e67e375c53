#include "Kavora/Restore/KVRenameController.h"

#include "Kavora/Restore/KVDeviceCommand.h"
#include "CommonSources/Utility/ProxyController.h"
#include "CommonSources/StovaLib/TRSYNCParser.h"
#include "CommonSources/StovaLib/TRSYNCParserDictionaryData.h"

KVRenameController::KVRenameController(const QVariantMap &userDetails, QObject *parent)
    : QObject(parent), mUserDetails(userDetails)
{
}

QStringList KVRenameController::renameListLines(const QList<QPair<QString, QString>> &paths)
{
    QStringList lines;
    for (const auto &[oldPath, newPath] : paths)
        lines << QStringLiteral("--O=") + oldPath << QStringLiteral("--N=") + newPath;
    return lines;
}

void KVRenameController::startRenameWithPaths(const QList<QPair<QString, QString>> &paths)
{
    const QVariantMap object = {{QStringLiteral("proxyargument"), ProxyController().proxyArgument()},
                                {QStringLiteral("deviceid"), mDeviceId},
                                {QStringLiteral("fileslist"), renameListLines(paths)}};
    KVDeviceCommand::run(KVDeviceCommand::RenameItems, object, mUserDetails, this, [this](const KVDeviceCommand::Result &result) {
        if (result.output.contains(QLatin1String("kvstova error:")) || result.error.contains(QLatin1String("kvstova error:"))
            || result.output.trimmed().isEmpty()) {
            const QString failure = result.error.contains(QLatin1String("password mismatch"), Qt::CaseInsensitive)
                                        ? QStringLiteral("Password mismatch")
                                        : result.error;
            emit renameDiDFinish(failure.isEmpty() ? tr("The storage tool renamed nothing.") : failure, this);
            return;
        }
        ParseRenameOperation(result.output, result.error);
    });
}

void KVRenameController::ParseRenameOperation(const QString &output, QString error)
{
    bool failed = false;
    QString failures;
    TRSYNCParserDictionaryData record;
    for (const QString &line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (TRSYNCParser::ParseLineStr(line.trimmed(), &record, 10) != TRSYNCParser::Parsed)
            continue;
        const QVariantMap &values = record.dataDictionary;
        const QString status = values.value(QStringLiteral("op_status")).toString();
        const QString oldName = values.value(QStringLiteral("oldname")).toString();
        const QString newName = values.value(QStringLiteral("newname")).toString();
        if (status.compare(QLatin1String("success"), Qt::CaseInsensitive) == 0) {
            emit renameDidReceiveData(oldName, newName);
        } else if (status.compare(QLatin1String("failed"), Qt::CaseInsensitive) == 0) {
            emit renameDidReceiveErrors(values.value(QStringLiteral("desc")).toString(), oldName, newName);
            failures += values.value(QStringLiteral("desc")).toString();
            failed = true;
        } else if (!values.isEmpty()) {
            error += line;
            failed = true;
        }
    }
    if (!failed) {
        emit renameDiDFinish(QString(), this);
        return;
    }
    const QString text = error.trimmed().isEmpty() ? failures : error;
    emit renameDiDFinish(text.contains(QLatin1String("password mismatch"), Qt::CaseInsensitive) ? QStringLiteral("Password mismatch")
                                                                                               : text,
                         this);
}
