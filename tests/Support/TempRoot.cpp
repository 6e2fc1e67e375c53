/*
 * Points KAVORA_ROOT at a temporary folder for the life of the object and writes fixtures below
 * it. The variable belongs to the whole process, so programs started meanwhile with the inherited
 * environment see it too. Roots that overlap must end in reverse order, as each puts back the
 * value it found.
 */
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <filesystem>

// An unset variable and an empty one both read as empty bytes, so whether it was set is kept
// apart.
TempRoot::TempRoot()
    : mPrevious(qgetenv("KAVORA_ROOT")), mHadPrevious(qEnvironmentVariableIsSet("KAVORA_ROOT"))
{
    qputenv("KAVORA_ROOT", mDir.path().toUtf8());
}

TempRoot::~TempRoot()
{
    if (mHadPrevious)
        qputenv("KAVORA_ROOT", mPrevious);
    else
        qunsetenv("KAVORA_ROOT");
    // Tests leave names that are no valid UTF-8, which Qt's removal cannot
    // name again: the tree is removed by its bytes.
    std::error_code ignored;
    // Runs before mDir's own destructor; an error is dropped, as a destructor has no caller to
    // report it to.
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(mDir.path()).toStdString()), ignored);
}

QString TempRoot::filePath(const QString &relative) const
{
    // An absolute name comes back unchanged and so lands outside the root: pass names without a
    // leading slash.
    return QDir(mDir.path()).filePath(relative);
}

// Returns the path whether or not the file could be written.
QString TempRoot::writeFile(const QString &relative, const QByteArray &content) const
{
    const QString target = filePath(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile file(target);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
    return target;
}

QString TempRoot::writeDebianPackage(const QString &relative, const QString &packageName, const QString &version) const
{
    // A scratch tree in the layout dpkg-deb expects, removed again below whether the build
    // succeeded or not.
    const QString tree = filePath(QStringLiteral("deb-tree/") + packageName);
    writeFile(QStringLiteral("deb-tree/%1/usr/share/doc/%1/README").arg(packageName), "a package of a test\n");
    writeFile(QStringLiteral("deb-tree/%1/DEBIAN/control").arg(packageName),
              QStringLiteral("Package: %1\nVersion: %2\nArchitecture: all\nMaintainer: Test <test@kavora.invalid>\n"
                             "Description: a package of a test\n")
                  .arg(packageName, version)
                  .toUtf8());
    const QString target = filePath(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QProcess build;
    build.start(QStringLiteral("dpkg-deb"), {QStringLiteral("--root-owner-group"), QStringLiteral("--build"), tree, target});
    // False as well when dpkg-deb cannot be started or takes longer than a minute; the exit code
    // counts only after a normal end.
    const bool built = build.waitForFinished(60000) && build.exitStatus() == QProcess::NormalExit && build.exitCode() == 0;
    QDir(tree).removeRecursively();
    return built ? target : QString();
}

QString builtProgram(const QString &relativePath)
{
    // The macro is joined to the literal's prefix, so the build must define it as a quoted string.
    return QDir(QStringLiteral(KAVORA_BUILD_DIR)).filePath(relativePath);
}

QString sourceFile(const QString &relativePath)
{
    return QDir(QStringLiteral(KAVORA_SOURCE_DIR)).filePath(relativePath);
}
