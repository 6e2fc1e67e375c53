#pragma once
#include <QString>
#include <QTemporaryDir>

// A private root tree for one test: sets KAVORA_ROOT to a fresh temporary
// folder while it lives and restores the previous value afterwards.
class TempRoot
{
public:
    TempRoot();
    ~TempRoot();
    TempRoot(const TempRoot &) = delete;
    TempRoot &operator=(const TempRoot &) = delete;

    QString path() const { return mDir.path(); }
    // Absolute path of a name below the root ("var/lib/kavora" -> <root>/var/lib/kavora).
    QString filePath(const QString &relative) const;
    // Writes a file below the root, creating its folders; returns its path.
    QString writeFile(const QString &relative, const QByteArray &content) const;
    // Makes a small Debian package of that name and version (one file in
    // it) below the root with dpkg-deb; returns its path, empty when
    // dpkg-deb failed.
    QString writeDebianPackage(const QString &relative, const QString &packageName,
                               const QString &version = QStringLiteral("2.3")) const;

private:
    QTemporaryDir mDir;
    QByteArray mPrevious;
    bool mHadPrevious;
};

// Path of a built program, relative to the build tree ("StandIns/stova/stova").
QString builtProgram(const QString &relativePath);
// Path of a file in the source tree.
QString sourceFile(const QString &relativePath);
