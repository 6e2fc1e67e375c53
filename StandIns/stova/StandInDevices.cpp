/*
 * Lists, creates, links and renames the devices recorded in the account's catalogue. Each
 * operation first connects through the session and hands back the connection's code unchanged when
 * that fails, since the store is used only after a successful connect. It then works on the device
 * list read from the catalogue. Changes are made on a local device value and handed to saveDevice,
 * and the result line is printed only once that has succeeded. The object holds nothing but the
 * session reference, so arguments, device id, catalogue and output are all reached through it.
 */
#include "StandIns/stova/StandInDevices.h"

#include "StandIns/stova/StandInLines.h"
#include "StandIns/common/StandInText.h"

#include <algorithm>
#include <ctime>

// The last positional argument is taken as the remote, so the command line must hold at least one
// before this is called.
int StandInDevices::connect(const std::string &operation)
{
    return mSession.connect(mSession.arguments().positionals().back(), operation);
}

// The callers take an empty result to mean that the option was not given.
std::string StandInDevices::option(const char *name) const
{
    return mSession.arguments().value(name);
}

int StandInDevices::list()
{
    const int connected = connect("list-device");
    if (connected != StandInSession::Ok)
        return connected;
    const std::vector<StandInDevice> devices = mSession.store().catalog().devices();
    // An account without devices is no failure: the message is printed, the loop below has nothing
    // to do and the run still ends with Ok.
    if (devices.empty())
        mSession.report().output("No devices found");
    for (const StandInDevice &device : devices) {
        StandInAttributes attributes = {{"device_id", device.id},
                                        {"nick_name", device.nickName},
                                        {"server_root", device.serverRoot},
                                        {"uid", device.uid},
                                        {"os", device.os},
                                        {"bucket_type", device.bucketType},
                                        {"bucket_ctime", std::to_string(device.createdAt)}};
        // The location is left out altogether when empty, unlike the other attributes, which are
        // printed even without a value.
        if (!device.location.empty())
            attributes.emplace_back("loc", device.location);
        mSession.report().output(StandInLines::xmlItem(attributes));
    }
    return StandInSession::Ok;
}

int StandInDevices::create()
{
    const int connected = connect("create-bucket");
    if (connected != StandInSession::Ok)
        return connected;
    const std::string nickName = option("--nick-name");
    if (nickName.empty())
        return mSession.fail("kvstova error: syntax or usage error: --create-bucket needs --nick-name",
                             StandInSession::Usage);
    StandInCatalog &catalog = mSession.store().catalog();
    // One reading of the list serves both the nickname check and the choice of a free id.
    const std::vector<StandInDevice> devices = catalog.devices();
    std::vector<std::string> ids;
    for (const StandInDevice &device : devices) {
        // Nicknames are ASCII in every account the stand-in serves.
        if (StandInText::equalsIgnoringCase(device.nickName, nickName))
            return mSession.fail("@ERROR: bucket exists with same nick name", StandInSession::Refused);
        ids.push_back(device.id);
    }
    // Counting starts one past the number of devices and goes up until an id is free. With
    // device-1 and device-3 recorded it starts at 3, finds that taken and settles on device-4; the
    // gap at 2 is not filled.
    size_t number = devices.size() + 1;
    while (std::find(ids.cbegin(), ids.cend(), "device-" + std::to_string(number)) != ids.cend())
        ++number;
    const std::string id = "device-" + std::to_string(number);
    const std::string bucketType = option("--bucket-type");
    // The values follow the field order of StandInDevice. The server root is derived from the id,
    // so device-4 gets /device-4, and the bucket type falls back to "D".
    const StandInDevice made{id,
                             nickName,
                             '/' + id,
                             option("--uid"),
                             option("--os"),
                             option("--location"),
                             bucketType.empty() ? "D" : bucketType,
                             int64_t(std::time(nullptr))};
    if (!catalog.saveDevice(made))
        return mSession.fail("kvstova error: the device could not be recorded", StandInSession::Refused);
    mSession.report().output(StandInLines::xmlItem(
        {{"device_id", made.id}, {"server_root", made.serverRoot}, {"nick_name", made.nickName}}));
    return StandInSession::Ok;
}

int StandInDevices::link()
{
    // The session refuses an unknown "--device-id" while connecting.
    const int connected = connect("link-bucket");
    if (connected != StandInSession::Ok)
        return connected;
    StandInCatalog &catalog = mSession.store().catalog();
    // The loop variable is a copy, so the edits below reach the catalogue only through saveDevice.
    // Id, server root, bucket type and creation time stay as recorded.
    for (StandInDevice device : catalog.devices()) {
        if (device.id != mSession.deviceId())
            continue;
        device.uid = option("--uid");
        // An empty nickname keeps the recorded one, whereas user id, system and location are
        // overwritten even with empty values.
        if (!option("--nick-name").empty())
            device.nickName = option("--nick-name");
        device.os = option("--os");
        device.location = option("--location");
        if (!catalog.saveDevice(device))
            return mSession.fail("kvstova error: the device could not be recorded", StandInSession::Refused);
        mSession.report().output(StandInLines::xmlItem({{"device_id", device.id}, {"nick_name", device.nickName}}));
        return StandInSession::Ok;
    }
    // Reached when no recorded device carries the session's device id.
    return mSession.fail("@ERROR: Invalid device id", StandInSession::Refused);
}

int StandInDevices::updateNick()
{
    const int connected = connect("nick-update");
    if (connected != StandInSession::Ok)
        return connected;
    // A test holds the rename as a slow service would, before it looks.
    mSession.holdIfPlanned();
    const std::string nickName = option("--nick-name");
    if (nickName.empty())
        return mSession.fail("kvstova error: syntax or usage error: --nick-update needs --nick-name", StandInSession::Usage);
    StandInCatalog &catalog = mSession.store().catalog();
    // Read after the hold, so devices recorded during it count in the nickname check.
    const std::vector<StandInDevice> devices = catalog.devices();
    // The device itself is exempt, so a rename that changes only the case, such as "Laptop" to
    // "laptop", is accepted.
    for (const StandInDevice &device : devices)
        if (device.id != mSession.deviceId() && StandInText::equalsIgnoringCase(device.nickName, nickName))
            return mSession.fail("@ERROR: bucket exists with same nick name", StandInSession::Refused);
    // A second pass, because the whole list must be free of a clash before anything is saved.
    for (StandInDevice device : devices) {
        if (device.id != mSession.deviceId())
            continue;
        device.nickName = nickName;
        if (!catalog.saveDevice(device))
            return mSession.fail("kvstova error: the device could not be recorded", StandInSession::Refused);
        mSession.report().output(StandInLines::xmlItem({{"device_id", device.id}, {"nick_name", device.nickName}}));
        return StandInSession::Ok;
    }
    return mSession.fail("@ERROR: Invalid device id", StandInSession::Refused);
}
