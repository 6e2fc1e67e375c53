#pragma once
#include <QByteArray>
#include <QString>

// Random bytes and the AES-128 cipher of the secret request fields of the
// account web services (CBC mode, PKCS#7 padding, OpenSSL).
class KVSecurity
{
public:
    KVSecurity() = delete;

    enum Operation { Encrypt = 0, Decrypt = 1 };

    // length bytes from the system's random source; empty on failure.
    static QByteArray randomDataOfLength(int length);
    // The key and IV texts are each taken as their first 16 bytes, padded
    // with zero bytes when shorter (a longer IV text is cut, as a bounded
    // copy into a 16-byte buffer would). Empty on a cipher failure.
    static QByteArray AES128Operation(Operation operation, const QByteArray &data, const QByteArray &key,
                                      const QByteArray &iv);
    // Base64 with lines of 64 characters joined by CR LF.
    static QString base64Lines(const QByteArray &data);
    // A request field: 16 fresh random bytes and the text, encrypted under
    // the key with the Base64 of those bytes as IV, in base64Lines. The
    // receiver drops the first decrypted block, so the IV does not matter
    // to it. Empty when no random bytes came.
    static QString encryptURLComponent(const QString &text, const QByteArray &key);
};
