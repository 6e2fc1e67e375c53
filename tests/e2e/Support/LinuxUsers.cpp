#include "tests/e2e/Support/LinuxUsers.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace {

// useradd and userdel take the passwd file's lock, which tests running side
// by side contend for: a run that finds it taken waits and tries again.
bool runAccountTool(const QString &program, const QStringList &arguments, QString *error)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        QProcess tool;
        tool.setProcessChannelMode(QProcess::MergedChannels);
        tool.start(program, arguments);
        if (!tool.waitForFinished(30000)) {
            *error = program + QStringLiteral(" did not finish");
            return false;
        }
        if (tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0)
            return true;
        const QString output = QString::fromLocal8Bit(tool.readAll());
        // 10: the files could not be locked or updated; anything else is final.
        if (tool.exitCode() != 10 && !output.contains(QLatin1String("lock"))) {
            *error = program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ") + output;
            return false;
        }
        QThread::msleep(50 + QRandomGenerator::global()->bounded(100));
    }
    *error = program + QStringLiteral(" never got the passwd lock");
    return false;
}

} // namespace

QByteArray LinuxUser::passwdLine() const
{
    return QStringLiteral("%1:x:%2:%3:%1:/home/%1:/bin/sh\n").arg(name).arg(uid).arg(gid).toUtf8();
}

QByteArray LinuxUser::groupLine() const
{
    return QStringLiteral("%1:x:%2:\n").arg(name).arg(gid).toUtf8();
}

ScratchLinuxUsers::~ScratchLinuxUsers()
{
    for (const LinuxUser &user : mUsers) {
        QString error;
        runAccountTool(QStringLiteral("userdel"), {user.name}, &error);
    }
}

bool ScratchLinuxUsers::make(int count, QString *error)
{
    for (int i = 0; i < count; ++i) {
        // Tests run side by side, each in a process table of its own where
        // its pid is small and the same as the others': the name is random
        // alone, from a space wide enough that two never meet.
        const QString name = QStringLiteral("kvh") + QString::number(QRandomGenerator::global()->generate64(), 36);
        if (!runAccountTool(QStringLiteral("useradd"),
                            {QStringLiteral("--no-create-home"), QStringLiteral("--user-group"),
                             // Above the uids the other tests' rooted user databases use.
                             QStringLiteral("-K"), QStringLiteral("UID_MIN=20000"), QStringLiteral("-K"),
                             QStringLiteral("GID_MIN=20000"),
                             QStringLiteral("--shell"), QStringLiteral("/usr/sbin/nologin"), name},
                            error))
            return false;
        const passwd *entry = ::getpwnam(name.toUtf8().constData());
        if (!entry) {
            *error = QStringLiteral("useradd made %1 but it cannot be found").arg(name);
            return false;
        }
        mUsers.append(LinuxUser{name, entry->pw_uid, entry->pw_gid});
    }
    return true;
}

void runAsUser(QProcess &process, const LinuxUser &user)
{
    const uid_t uid = user.uid;
    const gid_t gid = user.gid;
    process.setChildProcessModifier([uid, gid] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
            ::_exit(126);
    });
}

QStringList readableAs(const LinuxUser &user, const QStringList &findArguments)
{
    QProcess find;
    runAsUser(find, user);
    // Its refusals are read by their words.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    find.setProcessEnvironment(environment);
    find.start(QStringLiteral("/usr/bin/find"), findArguments + QStringList{QStringLiteral("-readable")});
    // A find that did not run through gives no names, and would pass
    // every check that the user reads none. Folders she may not enter are
    // an answer (find reports them and ends with 1), nothing else is.
    const bool finished = find.waitForFinished(60000) && find.exitStatus() == QProcess::NormalExit;
    const QByteArray errors = find.readAllStandardError();
    bool refusalsOnly = true;
    for (const QByteArray &line : errors.split('\n'))
        refusalsOnly = refusalsOnly && (line.isEmpty() || line.endsWith("Permission denied"));
    if (!finished || !(find.exitCode() == 0 || (find.exitCode() == 1 && refusalsOnly))) {
        ADD_FAILURE() << "find as " << user.uid << " failed (exit " << find.exitCode() << "): " << errors.constData();
        return {};
    }
    QStringList files;
    for (const QByteArray &line : find.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            files << QFileInfo(QFile::decodeName(line)).fileName();
    return files;
}
