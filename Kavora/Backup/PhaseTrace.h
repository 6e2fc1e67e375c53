#pragma once
#include <QElapsedTimer>
#include <QThread>
#include <QCoreApplication>
#include <cstdio>
inline qint64 phaseNow()
{
    static QElapsedTimer t = [] { QElapsedTimer e; e.start(); return e; }();
    return t.elapsed();
}
inline void phaseTrace(const char *what)
{
    const bool gui = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    std::fprintf(stderr, "TRACE %7lld %s %s\n", phaseNow(), gui ? "GUI" : "WRK", what);
}
struct PhaseScope
{
    const char *what; qint64 start;
    explicit PhaseScope(const char *w) : what(w), start(phaseNow()) {}
    ~PhaseScope() {
        const bool gui = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
        std::fprintf(stderr, "TRACE %7lld %s %s took %lld\n", phaseNow(), gui ? "GUI" : "WRK", what, phaseNow() - start);
    }
};
#define PHASE(name) PhaseScope phaseScope##__LINE__(name)
