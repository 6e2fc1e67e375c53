#pragma once
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringConverter>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <optional>

// Reads the listing the older account type's server writes of an account
// ("filelist_final.ldb") piece by piece, never whole. The text is made of
// blocks apart by an empty line; a block's first line names its folder,
// its lines that begin with "-" are its files. File lines are handed to the
// writer a folder at a time: whenever 1000 more lines have been collected,
// the blocks read whole before are written, and at the end of the input
// everything left is.
//
// Bytes are decoded as UTF-8 across piece boundaries; a line that holds
// bytes that are not UTF-8 is left out and counted, so that one bad name
// costs that name alone and never the rest of the listing.
class KVServerListingParser
{
public:
    // folder -> its file lines
    using Writer = std::function<void(const QMap<QString, QStringList> &)>;

    explicit KVServerListingParser(Writer writer);

    // A piece of the file; an empty piece is the end of the input (then
    // true).
    bool didReadData(const QByteArray &chunk);
    // The text was exactly "Invalid account.": the server refused the
    // account instead of listing it.
    bool isInvalidAccount() const { return mInvalidAccount; }
    int undecodableLines() const { return mUndecodableLines; }

    // The folder a block's header line names: "/" and the pieces from the
    // sixth on (split at "/"), its last character dropped; "/" when there
    // are fewer than six.
    static QString folderForHeader(const QString &line);
    // A listing row (FILEPATH, FILE_LMD, FILE_SIZE, "NA", "NA", false, "NA",
    // "NA") of a file line in a folder, nothing for a line that is no file
    // or lacks its size, date or name.
    static std::optional<QVariantList> rowForFileLine(const QString &folder, const QString &line);
    // A presence answer "<name>:yes".
    static bool isPresentReply(const QByteArray &body);
    // The listing form of a path: "\" for every "/", "''" for every "'",
    // one more "\" in front.
    static QString ldbAutosyncPathWithString(const QString &path);

private:
    void writeFolders(const QStringList &blocks, bool isRemnant);
    void flush();

    Writer mWriter;
    QStringDecoder mDecoder{QStringConverter::Utf8};
    QString mFolderListRemnant;
    QMap<QString, QStringList> mListingFileList;
    int insertedFilesCount = 0;
    int mUndecodableLines = 0;
    bool mInvalidAccount = false;
};
