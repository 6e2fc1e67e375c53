#pragma once
#include <QWidget>

class QButtonGroup;
class QLabel;
class QPushButton;
class QStackedWidget;

// The settings tab: a row of tab buttons along the top, one per section,
// and the chosen section alone under them in a scrolling column of a
// readable width, with one Save button for all of them. The chosen
// button is filled with the primary colour; the others are white.
class SettingsView : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsView(QWidget *parent = nullptr);

    // A bold label of the point size: the headings of the settings and
    // scheduler pages.
    static QLabel *heading(const QString &text, int pointSize);
    // The width of the centred column that holds a page's form (this one,
    // the scheduler's, Devar Ereze's): one width for every form page.
    static constexpr int kFormColumnWidth = 600;

    // Appends a section with its tab button, named by buttonName; the
    // first one appended is shown.
    QPushButton *addSection(const QString &title, QWidget *section, const char *buttonName);
    // Shows the section of the index alone and marks its button; an index
    // out of range changes nothing.
    void showSection(int index);
    // The index of the section shown.
    int tabbedButton() const;

    QPushButton *SaveChangesButton;
    QLabel *mMessageLabel;

signals:
    // A tab button was clicked (also when its section is shown already).
    void sectionChosen(int index);

private:
    QButtonGroup *mTabButtons;
    class QHBoxLayout *mTabRow;
    QStackedWidget *settingContainerBox;
};
