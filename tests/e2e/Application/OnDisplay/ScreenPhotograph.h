#pragma once
// The whole screen as a person sees it (the window alone off a display),
// once the windows have drawn, saved as build/screenshots/<name>.png.
#include "tests/Support/SpinUntil.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

inline bool photographScreen(QWidget *window, const QString &name)
{
    QElapsedTimer settle;
    settle.start();
    spinUntil([&] { return settle.elapsed() > 400; }, 1000);
    const QPixmap picture = QGuiApplication::platformName() == QLatin1String("xcb") ? QGuiApplication::primaryScreen()->grabWindow(0)
                                                                                     : window->grab();
    const QString folder = builtProgram(QStringLiteral("screenshots"));
    QDir().mkpath(folder);
    return picture.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}
