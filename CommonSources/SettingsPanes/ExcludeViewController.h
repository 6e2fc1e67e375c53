#pragma once
#include "CommonSources/SettingsPanes/ExcludeView.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

// What the online backups of the signed-in account leave out: whole paths
// (the system and profile defaults as stored, and the user's own), name
// fragments that exclude every path containing them (seven built in), and
// hidden files. Kept in the account's dictionary of the user's settings
// file, which the daemon reads (with the user's rights) when it builds a
// backup's exclusion rules; a save tells the daemon ("ExcludeChanged") so
// that continuous backup watches with the new rules at once.
// Window's thread only.
class ExcludeViewController : public QObject
{
    Q_OBJECT
public:
    // Where a row is stored.
    enum Group { SystemDefault, ProfileDefault, UserPath, PartialDefault, PartialName };
    struct Row
    {
        QString name;
        int state = 1; // 1 excluded, 0 listed but not excluded
        Group group = UserPath;
    };

    explicit ExcludeViewController(QObject *parent = nullptr);
    ~ExcludeViewController() override;

    // The section; it goes with the settings page that holds it.
    ExcludeView *view() const { return mView; }
    QList<Row> fullPathRows() const { return mExcludeFileDataSource; }
    QList<Row> partialRows() const { return mPartialExcludeRows; }
    bool isExcludeSettingChanged() const { return mIsExcludeSettingChanged; }
    bool isLocked() const { return mLocked; }

    // Reads the account's lists (the seven built-in names when it has
    // none) and the administrator's lock.
    void loadExcludeSet(const QString &account);
    // Excludes each path: a listed one (compared without regard to case)
    // is ticked again, another one is added.
    void addToExclusionList(const QStringList &paths);
    // Adds a name fragment; blanks or one already listed change nothing.
    bool addPartialPathToExclusionList(const QString &name);
    // Removes the selected row of the list shown; built-in rows stay.
    void removeSelected();
    // Writes the lists into the settings file, keeping everything else in
    // it; false when the file could not be read or written.
    bool saveExcludePreference(QString *reason);
    // The built-in name fragments, in their order.
    static QStringList partialDefaults();
    // The backup tree of the application excluded a path ("add") or took
    // its exclusion back ("remove") and stored it, for the account
    // "UserName": a list without edits of its own is read again, one with
    // edits takes that one change, so that saving it keeps the change.
    void addRemoveFileToExclude(const QVariantMap &change);
    // A backup started or ended, or the set's scan reported: both lists
    // show their rows again (selections cleared), with the add buttons,
    // the hidden-files box and the ticks as the administrator's lock leaves
    // them.
    void loadTableViews();
    // What may be saved does not change with a backup: the lists stay
    // editable while one runs, and the daemon takes the saved rules at the
    // next one. The backup page tells of its runs all the same.
    void disableSaveButton(bool /*disable*/) {}

signals:
    void changed();

private:
    void addFilesToExclusionList();
    void markChanged();
    void fillLists();
    void fillList(QTableWidget *table, const QList<Row> &rows);
    void toggled(QTableWidget *table, QList<Row> &rows, int row);
    void applyLock();
    void updateRemoveButtons();

    QPointer<ExcludeView> mView;
    QString mAccount;
    QList<Row> mExcludeFileDataSource;
    QList<Row> mPartialExcludeRows;
    bool mHadSystemDefaults = false;
    bool mHadProfileDefaults = false;
    bool mIsExcludeSettingChanged = false;
    bool mLocked = false;
    bool mFilling = false;
    int mTreeObserver = 0;
};
