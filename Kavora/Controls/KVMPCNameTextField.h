#pragma once
#include <QLineEdit>

class QMenu;

// The computer-name field: a name is typed, never pasted. A paste by the
// shortcuts (Ctrl+V, Shift+Insert), the context menu, a middle click or a
// drop is refused; the clipboard and the selection are left as they are,
// and typing, selecting and copying work as in any field.
class KVMPCNameTextField : public QLineEdit
{
    Q_OBJECT
public:
    explicit KVMPCNameTextField(QWidget *parent = nullptr);

    // The field's context menu: the standard one without its Paste entry.
    QMenu *createNameContextMenu();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
};
