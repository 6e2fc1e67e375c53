// The tool starts once per list of files: a start must run no dynamic
// loader, which mapped and relocated libraries for longer than the work on a
// small list took. The program is one whole file, and its digests, the only
// part that once opened a library at run time, load nothing the system's
// crypto configuration names.
#include "tests/StandIns/StovaHarness.h"

#include <QCoreApplication>
#include <QFile>

#include <cstring>

#include <elf.h>
#include <gtest/gtest.h>

namespace {

// The kinds of the program headers of an ELF executable (empty when the
// file cannot be read as one).
QList<quint32> programHeaderKinds(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    Elf64_Ehdr header;
    if (bytes.size() < qsizetype(sizeof header) || !bytes.startsWith(ELFMAG) || bytes[EI_CLASS] != ELFCLASS64)
        return {};
    std::memcpy(&header, bytes.constData(), sizeof header);
    QList<quint32> kinds;
    for (quint16 i = 0; i < header.e_phnum; ++i) {
        const qsizetype at = qsizetype(header.e_phoff) + qsizetype(i) * header.e_phentsize;
        Elf64_Phdr program;
        if (at + qsizetype(sizeof program) > bytes.size())
            return {};
        std::memcpy(&program, bytes.constData() + at, sizeof program);
        kinds.append(program.p_type);
    }
    return kinds;
}

} // namespace

TEST(StovaLeanStartTest, TheToolNamesNoLoaderAndNoSharedLibraryWhereADynamicProgramDoes)
{
    struct Case
    {
        const char *what;
        QString program;
        bool dynamic;
    };
    // The control: this test program is linked the usual way, so the
    // absence of both headers in the tool means something.
    const Case cases[] = {
        {"tool", StovaHarness::tool(), false},
        {"test program", QCoreApplication::applicationFilePath(), true},
    };
    for (const Case &c : cases) {
        const QList<quint32> kinds = programHeaderKinds(c.program);
        ASSERT_TRUE(kinds.contains(PT_LOAD)) << c.what << ": not read as an executable";
        EXPECT_EQ(kinds.contains(PT_INTERP), c.dynamic) << c.what;
        EXPECT_EQ(kinds.contains(PT_DYNAMIC), c.dynamic) << c.what;
    }
}

TEST(StovaLeanStartTest, AChecksumRunMakesItsDigestsWhateverModuleTheCryptoConfigurationNames)
{
    StovaHarness h;
    const QString file = h.write(QStringLiteral("src/Docs/a.txt"), "first a");
    const QString list = h.writeList(QStringLiteral("lists/chk"), {file});
    // A configuration that, read, would load a provider module which is not
    // there and, with its diagnostics on, fail every digest.
    const QString configuration = h.write(QStringLiteral("openssl.cnf"), "openssl_conf = start\n"
                                                                          "config_diagnostics = 1\n"
                                                                          "[start]\n"
                                                                          "providers = providers\n"
                                                                          "[providers]\n"
                                                                          "absent = absent\n"
                                                                          "[absent]\n"
                                                                          "module = /nonexistent/absent.so\n"
                                                                          "activate = 1\n");
    const QStringList arguments = {QStringLiteral("--create-chk"), QStringLiteral("--no-checksum"),
                                   QStringLiteral("--server-root=/mac"), QStringLiteral("--files-from=") + list,
                                   QStringLiteral("--xml-output")};
    const StovaHarness::Run plain = h.run(arguments, QString());
    qputenv("OPENSSL_CONF", QFile::encodeName(configuration));
    const StovaHarness::Run configured = h.run(arguments, QString());
    qunsetenv("OPENSSL_CONF");
    ASSERT_EQ(plain.exitCode, 0) << qPrintable(plain.error);
    ASSERT_EQ(plain.output.size(), 1);
    EXPECT_TRUE(plain.output.first().contains(file)) << qPrintable(plain.output.first());
    EXPECT_EQ(configured.exitCode, 0) << qPrintable(configured.error);
    EXPECT_EQ(configured.error.toStdString(), plain.error.toStdString());
    EXPECT_EQ(configured.output, plain.output);
}
