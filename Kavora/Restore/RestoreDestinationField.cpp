#include "Kavora/Restore/RestoreDestinationField.h"

#include "Kavora/Backup/KVDisplayPath.h"

#include <QLineEdit>

RestoreDestinationField::RestoreDestinationField(QLineEdit *field) : QObject(field), mField(field)
{
    connect(mField, &QLineEdit::textChanged, this, &RestoreDestinationField::textChanged);
    textChanged(mField->text());
}

void RestoreDestinationField::setPath(const QString &path)
{
    const QString real = KVDisplayPath::real(path);
    const bool changed = real != mPath;
    mPath = real;
    mTyped = false;
    mShowing = true;
    mField->setText(KVDisplayPath::shown(real));
    mShowing = false;
    mField->setToolTip(real);
    // A long folder shows where it starts; the end is a scroll away.
    mField->setCursorPosition(0);
    if (changed)
        emit pathChanged(mPath);
}

// Any text put into the field other than through setPath is what the user
// (or a page) typed: it names the folder from now on.
void RestoreDestinationField::textChanged(const QString &text)
{
    if (mShowing)
        return;
    const QString real = KVDisplayPath::real(text);
    mField->setToolTip(real);
    if (real == mPath)
        return;
    mPath = real;
    mTyped = true;
    emit pathChanged(mPath);
}
