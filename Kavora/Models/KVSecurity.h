#pragma once
#include <QByteArray>

// Random bytes and the AES-128 cipher of the application's secret request
// fields (CBC mode, PKCS#7 padding, OpenSSL).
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
};
