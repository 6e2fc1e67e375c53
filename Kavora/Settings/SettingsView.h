#pragma once
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

// The settings tab: its sections one under the other in a scrolling column
// of a readable width, with one Save button for all of them. Each section's
// heading is a button that folds the section away or opens it again.
class SettingsView : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsView(QWidget *parent = nullptr);

    // A bold label of the point size: the headings of the settings and
    // scheduler pages.
    static QLabel *heading(const QString &text, int pointSize);

    // Appends a section under its heading, open or folded; the heading
    // button is named by headerName.
    QToolButton *addSection(const QString &title, QWidget *section, const char *headerName, bool expanded);

    QPushButton *SaveChangesButton;
    QLabel *mMessageLabel;

private:
    class QVBoxLayout *mSections;
};
