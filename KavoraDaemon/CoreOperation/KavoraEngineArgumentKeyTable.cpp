#include "KavoraDaemon/CoreOperation/KavoraEngineArgumentKeyTable.h"

#include <QHash>

const QList<QPair<QString, QString>> &KavoraEngineArgumentKeyTable::rows()
{
    static const QList<QPair<QString, QString>> table = {
        {QStringLiteral("--files-from=%@"), QStringLiteral("MFileFromArgument")},
        {QStringLiteral("--o=%@"), QStringLiteral("MOutputFileArgument")},
        {QStringLiteral("--e=%@"), QStringLiteral("MErrorFileArgument")},
        {QStringLiteral("--relative"), QStringLiteral("MRelativeArgument")},
        {QStringLiteral("--add-progress"), QStringLiteral("MAddProgressArgument")},
        {QStringLiteral("--trash"), QStringLiteral("MTrashArgument")},
        {QStringLiteral("--xml-output"), QStringLiteral("MXmlOutputrgument")},
        {QStringLiteral("--encode"), QStringLiteral("MEncodeArgument")},
        {QStringLiteral("--timeout=%d"), QStringLiteral("MTimeoutArgument")},
        {QStringLiteral("--bw-file=%@"), QStringLiteral("MBandWidthArgument")},
        {QStringLiteral("--pvt-key=%@"), QStringLiteral("MPrivateKeyArgument")},
        {QStringLiteral("--password-file=%@"), QStringLiteral("MPasswordFileArgument")},
        {QStringLiteral("--def-local=%d"), QStringLiteral("MNoAuthArgument")},
        {QStringLiteral("--temp=%@"), QStringLiteral("MtempPathArgument")},
        {QStringLiteral("--no-versions"), QStringLiteral("MNoVersionArgument")},
        {QStringLiteral("--enc-opt"), QStringLiteral("MEncryptedFileOptionArgument")},
        {QStringLiteral("--portable"), QStringLiteral("MPortableArgument")},
        {QStringLiteral("--portable-dest=%@/"), QStringLiteral("MPortableDestinationArgument")},
        {QStringLiteral("/"), QStringLiteral("MRootArgument")},
        {QStringLiteral("--chk-cancel=%@"), QStringLiteral("MChkCancelArgument")},
        {QStringLiteral("--nick-name=%@"), QStringLiteral("MNickNameArgument")},
        {QStringLiteral("--device-id=%@"), QStringLiteral("MDeviceIdArgument")},
        {QStringLiteral("--type"), QStringLiteral("MTypeArgument")},
        {QStringLiteral("--proxy="), QStringLiteral("MEmptyProxyArgument")},
        {QStringLiteral("--seekid"), QStringLiteral("MSeekIdArgument")},
        {QStringLiteral("--mask-name"), QStringLiteral("MMaskNameArgument")},
        {QStringLiteral("--port="), QStringLiteral("MPortArgument")},
        {QStringLiteral("cluPath"), QStringLiteral("MCluPath")},
        {QStringLiteral("destination"), QStringLiteral("MDestinationPath")},
        {QStringLiteral("proxy"), QStringLiteral("MProxy")},
        {QStringLiteral("userAtServer"), QStringLiteral("MUserAtServer")},
        {QStringLiteral("restoreLocation"), QStringLiteral("MRestoreLocation")},
        {QStringLiteral("--no-relative"), QStringLiteral("MNoRelativeArgument")},
        {QStringLiteral("--progress"), QStringLiteral("MProgressForRsyncArgument")},
        {QStringLiteral("--block-size=30720"), QStringLiteral("MBlockSize")},
        {QStringLiteral("--inplace"), QStringLiteral("MInplace")},
        {QStringLiteral("-t"), QStringLiteral("MT")},
        {QStringLiteral("--compress"), QStringLiteral("MCompress")},
        {QStringLiteral("--bwlimit=%.0f"), QStringLiteral("Mbwlimit")},
        {QStringLiteral("-v"), QStringLiteral("MV")},
        {QStringLiteral("--app-id=MAC"), QStringLiteral("MAppIDArgument")},
        {QStringLiteral("--bwrate=%@"), QStringLiteral("MBandWidthUpRateArgument")},
    };
    return table;
}

QString KavoraEngineArgumentKeyTable::keyForOption(const QString &optionText)
{
    static const QHash<QString, QString> keys = [] {
        QHash<QString, QString> map;
        for (const auto &row : rows())
            map.insert(row.first, row.second);
        return map;
    }();
    return keys.value(optionText);
}
