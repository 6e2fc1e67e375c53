#pragma once
#include <QString>

// Turns a secret (the account password, the private key) into the storage
// tool's own encoded form, which the other runs then read from a private
// file. The secret travels to the tool only inside a command file that its
// owner alone may read, never on a command line, and is never traced.
class StovaPEncodingController
{
public:
    // At most this many starts of the tool, until one exits with 0.
    static constexpr int kMaxStarts = 6;

    StovaPEncodingController() = default;

    void setExecutorPath(const QString &path) { excuterPath = path; }
    // Where the run's two temporary files are made (made owner-only).
    void setWorkFolder(const QString &folder) { mWorkFolder = folder; }

    // The encoded text, or empty when the tool gave none. Blocks until the
    // last start of the tool has ended.
    QString getEncodedPassword(const QString &secret);
    // How often the last encoding started the tool.
    int lastStarts() const { return mLastStarts; }

    // The command file's text: the fixed prefix the tool expects, then the
    // secret in the tool's packing; and the output file.
    static QByteArray commandText(const QString &secret, const QString &outputFile);

private:
    QString excuterPath;
    QString mWorkFolder;
    int mLastStarts = 0;
};
