#pragma once
// The whole screen as a person sees it (the window alone off a display),
// once the windows have drawn, saved as build/screenshots/<name>.png.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QImage>
#include <QWidget>

inline bool photographScreen(QWidget *window, const QString &name)
{
    const QString folder = builtProgram(QStringLiteral("screenshots"));
    QDir().mkpath(folder);
    return photographScreen(window).save(QDir(folder).filePath(name + QStringLiteral(".png")));
}
