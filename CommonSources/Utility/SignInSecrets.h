#pragma once
#include <QVariantMap>

// The secrets a sign-in leaves in the user's sign-in files (the last
// sign-in's details, the account's login details and its user
// information), so that a remembered account signs in by itself and the
// daemon's runs can present them. A sign-out that is not remembered takes
// them out; the application and the daemon take out the same ones.
namespace SignInSecrets {

// The password as typed, scrambled, mapped and in the storage tool's
// encoding; true when one was there.
bool removePasswords(QVariantMap &details);
// A private key entered at sign-in, as typed and in the storage tool's
// encoding; true when one was there.
bool removePrivateKey(QVariantMap &details);

} // namespace SignInSecrets
