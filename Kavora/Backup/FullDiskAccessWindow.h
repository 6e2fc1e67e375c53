#pragma once
#include <QDialog>
#include <QStringList>

#include <sys/types.h>

class QLabel;
class QPushButton;
class QTableWidget;

// The window that tells the user which items of the backup set cannot be
// read with the user's own rights, why, and what to do: ask the owner or
// an administrator for read access, or take the items out of the set.
// Backups leave such items out, so the window only warns; the page keeps it
// up to date while the checks run.
class FullDiskAccessWindow : public QDialog
{
    Q_OBJECT
public:
    explicit FullDiskAccessWindow(QWidget *parent);

    // Lists the items with the reason each is closed to the user uid.
    void showItems(const QStringList &items, uid_t uid);
    QStringList items() const { return mItems; }

    QTableWidget *itemTable() const { return mTable; }
    QPushButton *removeButton() const { return mRemoveButton; }
    QPushButton *checkAgainButton() const { return mCheckAgainButton; }
    QPushButton *skipButton() const { return mSkipButton; }

signals:
    // The user asked to take these items out of the backup set.
    void removeRequested(const QStringList &items);
    void checkAgainRequested();
    void skipRequested();
    // Closed with the window's close box or Escape, not through a button.
    void closedByUser();

protected:
    void reject() override;

private:
    QStringList chosenItems() const;

    QStringList mItems;
    QLabel *mDescription;
    QTableWidget *mTable;
    QPushButton *mRemoveButton;
    QPushButton *mCheckAgainButton;
    QPushButton *mSkipButton;
};
