#include "KavoraDaemon/Foundations/ProfileSignInSecrets.h"

#include "Platform/InputBounds.h"

#include "Platform/KVProfileAccess.h"
#include "Platform/NoFollowFolder.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/SignInSecrets.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/UserDatabase.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QVariantMap>

#include <cerrno>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The sign-in files of one user, each reached from its checked folder. What
// went wrong is collected: the daemon's traces are written with root's
// rights, after the user's are given back.
class UserSignInFiles
{
public:
    explicit UserSignInFiles(uid_t owner) : mOwner(owner) {}

    // Reads the dictionary, lets change() edit it and replaces the file
    // when it changed. A missing or empty file is left alone.
    bool rewrite(const QString &path, const std::function<bool(QVariantMap &)> &change)
    {
        const std::optional<NoFollowFolder> folder = folderOf(path);
        if (!folder)
            return false;
        const QString name = QFileInfo(path).fileName();
        if (!folder->isValid() || !folder->exists(name))
            return true;
        struct stat info {};
        QByteArray data;
        bool tooLarge = false;
        if (!readOwn(*folder, name, &info, &data, &tooLarge))
            return tooLarge ? fail(QStringLiteral("%1 is %2: left as it is").arg(path, InputBounds::tooLarge(InputBounds::kMaxFileBytes)))
                            : refuse(path);
        QString error;
        const QVariant parsed = PropertyList::fromData(data, &error);
        if (parsed.typeId() != QMetaType::QVariantMap)
            return fail(QStringLiteral("%1 is not a readable dictionary (%2): left as it is").arg(path, error));
        QVariantMap details = parsed.toMap();
        if (details.isEmpty() || !change(details))
            return true;
        if (!folder->replaceFile(name, PropertyList::toXml(details), true, info.st_mode & 0777, info.st_uid, info.st_gid))
            return fail(QStringLiteral("%1 could not be written: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return true;
    }

    // Removes a plain file of the user's; a missing one is fine.
    bool remove(const QString &path)
    {
        const std::optional<NoFollowFolder> folder = folderOf(path);
        if (!folder)
            return false;
        const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
        struct stat info {};
        if (!folder->isValid() || ::fstatat(folder->fd(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return true;
        if (!S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_uid != mOwner)
            return refuse(path);
        if (!folder->removeFile(QFileInfo(path).fileName()))
            return fail(QStringLiteral("%1 could not be removed: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        return true;
    }

    QStringList problems() const { return mProblems; }

private:
    // The file's folder, opened without following a link; an invalid one
    // when it is not there (nothing to do); nothing when it is refused.
    std::optional<NoFollowFolder> folderOf(const QString &path)
    {
        NoFollowFolder folder = NoFollowFolder::open(QFileInfo(path).path());
        if (folder.isValid() || errno == ENOENT)
            return folder;
        fail(QStringLiteral("%1 is left as it is: its folder is not the user's own or is reached through a link").arg(path));
        return std::nullopt;
    }

    // The file's bytes and status, when it is one regular file with one
    // name that belongs to the user.
    // Reads the user's own file whole, at most the bound on files.
    bool readOwn(const NoFollowFolder &folder, const QString &name, struct stat *info, QByteArray *data, bool *tooLarge) const
    {
        const int fd = folder.openFile(name, O_RDONLY);
        if (fd < 0)
            return false;
        bool own = ::fstat(fd, info) == 0 && S_ISREG(info->st_mode) && info->st_nlink == 1 && info->st_uid == mOwner;
        char buffer[65536];
        while (own) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            own = got >= 0;
            if (got <= 0)
                break;
            *tooLarge = data->size() + got > InputBounds::kMaxFileBytes;
            own = !*tooLarge;
            data->append(buffer, got);
        }
        ::close(fd);
        return own;
    }

    bool refuse(const QString &path)
    {
        return fail(QStringLiteral("%1 is left as it is: a link, a file of several names or not the user's own file").arg(path));
    }
    bool fail(const QString &line)
    {
        mProblems.append(line);
        return false;
    }

    uid_t mOwner;
    QStringList mProblems;
};

} // namespace

bool ProfileSignInSecrets::forget(const QString &user, const QString &profile, const Trace &trace)
{
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    const QString home = UserDatabase::homeDirectoryForUser(profile);
    const QString refusal = home.isEmpty()                   ? QStringLiteral("the profile has no home")
                            : !access.canActAsUser()         ? access.refusalReason()
                            : !TRUtility::isPlainName(user) ? QStringLiteral("the account names no folder")
                                                             : QString();
    if (!refusal.isEmpty()) {
        trace(QStringLiteral("The sign-in files of %1 on profile %2 are not reached: %3").arg(user, profile, refusal));
        return false;
    }
    UserSignInFiles files(access.uid());
    bool clean = false;
    {
        const KVProfileAccess::Scope scope(access);
        if (!scope.isActive()) {
            trace(QStringLiteral("The sign-in files of %1 on profile %2 are not reached: the user's rights cannot be taken").arg(user, profile));
            return false;
        }
        clean = files.rewrite(TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {home}), [](QVariantMap &details) {
            details.insert(QStringLiteral("RememberDetails"), 0);
            SignInSecrets::removePasswords(details);
            SignInSecrets::removePrivateKey(details);
            return true;
        });
        clean = files.rewrite(TRLocalizedPath(QStringLiteral("LoginDetailsFilePath"), {home, user}), [](QVariantMap &details) {
                    const bool password = SignInSecrets::removePasswords(details);
                    return SignInSecrets::removePrivateKey(details) || password;
                })
            && clean;
        clean = files.rewrite(TRLocalizedPath(QStringLiteral("UserLoginInfoPath"), {home, user}), SignInSecrets::removePasswords) && clean;
        clean = files.remove(TRLocalizedPath(QStringLiteral("UserEncKeyPath"), {home, user})) && clean;
    }
    for (const QString &line : files.problems())
        trace(QStringLiteral("Sign-out of %1 on profile %2: %3").arg(user, profile, line));
    if (clean)
        trace(QStringLiteral("Sign-out of %1 on profile %2: no password or private key is left in its sign-in files").arg(user, profile));
    return clean;
}
