/*
 * Builds encrypted request fields from OpenSSL's random source and AES-128-CBC.
 * encryptURLComponent draws random bytes, puts them before the text, encrypts the whole and wraps
 * the result in Base64 lines. Failures travel as empty values: no random bytes end the call early,
 * and an empty cipher result gives an empty string.
 */
#include "CommonSources/Utility/KVSecurity.h"

#include <QStringList>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace {

QByteArray sixteenBytes(const QByteArray &text)
{
    // At most 16 bytes are taken, so the count appended below is never negative; the cipher reads
    // exactly 16 from each buffer.
    QByteArray bytes = text.left(16);
    bytes.append(16 - bytes.size(), '\0');
    return bytes;
}

} // namespace

QByteArray KVSecurity::randomDataOfLength(int length)
{
    QByteArray bytes(length, '\0');
    if (length <= 0 || RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), length) != 1)
        return {};
    return bytes;
}

QByteArray KVSecurity::AES128Operation(Operation operation, const QByteArray &data, const QByteArray &key,
                                       const QByteArray &iv)
{
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                                   EVP_CIPHER_CTX_free);
    const QByteArray keyBytes = sixteenBytes(key);
    const QByteArray ivBytes = sixteenBytes(iv);
    if (!context
        || EVP_CipherInit_ex(context.get(), EVP_aes_128_cbc(), nullptr,
                             reinterpret_cast<const unsigned char *>(keyBytes.constData()),
                             reinterpret_cast<const unsigned char *>(ivBytes.constData()), operation == Encrypt ? 1 : 0)
            != 1)
        return {};
    // Padding adds 1 to 16 bytes: 21 bytes of input give 32 of output, within the 37 reserved, and
    // truncate then cuts the rest.
    QByteArray output(data.size() + 16, '\0');
    int written = 0;
    int last = 0;
    auto *out = reinterpret_cast<unsigned char *>(output.data());
    if (EVP_CipherUpdate(context.get(), out, &written, reinterpret_cast<const unsigned char *>(data.constData()),
                         int(data.size()))
            != 1
        || EVP_CipherFinal_ex(context.get(), out + written, &last) != 1)
        return {};
    output.truncate(written + last);
    return output;
}

QString KVSecurity::base64Lines(const QByteArray &data)
{
    const QString text = QString::fromLatin1(data.toBase64());
    QStringList lines;
    for (qsizetype at = 0; at < text.size(); at += 64)
        lines << text.mid(at, 64);
    return lines.join(QStringLiteral("\r\n"));
}

QString KVSecurity::encryptURLComponent(const QString &text, const QByteArray &key)
{
    const QByteArray prefix = randomDataOfLength(16);
    if (prefix.isEmpty())
        return {};
    // The 16 bytes fill the first block exactly, so the text starts at the second. Their Base64 is
    // 24 characters, of which the cipher takes the first 16 as IV.
    return base64Lines(AES128Operation(Encrypt, prefix + text.toUtf8(), key, prefix.toBase64()));
}
