#pragma once
#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "TabView.h"

class QWidget;

// The tab list and the page switcher of the main window. The main
// controller gives it the pages in page order with the row titles; rows
// select pages, navigation operations select rows. It also owns the mini
// progress boxes that keep a running backup or restore visible on other
// pages. Window's thread only.
class KVTabViewController : public QObject
{
    Q_OBJECT
public:
    struct Page
    {
        QWidget *view;
        QString title; // empty: the page has no row
    };

    // A row title with the look it is drawn with.
    struct StyledTitle
    {
        QString text;
        QFont font;
        QColor colour;
    };

    explicit KVTabViewController(QObject *parent = nullptr);

    // "Version <the version of this build>".
    static QString bundleVersionNumber();
    // The titles in the look of rows that are not selected, in order.
    static QList<StyledTitle> createControllerBasedOnPlan(const QStringList &titles);
    static StyledTitle changedFontAttributes(const QString &title);
    // The look of the selected row.
    static StyledTitle changedBigFontAttributes(const QString &title);
    ~KVTabViewController() override;

    TabView *view() const { return mView; }
    // Replaces the pages (ownership passes to the container) and the rows.
    void setControllers(const QList<Page> &pages);
    QStringList rowTitles() const;
    int selectedRow() const;
    void selectRow(int row);
    void displayBackupView() { selectRow(0); }
    void displayRestoreView() { selectRow(1); }
    void displaySchedulerView() { selectRow(2); }
    QWidget *currentPage() const;
    void setEnableViews(bool enabled);
    void setAccountName(const QString &name);

    void setBackupMiniProgressHidden(bool hidden);
    void setRestoreMiniProgressHidden(bool hidden);
    // "45 %": the text shows when its number (blanks and "%" removed) is 1 or more.
    void setBackupMiniPercentage(const QString &text);
    void setRestoreMiniPercentage(const QString &text);

signals:
    void showBackupProgress();
    void disconnectRequested();

private:
    void styleRow(int row, const StyledTitle &title);
    void restyleSelection(int row);

    QPointer<TabView> mView;
    int mStyledSelection = -1;
    QList<int> mRowPages;
};
