/*
 * Feeds saved tool output to the login check, which must accept a run only by its exit line and
 * not by other signs of a finished transfer.
 */
#include "KavoraDaemon/CoreOperation/KavoraOlderAccountLogin.h"
#include "tests/Support/TempRoot.h"

#include <gtest/gtest.h>

// The marker has to begin its line: the same text with code 0 behind "[Receiver]" is refused. Code
// 10 must not pass for 0 either.
TEST(OlderAccountLoginTest, OnlyAnExitLineWithCodeZeroIsASuccess)
{
    TempRoot root;
    const struct
    {
        const char *output;
        bool success;
    } cases[] = {
        {"opening tcp connection\n_exit_cleanup(code=0, file=main.c, line=1956): about to call exit(0) (DRY RUN)\n", true},
        {"_exit_cleanup(code=0)\n", true},
        {"_exit_cleanup(code=10, file=clientserver.c, line=165): about to call exit(10)\n", false},
        {"@ERROR: auth failed on module travine\n_exit_cleanup(code=5, file=main.c, line=1954): about to call exit(5)\n", false},
        {"[Receiver] _exit_cleanup(code=0, file=main.c, line=1): about to call exit(0)\n", false},
        {"total size is 0  speedup is 0.00 (DRY RUN)\n", false},
    };
    for (const auto &entry : cases) {
        const QString path = root.writeFile(QStringLiteral("login.txt"), entry.output);
        EXPECT_EQ(KavoraOlderAccountLogin::isLoginSuccess(path), entry.success) << entry.output;
    }
    // A file that does not exist counts as a failed login.
    EXPECT_FALSE(KavoraOlderAccountLogin::isLoginSuccess(root.filePath(QStringLiteral("missing.txt"))));
}
