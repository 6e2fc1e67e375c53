#include "KavoraMonitor/Logs/KVLogViewerWindow.h"

#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QVBoxLayout>

KVLogViewerWindow::KVLogViewerWindow(QWidget *parent) : QWidget(parent), logViewer(new QPlainTextEdit)
{
    setObjectName(QStringLiteral("logViewerWindow"));
    logViewer->setObjectName(QStringLiteral("logViewer"));
    logViewer->setReadOnly(true);
    logViewer->setLineWrapMode(QPlainTextEdit::NoWrap);
    logViewer->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(logViewer);
    resize(760, 480);
}

void KVLogViewerWindow::openLogViewerForFile(const QString &path)
{
    // A log named by its date alone is named by its folder's kind too.
    const QFileInfo info(path);
    const QString name = info.fileName();
    setWindowTitle(name.startsWith(QLatin1Char(' ')) ? info.dir().dirName() + name : name);
    QFile file(path);
    // A log that went since the list was read leaves the text shown; with
    // none shown yet it says so rather than look like an empty log.
    if (file.open(QIODevice::ReadOnly))
        logViewer->setPlainText(QString::fromUtf8(file.readAll()));
    else if (logViewer->document()->isEmpty())
        logViewer->setPlainText(TRLocalizedString(QStringLiteral("The log %1 could not be read.")).arg(name));
    show();
    raise();
    activateWindow();
}
