#include "StandInStringEncode.h"

#include <QCryptographicHash>
#include <QFile>

namespace {

// What callers put in front of every packed text.
const QString kEncodePrefix = QStringLiteral("Q7mZ2xR4kT");

QByteArray strictlyDecoded(const QByteArray &base64, bool *ok)
{
    const auto result = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
    *ok = *ok && bool(result) && !base64.isEmpty();
    return result.decoded;
}

} // namespace

StandInStringEncode::StandInStringEncode(StandInSession &session) : mSession(session)
{
}

QString StandInStringEncode::encodedForm(const QString &secret)
{
    return QStringLiteral("kvse1:")
        + QString::fromLatin1(
            QCryptographicHash::hash("stand-in secret\n" + secret.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString StandInStringEncode::unpack(const QString &packed)
{
    bool ok = true;
    const QByteArray once = strictlyDecoded(packed.toLatin1(), &ok);
    const QString frame = QString::fromUtf8(strictlyDecoded(once, &ok));
    if (!ok || frame.size() < 11)
        return {};
    const int pad = frame.left(1).toInt(&ok);
    const qint64 length = ok ? frame.mid(1, 10).toLongLong(&ok) : -1;
    const QString body = frame.mid(11);
    if (!ok || pad < 1 || pad > 4 || length < 1 || body.size() != length + pad
        || body.right(pad) != QString(pad, QLatin1Char('#')))
        return {};
    return body.left(length);
}

int StandInStringEncode::run()
{
    const StandInArguments &arguments = mSession.arguments();
    const QString text = arguments.value(QStringLiteral("--string-encode"));
    const QString outFile = arguments.value(QStringLiteral("--out-file"));
    if (outFile.isEmpty())
        return mSession.fail(QStringLiteral("kvstova error: syntax or usage error: --string-encode needs --out-file"),
                             StandInSession::Usage);
    const QString secret = text.startsWith(kEncodePrefix) ? unpack(text.mid(kEncodePrefix.size())) : QString();
    if (secret.isEmpty())
        return mSession.fail(QStringLiteral("kvstova error: the text to encode is not in the expected form"),
                             StandInSession::Usage);
    // Written in place: the file the caller made keeps its owner-only mode.
    QFile out(outFile);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(encodedForm(secret).toLatin1()) < 0
        || !out.flush())
        return mSession.fail(QStringLiteral("kvstova error: cannot write %1").arg(outFile), StandInSession::Usage);
    return StandInSession::Ok;
}
