#pragma once

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>

// A program a test starts ends with the test's process, even when the test
// crashes or is killed: left running, it would keep its ports, files and
// bus names for the tests that come after.
inline void endWithTheTest(QProcess &process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}
