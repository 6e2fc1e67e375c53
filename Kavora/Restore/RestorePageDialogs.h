#pragma once
#include <QString>
#include <QStringList>

#include "Kavora/Restore/RestoreExistingFiles.h"

#include <functional>
#include <optional>

class QMenu;
class QWidget;

// The windows the restore side's pages open: alerts and questions (the
// application's alert panel, named by object name so that tests answer
// them), the restore folder panel, the question about files already in the
// restore folder, the offer to view a restored version, the rename prompt,
// the question before a running restore stops, and the tree's context menu
// built from the entries its controller chose.
namespace RestorePageDialogs {

// An entry of a context menu: its outlet name, its title, whether it is
// enabled and what it does; an entry with children is a submenu of them
// (the submenu's menu action carries the name).
struct MenuEntry
{
    QString name;
    QString title;
    bool enabled = true;
    std::function<void()> act;
    QList<MenuEntry> children = {};
};

// A menu of the entries; the caller owns it.
QMenu *makeMenu(QWidget *parent, const QList<MenuEntry> &entries);
// A message with OK, waiting for it, titled with the application's name
// unless a title is given.
void showNotice(QWidget *parent, const QString &name, const QString &message, const QString &title = {});
// A question with Yes and No, waiting for it; true for Yes.
bool askQuestion(QWidget *parent, const QString &name, const QString &question);
// The restore folder panel starting in a folder: the folder chosen, "" for Cancel.
QString chooseRestoreFolder(QWidget *parent, const QString &start);
// Replace, Keep Both (the default), Skip, or Cancel (nullopt).
std::optional<RestoreExistingFiles::Choice> askAboutExistingFiles(QWidget *parent, const QStringList &files,
                                                                  const QString &destination);
// Shown without waiting: its View opens the folder.
void offerToViewRestoredVersion(QWidget *parent, const QString &folder);
// The new name of an item, or nullopt for Cancel.
std::optional<QString> askNewName(QWidget *parent, const QString &name);
// Whether the running restore should stop: asked with Stop and Continue
// (the default), waiting for the answer.
bool confirmStopRestore(QWidget *parent);

} // namespace RestorePageDialogs
