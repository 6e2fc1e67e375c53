#pragma once
#include <QByteArray>
#include <QString>

#include <optional>

// Zip archives of one password-protected entry, in the zip format's
// traditional entry encryption (the form every zip tool reads with a
// password). It keeps a value out of plain sight; it is no protection
// against anyone who knows the password scheme.
class EncryptedZip
{
public:
    EncryptedZip() = delete;

    // Writes a new archive holding one deflated, encrypted entry, replacing
    // any file at path in one step; the folder is created when missing.
    static bool write(const QString &path, const QString &entryName, const QByteArray &content,
                      const QByteArray &password);

    // The content of the named entry; nothing when the archive, the entry or
    // the password does not fit (the entry's checksum catches a wrong
    // password that passes the header check).
    static std::optional<QByteArray> read(const QString &path, const QString &entryName,
                                          const QByteArray &password);
};
