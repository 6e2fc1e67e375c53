#pragma once
#include <QString>

class QLabel;

// The one way the application's pages show a path of this computer: below
// the user's home folder with "~" in its place ("~/Documents/report.txt"),
// whole elsewhere; a label that is too narrow leaves out the middle, so that
// both where the path starts and the name it ends in stay in sight.
namespace KVDisplayPath {

QString shown(const QString &path);
// The path a shown or typed text stands for: "~" and "~/..." below the
// user's home folder, anything else as it is (cleaned).
QString real(const QString &text);
// Shows a path in a label: the short form, elided in the middle to the
// label's width, with the whole path as its tool tip.
void show(QLabel *label, const QString &path);
// Shows any text so: elided in the middle to the label's width, the whole
// text as its tool tip.
void showText(QLabel *label, const QString &text);

} // namespace KVDisplayPath
