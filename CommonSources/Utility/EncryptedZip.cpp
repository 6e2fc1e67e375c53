/*
 * Writes and reads a zip archive whose single entry is deflated and encrypted by this code, while
 * the zip library handles only the container in its raw mode. Writing deflates the content, puts a
 * random header before it, encrypts both in one key stream and builds the archive in a scratch
 * file before the target is replaced. Reading goes the other way and returns content only when its
 * size and checksum match the entry's.
 */
#include "CommonSources/Utility/EncryptedZip.h"

#include "Platform/AtomicFile.h"
#include "CommonSources/Utility/ZlibCodec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryFile>

#include <unzip.h>
#include <zip.h>
#include <zlib.h>

namespace {

constexpr qsizetype kHeaderSize = 12;      // random bytes, then the check bytes
// Reading applies this limit (1 MiB) to both the packed and the clear size before a buffer is
// allocated from the archive's own figures.
constexpr quint64 kLargestEntry = 1 << 20; // the archives hold a few bytes
constexpr uLong kEncryptedFlag = 1;
constexpr uLong kDataDescriptorFlag = 8;

// The key stream of the traditional zip entry encryption. The system's zip
// library carries a copy whose checksum table does not fit its zlib, so
// what it encrypts no other tool can read; the stream is kept here instead.
class ZipCipher
{
public:
    // The password is stirred in byte by byte, and every byte processed later moves the keys on,
    // so one object serves one entry in one direction, from its header onwards.
    explicit ZipCipher(const QByteArray &password)
    {
        for (const char c : password)
            updateKeys(uchar(c));
    }
    QByteArray encrypt(const QByteArray &clear)
    {
        QByteArray out(clear.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < clear.size(); ++i) {
            // The stream byte is taken before the keys change, and the clear byte, not the
            // encrypted one, updates them. decrypt() must therefore recover the clear byte first,
            // or the two streams part after one byte.
            out[i] = char(uchar(clear[i]) ^ streamByte());
            updateKeys(uchar(clear[i]));
        }
        return out;
    }
    QByteArray decrypt(const QByteArray &cipher)
    {
        QByteArray out(cipher.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < cipher.size(); ++i) {
            const uchar clear = uchar(cipher[i]) ^ streamByte();
            updateKeys(clear);
            out[i] = char(clear);
        }
        return out;
    }

private:
    static quint32 crcStep(quint32 crc, uchar byte)
    {
        return quint32(get_crc_table()[(crc ^ byte) & 0xFF]) ^ (crc >> 8);
    }
    uchar streamByte() const
    {
        // With the starting keys the low half is 0x7890, which becomes 0x7892; times 0x7893 that
        // is 0x38C9ABD6, giving 0xAB. Sixteen-bit factors keep the product within 32 bits.
        const quint32 temp = (mKeys[2] & 0xFFFF) | 2;
        return uchar(((temp * (temp ^ 1)) >> 8) & 0xFF);
    }
    void updateKeys(uchar byte)
    {
        // The order matters: the second key uses the new first key, and the third uses the top
        // byte of the new second. The arithmetic wraps at 32 bits.
        mKeys[0] = crcStep(mKeys[0], byte);
        mKeys[1] = (mKeys[1] + (mKeys[0] & 0xFF)) * 134775813u + 1;
        mKeys[2] = crcStep(mKeys[2], uchar(mKeys[1] >> 24));
    }

