#pragma once
#include <QIcon>

class QWidget;

// The product's icon, drawn here so that it needs no image file, and the
// mark of the sign-in form: the icon above the product's full name.
namespace ProductMark {

QIcon icon();
// A widget named "mProductMark": the icon and the name, centred.
QWidget *make();

} // namespace ProductMark
