#pragma once
#include "StandIns/stova/StandInAccountStore.h"
#include "StandIns/stova/StandInArguments.h"
#include "StandIns/common/StandInConfig.h"
#include "StandIns/stova/StandInFaultPlan.h"
#include "StandIns/stova/StandInReport.h"
#include "StandIns/stova/StandInTransferControl.h"
#include "StandIns/stova/StandInTransferReporter.h"

#include <string>
#include <string_view>
#include <vector>

// A remote place as the tool's last arguments name it:
// "user@server::home/path" (or the module "::travine").
struct StandInRemote
{
    std::string user;
    std::string host;
    std::string module;
    std::string path; // below the module, beginning with "/"
    bool valid = false;

    static StandInRemote parse(const std::string &argument);
    static bool looksRemote(const std::string &argument) { return argument.find("::") != std::string::npos; }
};

// One run of the tool: its arguments, where it writes, the configuration,
// and, once connected, the account and the device it works on.
class StandInSession
{
public:
    // Exit statuses of the tool.
    enum Exit { Ok = 0, Usage = 1, Refused = 5, Network = 10, Cancelled = 20, Partial = 23 };

    StandInSession(const StandInArguments &arguments, StandInReport &report);

    const StandInArguments &arguments() const { return mArguments; }
    StandInReport &report() { return mReport; }
    const StandInConfig &config() const { return mConfig; }
    bool xml() const { return mArguments.has("--xml-output"); }

    // Writes the error line and gives back the exit status.
    int fail(const std::string &text, int exit);
    // A fault plan's "hold": waits up to a minute, as a tool busy with a
    // large file would; whoever stops the run finds its process id in the
    // state folder, and a "release" file there lets the run go on at once.
    void holdRun();
    // A run fault with "hold" does not fail the run at its connection: the
    // operations that know a moment to stop at hold there.
    void holdIfPlanned()
    {
        if (mHoldPlanned)
            holdRun();
    }

    int loadConfig();
    // Reaches the account the remote argument names: server name and port, the
    // fault plan's run failure, account, password, status, private key and
    // device. Ok, or the exit status after the error line was written.
    int connect(const std::string &argument, const std::string &operation);
    // The same up to the account's secrets, without opening its store: for
    // a run that measures the line and keeps nothing on the account.
    int authenticate(const std::string &argument, const std::string &operation);
    // A local destination in portable form (a local backup): no account.
    int openPortable(const std::string &folder, const std::string &operation);
    // A drive run (backup to or restore from a portable destination) that
    // lacks the no-authentication option "--def-local" signs in to the
    // account the remote argument names first: its password and private
    // key are checked as an online run's are. Ok, or the exit status after
    // the error line was written.
    int signInForDriveRun(const std::string &remoteArgument);

    StandInAccountStore &store() { return mStore; }
    StandInFaultPlan &faults() { return mFaults; }
    // Counts a run of an operation that reaches no account (checksums of
    // local files) in a folder named after the operation below the first
    // configured storage root, whose own "faults.json" can fail it (the
    // runs against the root itself keep their numbers); false without a
    // configuration or that folder.
    bool beginLocalRun(const std::string &operation);
    const StandInRemote &remote() const { return mRemote; }
    const StandInAccount *account() const { return mAccount; }
    // The plain device id: the tool takes it also in the form the
    // application keeps, between "kvd_" and "_dvk".
    std::string deviceId() const;

    // The account path of a path named on the remote side: the device's
    // server root put in front, "." and ".." resolved, never above "/".
    std::string accountPath(const std::string &remotePath) const;
    // The path as the device names it: its server root taken off (an account
    // path outside that root stays whole).
    std::string devicePath(const std::string &accountPath) const;
    bool isInsideDevice(const std::string &accountPath) const;
    static std::string clean(std::string_view path);

    StandInTransferControl transferControl() const;
    StandInTransferReporter transferReporter();
    // The end of a transfer run: Ok, or the summary line of the files that
    // could not be transferred and the partial status.
    int transferResult(int failedFiles);
    // The lines of the "--files-from=" list (UTF-8, one entry a line, empty
    // lines skipped). False, with the error line written, when unreadable.
    bool readList(std::vector<std::string> *lines);
    // The text of that list, for a run that takes its lines one by one
    // (StandInListLines). False, with the error line written, when unreadable.
    bool readListText(std::string *text);

private:
    int checkAccount();
    int checkDevice();
    static std::string secret(const std::string &value);

    const StandInArguments &mArguments;
    StandInReport &mReport;
    StandInConfig mConfig;
    StandInFaultPlan mFaults;
    bool mHoldPlanned = false;
    StandInRemote mRemote;
    const StandInAccount *mAccount = nullptr;
    StandInAccountStore mStore;
    std::string mDeviceRoot;
};
