#include "Kavora/Controls/KVMPCNameTextField.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

KVMPCNameTextField::KVMPCNameTextField(QWidget *parent) : QLineEdit(parent)
{
    setAcceptDrops(false);
}

QMenu *KVMPCNameTextField::createNameContextMenu()
{
    QMenu *menu = createStandardContextMenu();
    // The standard entry is titled by the field's own translation, followed
    // by its shortcut.
    const QString paste = QLineEdit::tr("&Paste");
    for (QAction *action : menu->actions()) {
        if (action->text().startsWith(paste))
            menu->removeAction(action);
    }
    return menu;
}

void KVMPCNameTextField::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Paste) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void KVMPCNameTextField::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createNameContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// A middle click pastes the selection on release; its press would also move
// the cursor, so both halves are taken here.
void KVMPCNameTextField::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton) {
        event->accept();
        return;
    }
    QLineEdit::mousePressEvent(event);
}

void KVMPCNameTextField::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton) {
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void KVMPCNameTextField::dragEnterEvent(QDragEnterEvent *event)
{
    event->ignore();
}

void KVMPCNameTextField::dragMoveEvent(QDragMoveEvent *event)
{
    event->ignore();
}

void KVMPCNameTextField::dropEvent(QDropEvent *event)
{
    event->ignore();
}
