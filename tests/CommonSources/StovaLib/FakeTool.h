#pragma once
#include "tests/Support/SpinUntil.h"
#include "tests/Support/TempRoot.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <functional>

// The stand-in tool of these tests (faketool.cpp) with its folder: scripts
// go in, records of each call come out.
class FakeTool
{
public:
    FakeTool() { qputenv("FAKE_STOVA_DIR", mRoot.path().toUtf8()); }
    ~FakeTool() { qunsetenv("FAKE_STOVA_DIR"); }

    static QString program() { return QCoreApplication::applicationDirPath() + QStringLiteral("/faketool"); }
    QString path(const QString &name) const { return mRoot.filePath(name); }
    // The script of every call without its own ("script") or of call n.
    void script(const QByteArray &lines, int call = 0) const
    {
        mRoot.writeFile(call ? QStringLiteral("script-%1").arg(call) : QStringLiteral("script"), lines);
    }
    void release(const QString &name) const { mRoot.writeFile(name, ""); }
    QByteArray record(const QString &kind, int call) const
    {
        QFile file(path(QStringLiteral("%1-%2").arg(kind, QString::number(call))));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QStringList arguments(int call) const
    {
        QStringList lines = QString::fromUtf8(record(QStringLiteral("args"), call)).split(QLatin1Char('\n'));
        lines.removeLast();
        return lines;
    }
    int calls() const
    {
        int n = 0;
        while (QFile::exists(path(QStringLiteral("args-%1").arg(n + 1))))
            ++n;
        return n;
    }

private:
    TempRoot mRoot;
};

