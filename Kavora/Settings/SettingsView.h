#pragma once
#include <QWidget>

class QLabel;
class QPushButton;

// The settings tab: its sections one under the other in a scrolling column
// of a readable width, with one Save button for all of them.
class SettingsView : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsView(QWidget *parent = nullptr);

    // A bold label of the point size: the headings of the settings and
    // scheduler pages.
    static QLabel *heading(const QString &text, int pointSize);

    // Appends a section under its heading.
    void addSection(const QString &title, QWidget *section);

    QPushButton *SaveChangesButton;
    QLabel *mMessageLabel;

private:
    class QVBoxLayout *mSections;
};
