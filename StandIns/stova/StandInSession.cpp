/*
 * Carries one run from its arguments to an account or folder it may work on, and turns a refusal
 * on the way into an error line and an exit status. loadConfig has to come first, because the
 * host, port and account checks read mConfig. connect then goes through authenticate, opens the
 * store and picks the device, while openPortable and signInForDriveRun are shorter ways for runs
 * on a drive. What these leave in mRemote, mAccount, mFaults and mDeviceRoot is what the path,
 * transfer and hold methods work with afterwards.
 */
#include "StandIns/stova/StandInSession.h"

#include "StandIns/common/StandInFiles.h"
#include "StandIns/stova/StandInListLines.h"
#include "StandIns/common/StandInPaths.h"
#include "StandIns/stova/StandInProxy.h"
#include "StandIns/stova/StandInStringEncode.h"
#include "StandIns/common/StandInText.h"

#include <chrono>
#include <thread>

#include <unistd.h>

// An argument that does not fit leaves valid at false, so callers look at that flag before the
// other fields. For "a@b@srv::home/x/../y" the user is "a@b", the host "srv", the module "home"
// and the path "/y".
StandInRemote StandInRemote::parse(const std::string &argument)
{
    StandInRemote remote;
    const size_t separator = argument.find("::");
    if (separator == std::string::npos)
        return remote;
    // The last "@" before the "::" divides user from host, since a user name may hold one itself.
    // With the separator at 0 the search is held to index 0, because separator - 1 would wrap
    // round to the largest size_t.
    const size_t at = argument.rfind('@', separator == 0 ? 0 : separator - 1);
    if (at == std::string::npos || at == 0 || at >= separator)
        return remote;
    remote.user = argument.substr(0, at);
    remote.host = argument.substr(at + 1, separator - at - 1);
    const std::string rest = argument.substr(separator + 2);
    const size_t slash = rest.find('/');
    remote.module = rest.substr(0, slash);
    remote.path = StandInSession::clean(slash == std::string::npos ? std::string() : rest.substr(slash));
    // connect makes the user name a folder name below the storage root, so a name with a slash in
    // it, or one that means the folder itself or its parent, makes the remote invalid.
    remote.valid = !remote.host.empty() && remote.user.find('/') == std::string::npos && remote.user != "."
        && remote.user != "..";
    return remote;
}

StandInSession::StandInSession(const StandInArguments &arguments, StandInReport &report)
    : mArguments(arguments), mReport(report)
{
}

int StandInSession::fail(const std::string &text, int exit)
{
    mReport.error(text);
    return exit;
}

