#pragma once
#include <QWidget>

class QPlainTextEdit;

// One log file as text, titled with the file's name.
class KVLogViewerWindow : public QWidget
{
    Q_OBJECT
public:
    explicit KVLogViewerWindow(QWidget *parent = nullptr);
    // Shows the file; a file that cannot be read leaves the text shown.
    void openLogViewerForFile(const QString &path);

    QPlainTextEdit *logViewer;
};