    // Starting values set by the zip format; with others, neither existing archives nor other
    // tools would fit.
    quint32 mKeys[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

quint32 checksum(const QByteArray &data)
{
    return quint32(crc32(0L, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
}

// The encrypted form of an entry: a header of ten random bytes and the two
// high bytes of the checksum, then the deflated data, all in one key stream.
QByteArray sealed(const QByteArray &deflated, quint32 crc, const QByteArray &password)
{
    QByteArray header(kHeaderSize, Qt::Uninitialized);
    for (qsizetype i = 0; i < kHeaderSize - 2; ++i)
        header[i] = char(QRandomGenerator::system()->bounded(256));
    // For checksum 0xA1B2C3D4 the header ends in 0xB2, 0xA1; read() tests the last one.
    header[kHeaderSize - 2] = char((crc >> 16) & 0xFF);
    header[kHeaderSize - 1] = char((crc >> 24) & 0xFF);
    return ZipCipher(password).encrypt(header + deflated);
}

// Raw mode stores the bytes as given, so the encrypted flag is set by hand, and the clear size and
// checksum are supplied on closing.
bool writeArchive(const QByteArray &archivePath, const QString &entryName, const QByteArray &raw,
                  quint64 clearSize, quint32 crc)
{
    zipFile zip = zipOpen64(archivePath.constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    zip_fileinfo info{};
    const QByteArray name = entryName.toUtf8();
    bool ok = zipOpenNewFileInZip4_64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      Z_DEFAULT_COMPRESSION, 1, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                                      kEncryptedFlag, 0)
              == ZIP_OK;
    ok = ok && zipWriteInFileInZip(zip, raw.constData(), unsigned(raw.size())) == ZIP_OK;
    // The call stands before "&& ok" so that entry and archive are closed even after a failed
    // step.
    ok = zipCloseFileInZipRaw64(zip, clearSize, crc) == ZIP_OK && ok;
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    return ok;
}

} // namespace

bool EncryptedZip::write(const QString &path, const QString &entryName, const QByteArray &content,
                         const QByteArray &password)
{
    const auto deflated = ZlibCodec::deflate(content, ZlibCodec::kRaw);
    if (path.isEmpty() || !deflated || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // Taken over the clear content, as read() checks it after inflating.
    const quint32 crc = checksum(content);
    QTemporaryFile scratch(path + QStringLiteral(".XXXXXX"));
    if (!scratch.open())
        return false;
    // The archive is closed before it is read back through the scratch file, and a failure up to
    // then leaves the target untouched.
    return writeArchive(QFile::encodeName(scratch.fileName()), entryName, sealed(*deflated, crc, password),
                        quint64(content.size()), crc)
           && scratch.seek(0) && AtomicFile::write(path, scratch.readAll());
}

std::optional<QByteArray> EncryptedZip::read(const QString &path, const QString &entryName,
                                             const QByteArray &password)
{
    unzFile zip = unzOpen64(QFile::encodeName(path).constData());
    if (!zip)
        return std::nullopt;
    std::optional<QByteArray> content;
    unz_file_info64 info{};
    int method = 0;
    int level = 0;
    const QByteArray name = entryName.toUtf8();
    // The minimum size guarantees that the check byte exists when it is indexed below.
    const bool fits = unzLocateFile(zip, name.constData(), 1) == UNZ_OK
                      && unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK
                      && (info.flag & kEncryptedFlag) && info.compressed_size >= quint64(kHeaderSize)
                      && info.compressed_size <= kLargestEntry && info.uncompressed_size <= kLargestEntry;
    // The last argument asks for the stored bytes, still encrypted and deflated.
    if (fits && unzOpenCurrentFile2(zip, &method, &level, 1) == UNZ_OK) {
        QByteArray raw(qsizetype(info.compressed_size), Qt::Uninitialized);
        const int read = unzReadCurrentFile(zip, raw.data(), unsigned(raw.size()));
        unzCloseCurrentFile(zip);
        const QByteArray clear = ZipCipher(password).decrypt(raw);
        // The last header byte repeats the checksum's high byte, or, for an
        // entry written with a trailing data descriptor, the time's.
        const quint32 check = (info.flag & kDataDescriptorFlag) ? (info.dosDate >> 8) : (info.crc >> 24);
        // One byte lets about one wrong password in 256 through, hence the full checksum below.
        const bool headerFits = read == raw.size() && uchar(clear[kHeaderSize - 1]) == (check & 0xFF);
        if (headerFits) {
            const QByteArray data = clear.mid(kHeaderSize);
            const auto inflated = method == Z_DEFLATED ? ZlibCodec::inflate(data, ZlibCodec::kRaw, qsizetype(info.uncompressed_size))
                                                       : std::optional<QByteArray>(data);
            if (inflated && quint64(inflated->size()) == info.uncompressed_size && checksum(*inflated) == info.crc)
                content = inflated;
        }
    }
    unzClose(zip);
    return content;
}
