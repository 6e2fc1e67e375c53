#include "CommonSources/Utility/TRLocalizedString.h"

#include "CommonSources/Utility/KVAccountFolderName.h"
#include "CommonSources/Utility/KVServerNames.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"

#include "Platform/InputBounds.h"
#include "Platform/KavoraRoot.h"
#include "Platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QVariantMap>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Registers the built-in copy of the resource; the library is static, so the
// registration has to be referenced from code that is sure to be linked.
static void registerBuiltInResource()
{
    Q_INIT_RESOURCE(Localizable);
}

namespace {

const char kFileName[] = "Localizable.plist";
const char kBuiltInPath[] = ":/kavora/Localizable.plist";

const QHash<QString, QString> &resourceTable()
{
    static const QHash<QString, QString> table = [] {
        QString error;
        QHash<QString, QString> read = TRLocalizedStringResource::effectiveTable(&error);
        if (!error.isEmpty())
            std::fprintf(stderr, "%s: %s; the shipped settings hold\n", program_invocation_short_name, qPrintable(error));
        return read;
    }();
    return table;
}

QHash<QString, QString> textEntries(const QVariantMap &entries)
{
    QHash<QString, QString> table;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it.value().typeId() == QMetaType::QString)
            table.insert(it.key(), it.value().toString());
    }
    return table;
}

struct LanguageTable
{
    std::shared_mutex lock;
    QString code;
    QHash<QString, QString> texts;
};

LanguageTable &languageTable()
{
    static LanguageTable table;
    return table;
}

} // namespace

namespace TRLocalizedStringResource {

QString resourceFilePath()
{
    const QString folder = qEnvironmentVariable("KAVORA_RESOURCES_DIR");
    if (!folder.isEmpty()) {
        const QString candidate = QDir(folder).filePath(QLatin1String(kFileName));
        if (QFileInfo::exists(candidate))
            return candidate;
    }
    registerBuiltInResource();
    return QLatin1String(kBuiltInPath);
}

QHash<QString, QString> read(QString *error)
{
    const QVariant root = PropertyList::readFile(resourceFilePath(), error);
    QHash<QString, QString> table = textEntries(root.toMap());
    if (table.isEmpty() && error && error->isEmpty())
        *error = QStringLiteral("the key resource holds no texts");
    return table;
}

QString overridesFilePath()
{
    return KavoraRoot::path(QStringLiteral("/etc/kavora/Overrides.plist"));
}

QHash<QString, QString> readOverrides(QString *error)
{
    const QString path = overridesFilePath();
    auto refuse = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("the settings in %1 are not used: %2").arg(path, why);
        return QHash<QString, QString>();
    };
    // The checks and the read are of one opened file: a name swapped after
    // the check cannot slip another file's texts in.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? QHash<QString, QString>()
               : errno == ELOOP ? refuse(QStringLiteral("it is not a regular file"))
                                : refuse(QString::fromLocal8Bit(std::strerror(errno)));
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return refuse(file.errorString());
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return refuse(QString::fromLocal8Bit(std::strerror(errno)));
    // Every program reads these, the root daemon too: only what root (or
    // the reading user) alone could have written counts.
    if (!S_ISREG(status.st_mode))
        return refuse(QStringLiteral("it is not a regular file"));
    if ((status.st_uid != 0 && status.st_uid != ::geteuid()) || (status.st_mode & (S_IWGRP | S_IWOTH)))
        return refuse(QStringLiteral("others than root could have written it"));
    QByteArray data;
    QString reason;
    if (!InputBounds::readAll(file, &data, &reason))
        return refuse(reason);
    const QVariant root = PropertyList::fromData(data, &reason);
    if (!reason.isEmpty())
        return refuse(reason);
    if (root.typeId() != QMetaType::QVariantMap)
        return refuse(QStringLiteral("it holds no dictionary"));
    return textEntries(root.toMap());
}

QHash<QString, QString> effectiveTable(QString *overridesError)
{
    QHash<QString, QString> table = read();
    const QHash<QString, QString> overrides = readOverrides(overridesError);
    for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
        table.insert(it.key(), it.value());
    return table;
}

void setLanguage(const QString &code)
{
    QHash<QString, QString> texts;
    if (!code.isEmpty() && code != QLatin1String("en")) {
        const QString name = QStringLiteral("Localizable.%1.plist").arg(code);
        const QString folder = qEnvironmentVariable("KAVORA_RESOURCES_DIR");
        registerBuiltInResource();
        const QString path = !folder.isEmpty() && QFileInfo::exists(QDir(folder).filePath(name)) ? QDir(folder).filePath(name)
                                                                                                : QStringLiteral(":/kavora/") + name;
        const QVariantMap entries = PropertyList::readFile(path).toMap();
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            if (it.value().typeId() == QMetaType::QString)
                texts.insert(it.key(), it.value().toString());
    }
    LanguageTable &table = languageTable();
    std::unique_lock guard(table.lock);
    table.code = code;
    table.texts = std::move(texts);
}

