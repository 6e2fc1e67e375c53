#pragma once
#include <QIcon>

class QPixmap;
class QWidget;

// The product's icon, drawn here so that it needs no image file, and the
// mark of the sign-in form: the icon above the product's full name.
namespace ProductMark {

QIcon icon();
// The icon drawn at one size (the installation's icon set is made of these).
QPixmap pixmap(int size);
// A widget named "mProductMark": the icon and the name, centred.
QWidget *make();

} // namespace ProductMark
