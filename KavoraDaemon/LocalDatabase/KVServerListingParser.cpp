#include "KavoraDaemon/LocalDatabase/KVServerListingParser.h"

#include <QDir>

namespace {

constexpr int kLinesPerWrite = 1000;
const QString kBlockSeparator = QStringLiteral("\n\n");
const QString kLogFolder = QStringLiteral("backup_restore_logs_do_not_delete");

} // namespace

KVServerListingParser::KVServerListingParser(Writer writer) : mWriter(std::move(writer))
{
}

bool KVServerListingParser::didReadData(const QByteArray &chunk)
{
    if (chunk.isEmpty()) {
        // An incomplete character at the very end is no text.
        const QString rest = mDecoder.decode(QByteArrayView());
        writeFolders((mFolderListRemnant + rest).split(kBlockSeparator), true);
        mFolderListRemnant.clear();
        return true;
    }
    QString text = mDecoder.decode(chunk);
    if (text.trimmed() == QLatin1String("Invalid account."))
        mInvalidAccount = true;
    text.prepend(mFolderListRemnant);
    QStringList blocks = text.split(kBlockSeparator);
    mFolderListRemnant = blocks.takeLast();
    writeFolders(blocks, false);
    return false;
}

QString KVServerListingParser::folderForHeader(const QString &line)
{
    const QStringList pieces = line.split(QLatin1Char('/'));
    if (pieces.size() < 6)
        return QStringLiteral("/");
    QString folder = QLatin1Char('/') + pieces.mid(5).join(QLatin1Char('/'));
    folder.chop(1);
    return folder.isEmpty() ? QStringLiteral("/") : folder;
}

std::optional<QVariantList> KVServerListingParser::rowForFileLine(const QString &folder, const QString &line)
{
    const QStringList pieces = line.split(QLatin1Char(' '));
    // Field numbers count the non-empty pieces; the name keeps its spacing.
    QList<qsizetype> fieldAt;
    for (qsizetype i = 0; i < pieces.size(); ++i)
        if (!pieces.at(i).isEmpty())
            fieldAt.append(i);
    if (fieldAt.size() < 6 || !pieces.at(fieldAt.at(0)).startsWith(QLatin1Char('-')))
        return std::nullopt;
    bool isNumber = false;
    const double size = pieces.at(fieldAt.at(4)).toDouble(&isNumber);
    if (!isNumber)
        return std::nullopt;
    const QString date = pieces.at(fieldAt.at(5));
    QString firstWord;
    if (fieldAt.size() > 7 && pieces.at(fieldAt.at(7)).size() > 5)
        firstWord = pieces.at(fieldAt.at(7)).mid(5);
    const QString rest = fieldAt.size() > 8 ? pieces.mid(fieldAt.at(8)).join(QLatin1Char(' ')) : QString();
    const QString name = firstWord.isEmpty() ? rest : (rest.isEmpty() ? firstWord : firstWord + QLatin1Char(' ') + rest);
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String(".."))
        return std::nullopt;
    const QString path = folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
    return QVariantList{ldbAutosyncPathWithString(path), date, size, QStringLiteral("NA"), QStringLiteral("NA"), false,
                        QStringLiteral("NA"), QStringLiteral("NA")};
}

bool KVServerListingParser::isPresentReply(const QByteArray &body)
{
    const QStringList parts = QString::fromUtf8(body).trimmed().split(QLatin1Char(':'));
    return parts.size() >= 2 && parts.at(1) == QLatin1String("yes");
}

QString KVServerListingParser::ldbAutosyncPathWithString(const QString &path)
{
    QString form = path;
    form.replace(QLatin1Char('/'), QLatin1Char('\\'));
    form.replace(QLatin1String("'"), QLatin1String("''"));
    return QLatin1Char('\\') + form;
}

void KVServerListingParser::writeFolders(const QStringList &blocks, bool isRemnant)
{
    for (const QString &block : blocks) {
        QString folder;
        QStringList lines;
        for (const QString &line : block.split(QLatin1Char('\n'))) {
            if (folder.isEmpty() && !line.isEmpty()) {
                folder = folderForHeader(line);
                continue;
            }
            if (!line.startsWith(QLatin1Char('-')))
                continue;
            if (line.contains(QChar::ReplacementCharacter)) {
                ++mUndecodableLines;
                continue;
            }
            lines.append(line);
            if (++insertedFilesCount % kLinesPerWrite == 0)
                flush();
        }
        // The session logs kept on the account are not the user's files.
        if (!lines.isEmpty() && !folder.contains(kLogFolder))
            mListingFileList.insert(folder, lines);
        if (isRemnant)
            flush();
    }
}

void KVServerListingParser::flush()
{
    if (!mListingFileList.isEmpty())
        mWriter(mListingFileList);
    mListingFileList.clear();
    insertedFilesCount = 0;
}