QString language()
{
    LanguageTable &table = languageTable();
    std::shared_lock guard(table.lock);
    return table.code;
}

QString translation(const QString &text)
{
    LanguageTable &table = languageTable();
    std::shared_lock guard(table.lock);
    return table.texts.value(text);
}

QStringList languageOrder(const QString &code)
{
    if (code == QLatin1String("fr"))
        return {QStringLiteral("fr"), QStringLiteral("en"), QStringLiteral("es"), QStringLiteral("de")};
    if (code == QLatin1String("de"))
        return {QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("es")};
    if (code == QLatin1String("es"))
        return {QStringLiteral("es"), QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("de")};
    return {QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("de"), QStringLiteral("es")};
}

bool isHomeRelativeKey(const QString &key)
{
    return key == QLatin1String("ApplicationSupportFolderPath");
}

} // namespace TRLocalizedStringResource

QString TRLocalizedString(const QString &key)
{
    if (key.isNull())
        return QStringLiteral("");
    {
        LanguageTable &language = languageTable();
        std::shared_lock guard(language.lock);
        const auto translated = language.texts.constFind(key);
        if (translated != language.texts.cend())
            return translated.value();
    }
    const auto &table = resourceTable();
    const auto found = table.constFind(key);
    if (found == table.cend())
        return key;
    if (TRLocalizedStringResource::isHomeRelativeKey(key))
        return found.value();
    return KavoraRoot::path(found.value());
}

namespace {

QString filledTemplate(const QString &pattern, const QStringList &arguments)
{
    static const QString placeholder = QStringLiteral("%@");
    QString result;
    result.reserve(pattern.size());
    qsizetype from = 0;
    for (const QString &argument : arguments) {
        const qsizetype at = pattern.indexOf(placeholder, from);
        if (at < 0)
            break;
        result += QStringView(pattern).mid(from, at - from);
        result += argument;
        from = at + placeholder.size();
    }
    result += QStringView(pattern).mid(from);
    return result;
}

} // namespace

namespace {

// The texts refused in the account's place that were traced. A sign-in file
// naming one of root's folders is read again on every tick of its readers:
// each text is traced once, and only so many of them, so that neither her
// file nor her many names fill the trace (or empty it by its size cap). The
// empty name is the account of nobody signed in yet: refused unseen.
constexpr qsizetype kMaxTracedRefusals = 64;
constexpr qsizetype kMaxTracedNameLength = 80;

void traceRefusal(const QString &argument, const QString &refusal, const QString &path)
{
    if (argument.isEmpty())
        return;
    QString shown = KVServerNames::printable(argument);
    if (shown.size() > kMaxTracedNameLength)
        shown = shown.left(kMaxTracedNameLength) + QStringLiteral("...");
    static std::mutex lock;
    static QSet<QString> traced;
    bool beyond = false;
    {
        const std::lock_guard guard(lock);
        if (traced.contains(shown) || traced.size() > kMaxTracedRefusals)
            return;
        traced.insert(shown);
        beyond = traced.size() > kMaxTracedRefusals;
    }
    const QString line = beyond
                             ? QStringLiteral("Refused paths of the state folder for more names; those are not traced")
                             : QStringLiteral("Refused a path of the state folder: %1; the path is %2")
                                   .arg(KVServerNames::printable(QString(refusal).replace(argument, shown)), path);
    TRBackupProgressLogger::progressLogger()->logDaemonTrace(line, true);
}

} // namespace

// Every path of an account's place in root's state folder is made here
// (through TRLocalizedPath and the path tables), so the name is checked
// here whatever door it came through: a name that is one of root's own
// there would make the account's folder root's folder, and an empty one
// the state folder itself.
QString TRFormatTemplate(const QString &pattern, const QStringList &arguments)
{
    const qsizetype slot = KVAccountFolderName::accountSlot(pattern);
    if (slot < 0 || slot >= arguments.size())
        return filledTemplate(pattern, arguments);
    const QString refusal = KVAccountFolderName::slotRefusal(arguments.at(slot));
    if (refusal.isEmpty()) {
        QStringList filled = arguments;
        filled[slot] = KVAccountFolderName::filledSlot(arguments.at(slot));
        return filledTemplate(pattern, filled);
    }
    // The other arguments are left out too: one may hold "..", which would
    // lead back out of the device file once the path is cleaned.
    const QString refused = KVAccountFolderName::kRefusedPathRoot
                            + filledTemplate(pattern, QStringList(arguments.size(), KVAccountFolderName::kRefusedAccount));
    traceRefusal(arguments.at(slot), refusal, refused);
    return refused;
}

QString TRLocalizedPath(const QString &key, const QStringList &arguments)
{
    return TRFormatTemplate(TRLocalizedString(key), arguments);
}
