#pragma once
#include "StandIns/stova/StandInSession.h"

#include <string>

// The account's device entries: "--list-device" prints one line per device
// (or "No devices found"); "--create-bucket" makes a device with the given
// nickname (refused when another device has it) and prints its id and
// server root; "--link-bucket" gives the device named by "--device-id" to
// the computer of "--uid" under the given nickname and prints its id.
class StandInDevices
{
public:
    explicit StandInDevices(StandInSession &session) : mSession(session) {}

    int list();
    int create();
    int link();
    // "--nick-update": the device of "--device-id" takes the nickname of
    // "--nick-name" (another device's nickname is refused).
    int updateNick();

private:
    int connect(const std::string &operation);
    std::string option(const char *name) const;

    StandInSession &mSession;
};
