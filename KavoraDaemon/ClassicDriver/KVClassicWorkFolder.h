#pragma once
#include <QString>

// The classic driver's work folder of an account ("Classic" in the
// daemon's folder of the account): its lists, measurements and engine
// output. The folder belongs to the engines' user, who may plant links in
// it at any moment; root removes it through folder descriptors only, so a
// link inside is removed itself and never followed.
namespace KVClassicWorkFolder {

// Removes the work folders of every account, left by a run that the
// daemon's end cut short: no run is going when the daemon starts.
void removeForAllAccounts();

// Removes the work folder below the account folder given; false when some
// of it stays.
bool removeIn(const QString &accountFolder);

} // namespace KVClassicWorkFolder