void StandInSession::holdRun()
{
    // What the run wrote so far is seen while it is held.
    mReport.flush();
    const std::string &state = mFaults.stateFolder();
    StandInFiles::writeAll(StandInFiles::filePath(state, "held"), std::to_string(::getpid()));
    const std::string release = StandInFiles::filePath(state, "release");
    // 600 rounds of 100 ms make the minute. When they run out the run goes on just as if "release"
    // had appeared.
    for (int waited = 0; waited < 600 && !StandInFiles::exists(release); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

std::string StandInSession::clean(std::string_view path)
{
    return StandInPaths::join({"", path});
}

int StandInSession::loadConfig()
{
    std::string error;
    if (!mConfig.load(StandInConfig::defaultPath(), &error))
        return fail("kvstova error: " + error, Usage);
    return Ok;
}

int StandInSession::connect(const std::string &argument, const std::string &operation)
{
    // The steps build on each other: authenticate sets mAccount, whose devices the store is opened
    // with, and checkDevice reads the device list from the opened store. The success line waits
    // for the device check, so an unknown device id gives the error line alone.
    const int reached = authenticate(argument, operation);
    if (reached != Ok)
        return reached;
    std::string error;
    // User names are ASCII in every configuration: ASCII folding names the folder.
    if (!mStore.open(StandInFiles::filePath(mConfig.storageRoot(mRemote.host), StandInText::lower(mRemote.user)),
                     StandInCatalog::Place::ServiceAccount, mAccount->devices, &error))
        return fail("kvstova error: " + error, Refused);
    const int device = checkDevice();
    if (device == Ok)
        mReport.output("connection established");
    return device;
}

int StandInSession::authenticate(const std::string &argument, const std::string &operation)
{
    mRemote = StandInRemote::parse(argument);
    if (!mRemote.valid)
        return fail("kvstova error: syntax or usage error: bad remote " + argument, Usage);
    const int port = int(mArguments.number("--port", 443));
    // A host counts as known when the configuration has a storage root for it; one without is
    // reported as a name that does not resolve.
    const std::string root = mConfig.storageRoot(mRemote.host);
    if (root.empty())
        return fail(StandInFaultPlan::networkText("dns", mRemote.host, port), Network);
    if (!mConfig.acceptsPort(mRemote.host, port))
        return fail(StandInFaultPlan::networkText("refused", mRemote.host, port), Network);
    const std::string proxyFailure = StandInProxy::reach(mArguments.value("--proxy"), mRemote.host, port);
    if (!proxyFailure.empty())
        return fail(proxyFailure, Network);
    // The plan begins after the network checks, so a run turned away by host, port or proxy does
    // not reach it. begin comes before runFault and before holdRun, which writes into the plan's
    // state folder.
    mFaults.begin(root, operation, mRemote.host, port);
    if (const std::optional<StandInFault> fault = mFaults.runFault()) {
        if (!fault->hold)
            return fail(fault->text, fault->exitCode);
        // A held run still has its account checked, and can be refused there before it comes to
        // hold.
        mHoldPlanned = true;
    }
    return checkAccount();
}

bool StandInSession::beginLocalRun(const std::string &operation)
{
    std::string error;
    if (!mConfig.load(StandInConfig::defaultPath(), &error) || mConfig.firstStorageRoot().empty())
        return false;
    const std::string folder = StandInFiles::filePath(mConfig.firstStorageRoot(), operation);
    // The folder's presence is the switch: it is not made here, and without it mFaults stays
    // untouched.
    if (!StandInFiles::isDirectory(folder))
        return false;
    mFaults.begin(folder, operation, "localhost", 0);
    return true;
}

int StandInSession::openPortable(const std::string &folder, const std::string &operation)
{
    if (folder.empty())
        return fail("kvstova error: syntax or usage error: --portable needs --portable-dest", Usage);
    mFaults.begin(folder, operation, "localhost", 0);
    if (const std::optional<StandInFault> fault = mFaults.runFault())
        return fail(fault->text, fault->exitCode);
    std::string error;
    // No account stands behind a portable folder, so the store gets an empty device list, and
    // mAccount and mDeviceRoot are left as they were.
    if (!mStore.open(folder, StandInCatalog::Place::LocalDevice, StandInJson::array(), &error))
        return fail("kvstova error: " + error, Usage);
    return Ok;
}

int StandInSession::signInForDriveRun(const std::string &remoteArgument)
{
    if (mArguments.has("--def-local"))
        return Ok;
    const StandInRemote remote = StandInRemote::parse(remoteArgument);
    if (!remote.valid)
        return fail("kvstova error: syntax or usage error: bad remote " + remoteArgument, Usage);
    if (mConfig.storageRoot(remote.host).empty())
        return fail(StandInFaultPlan::networkText("dns", remote.host, int(mArguments.number("--port", 443))), Network);
    // checkAccount looks the account up by mRemote.user, so the parsed remote has to be stored
    // before the call. Port, proxy and fault plan are not consulted on this way.
    mRemote = remote;
    const int account = checkAccount();
    // The run itself works on the drive, not in the account.
    mAccount = nullptr;
    return account;
}

std::string StandInSession::secret(const std::string &value)
{
    std::string contents;
    // The value is taken as a file name first, and as the secret itself when no such file can be
    // read. Trimming lets a password file that ends in a line break match the configured password.
    if (StandInFiles::isFile(value) && StandInFiles::readAll(value, &contents))
        return std::string(StandInText::trimmed(contents));
    return value;
}

// The order of the checks decides which error a run gets: a wrong password is told as a mismatch
// even when the account is blocked or expired, and the private key comes last, for accounts that
// have one. A status other than the three compared here does not refuse the run.
int StandInSession::checkAccount()
{
    // A test that asks who was handed which key names a file where each run
    // given one adds a line: the uid it ran as, the account it was run for
    // and the key as it came.
    if (const std::string log = mConfig.section("keysGivenLog").toString(); !log.empty() && mArguments.has("--pvt-key"))
        StandInFiles::writeAll(log,
                               "uid=" + std::to_string(::getuid()) + " account=" + mRemote.user + " key="
                                   + secret(mArguments.value("--pvt-key")) + "\n",
                               true);
    mAccount = mConfig.account(mRemote.user);
    if (!mAccount)
        return fail("@ERROR: user information not found", Refused);
    // An account marked "encodedSecretsOnly" takes its secrets only in the
    // form the string encoding gives. The plain comparisons go first: the
    // encoding takes digests, which a run then need not make.
    const bool encodedOnly = mAccount->fields["encodedSecretsOnly"].toBool();
    const auto matches = [encodedOnly](const std::string &given, const std::string &secret) {
        return (!encodedOnly && given == secret) || given == StandInStringEncode::encodedForm(secret);
    };
    const std::string password = secret(mArguments.value("--password-file"));
    const bool givenEncoded = !mAccount->encodedPassword.empty() && password == mAccount->encodedPassword;
    // An empty password is refused whatever the account holds. A configured encodedPassword is
    // accepted as it stands, beside the forms that matches takes.
    if (password.empty() || (!givenEncoded && !matches(password, mAccount->password)))
        return fail("@ERROR: password mismatch", Refused);
    if (mAccount->blocked)
        return fail("@ERROR: account has been blocked", Refused);
    if (mAccount->status == "C")
        return fail("@ERROR: account has been cancelled", Refused);
    if (mAccount->status == "E")
        return fail("@ERROR: account has been expired", Refused);
    if (mAccount->status == "M")
        return fail("@ERROR: account is under maintenance", Refused);
    if (!mAccount->privateKey.empty() && !matches(secret(mArguments.value("--pvt-key")), mAccount->privateKey))
        return fail("@ERROR: encryption verification failed", Refused);
    return Ok;
}

std::string StandInSession::deviceId() const
{
    const std::string given = mArguments.value("--device-id");
    // "kvd_" and "_dvk" take four characters each: "kvd_D01_dvk" has 11, and the 3 from index 4 on
    // give "D01". The size test keeps size - 8 from wrapping on a text such as "kvd_dvk", where
    // the two marks overlap.
    if (given.size() > 8 && given.starts_with("kvd_") && given.ends_with("_dvk"))
        return given.substr(4, given.size() - 8);
    return given;
}

int StandInSession::checkDevice()
{
    const std::string id = deviceId();
    // Without a device id mDeviceRoot stays empty and the run works on the whole account. A device
    // that has no server root comes to the same.
    if (id.empty())
        return Ok;
    for (const StandInDevice &device : mStore.catalog().devices()) {
        if (device.id == id) {
            mDeviceRoot = device.serverRoot.empty() ? std::string() : clean(device.serverRoot);
            return Ok;
        }
    }
    return fail("@ERROR: Invalid device id", Refused);
}

std::string StandInSession::accountPath(const std::string &remotePath) const
{
    return clean(mDeviceRoot + '/' + remotePath);
}

bool StandInSession::isInsideDevice(const std::string &accountPath) const
{
    // The character after the root must be a slash, or the root "/D01" would take in "/D012/a" as
    // well.
    return mDeviceRoot.empty() || mDeviceRoot == "/" || accountPath == mDeviceRoot
        || (accountPath.starts_with(mDeviceRoot) && accountPath.size() > mDeviceRoot.size()
            && accountPath[mDeviceRoot.size()] == '/');
}

std::string StandInSession::devicePath(const std::string &accountPath) const
{
    // A root of "/" must return early, since cutting its length off would turn "/a" into "a". With
    // the root "/D01", "/D01/a" becomes "/a".
    if (mDeviceRoot.empty() || mDeviceRoot == "/" || !isInsideDevice(accountPath))
        return accountPath;
    return accountPath == mDeviceRoot ? std::string("/") : accountPath.substr(mDeviceRoot.size());
}

StandInTransferControl StandInSession::transferControl() const
{
    // The state folder is known once the session has connected.
    const auto heldMarker = [this] {
        // The folder is read when the lambda is called, not when the control is made. The lambda
        // holds this, so it must not be called once the session is gone.
        const std::string &state = mFaults.stateFolder();
        return state.empty() ? std::string() : state + "/held-" + std::to_string(::getpid());
    };
    return StandInTransferControl(mArguments.value("--bw-file"), mArguments.value("--chk-cancel"),
                                  mConfig.maxRateBytesPerSecond(), heldMarker);
}

StandInTransferReporter StandInSession::transferReporter()
{
    return StandInTransferReporter(mReport, xml(), mArguments.has("--add-progress"));
}

int StandInSession::transferResult(int failedFiles)
{
    if (failedFiles == 0)
        return Ok;
    return fail("kvstova error: some files could not be transferred (code 23)", Partial);
}

bool StandInSession::readList(std::vector<std::string> *lines)
{
    std::string text;
    if (!readListText(&text))
        return false;
    StandInListLines listed(text);
    // The lines are views into the local text, so they are copied into strings before it goes
    // away. They are added behind whatever the caller's vector already holds.
    for (std::string_view line; listed.next(&line);)
        lines->emplace_back(line);
    return true;
}

bool StandInSession::readListText(std::string *text)
{
    const std::string path = mArguments.value("--files-from");
    std::string reason;
    if (StandInFiles::readAll(path, text, &reason))
        return true;
    mReport.error("kvstova error: syntax or usage error: cannot read the --files-from file " + path + ": " + reason);
    return false;
}
