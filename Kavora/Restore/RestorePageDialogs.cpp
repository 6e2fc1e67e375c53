/*
 * Builds the restore page's menus and puts its notices and questions to the user. The functions
 * keep no state between calls: the questions wait for the user and hand the answer back as a bool,
 * a path or an optional, leaving the caller to act on it. The offer to view a restored item is
 * different, as it returns at once and its panel handles the click and its own deletion.
 */
#include "Kavora/Restore/RestorePageDialogs.h"

#include "CommonSources/AlertPanel/AlertPaneWindowController.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace RestorePageDialogs {

namespace {

QString tr(const char *text)
{
    // Free functions have no QObject class to supply a translation context, so it is named here;
    // with another name, translations filed under this one would not be found.
    return QCoreApplication::translate("RestorePageDialogs", text);
}

QString applicationName()
{
    return TRLocalizedString(QStringLiteral("ApplicationFullName"));
}

} // namespace

namespace {

// Calls itself for each entry with children, so menus nest to any depth. An entry "open" with
// children gives a submenu named "openMenu" whose action is named "open"; its own act is not
// connected.
void addEntries(QMenu *menu, const QList<MenuEntry> &entries)
{
    for (const MenuEntry &entry : entries) {
        QAction *action = nullptr;
        if (entry.children.isEmpty()) {
            // The menu is also the context of the connection, which therefore ends with it.
            action = menu->addAction(entry.title, menu, entry.act);
        } else {
            QMenu *submenu = menu->addMenu(entry.title);
            submenu->setObjectName(entry.name + QLatin1String("Menu"));
            addEntries(submenu, entry.children);
            action = submenu->menuAction();
        }
        action->setObjectName(entry.name);
        // For a submenu this is the action that opens it, so disabling it closes off all its
        // children.
        action->setEnabled(entry.enabled);
    }
}

} // namespace

QMenu *makeMenu(QWidget *parent, const QList<MenuEntry> &entries)
{
    // The parent owns the menu and keeps it until the parent goes, unless the caller deletes it
    // sooner.
    auto *menu = new QMenu(parent);
    addEntries(menu, entries);
    return menu;
}

void showNotice(QWidget *parent, const QString &name, const QString &message, const QString &title)
{
    AlertPaneWindowController notice(tr("OK"), QString(), QString(), nullptr, parent);
    notice.setObjectName(name);
    notice.displayMessage(message, title.isEmpty() ? applicationName() : title, true);
}

bool askQuestion(QWidget *parent, const QString &name, const QString &question)
{
    AlertPaneWindowController panel(tr("Yes"), tr("No"), QString(), nullptr, parent);
    panel.setObjectName(name);
    // Only the first button's result, 1, is a yes; any other way of ending the panel counts as no.
    return panel.displayMessage(question, applicationName(), true) == 1;
}

QString chooseRestoreFolder(QWidget *parent, const QString &start)
{
    QFileDialog panel(parent, tr("Where to Restore?"), start);
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly);
    panel.setLabelText(QFileDialog::FileName, tr("Restore to:"));
    panel.setLabelText(QFileDialog::Accept, tr("Choose"));
    // A cancelled panel gives an empty string, which callers must not take for a folder.
    return panel.exec() == QDialog::Accepted && !panel.selectedFiles().isEmpty() ? panel.selectedFiles().constFirst() : QString();
}

// An empty optional means the whole restore is called off, which differs from Skip.
std::optional<RestoreExistingFiles::Choice> askAboutExistingFiles(QWidget *parent, const QStringList &files,
                                                                  const QString &destination)
{
    QMessageBox box(QMessageBox::Question, applicationName(), RestoreExistingFiles::question(files, destination),
                    QMessageBox::NoButton, parent);
    box.setObjectName(QStringLiteral("existingFilesQuestion"));
    box.setWindowModality(Qt::WindowModal);
    const auto add = [&box](const QString &title, QMessageBox::ButtonRole role, const char *name) {
        QPushButton *button = box.addButton(title, role);
        button->setObjectName(QLatin1String(name));
        return button;
    };
    QPushButton *replace = add(tr("Replace"), QMessageBox::DestructiveRole, "mReplaceButton");
    QPushButton *both = add(tr("Keep Both"), QMessageBox::AcceptRole, "mKeepBothButton");
    QPushButton *skip = add(tr("Skip"), QMessageBox::RejectRole, "mSkipButton");
    QPushButton *cancel = add(tr("Cancel"), QMessageBox::RejectRole, "mCancelButton");
    // Return keeps both, which loses nothing; Escape cancels.
    box.setDefaultButton(both);
    // Skip and Cancel share the reject role, so Qt could not tell by role which of them Escape
    // means.
    box.setEscapeButton(cancel);
    box.exec();
    // The clicked button is compared, as exec's return value is opaque for custom buttons. Cancel
    // and Escape fall through to the empty optional.
    if (box.clickedButton() == replace)
        return RestoreExistingFiles::Choice::Replace;
    if (box.clickedButton() == both)
        return RestoreExistingFiles::Choice::KeepBoth;
    if (box.clickedButton() == skip)
        return RestoreExistingFiles::Choice::Skip;
    return std::nullopt;
}

void offerToViewRestoredVersion(QWidget *parent, const QString &folder)
{
    // Shown without waiting: the daemon's next reports go on behind it.
    auto *panel = new AlertPaneWindowController(tr("View"), tr("Cancel"), QString(), nullptr, parent);
    panel->setObjectName(QStringLiteral("versionRestoredQuestion"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // The folder is captured by copy because this function has returned by the time of the click.
    QObject::connect(panel->mOkButton(), &QPushButton::clicked, panel,
                     [folder] { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); });
    // deleteLater waits for the event loop, so the View handler above still finishes; a second
    // call through closing does no harm.
    for (QPushButton *button : {panel->mOkButton(), panel->mCancelButton()})
        QObject::connect(button, &QPushButton::clicked, panel, &QObject::deleteLater);
    panel->displayMessage(
        tr("Restore operation has been completed successfully. Click the 'View' button to view the restored item(s)."),
        applicationName(), false);
}

std::optional<QString> askNewName(QWidget *parent, const QString &name)
{
    bool accepted = false;
    const QString chosen = QInputDialog::getText(parent, tr("Rename"), tr("New name:"), QLineEdit::Normal, name, &accepted);
    // The flag tells a cancelled dialog from an emptied name: clearing "a.txt" and accepting gives
    // an optional holding "", which the caller has to handle.
    return accepted ? std::optional<QString>(chosen) : std::nullopt;
}

bool confirmStopRestore(QWidget *parent)
{
    // "Continue" takes the place of "No": it returns false and the restore goes on.
    AlertPaneWindowController panel(tr("Stop"), tr("Continue"), QString(), nullptr, parent);
    panel.setObjectName(QStringLiteral("stopRestoreQuestion"));
    return panel.displayMessage(tr("Would you like to stop the restore? The files restored so far stay where they are."),
                                applicationName(), true)
           == 1;
}

} // namespace RestorePageDialogs
