#pragma once
#include "StandIns/common/StandInJson.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One account of the maker's service as the stand-ins know it.
struct StandInAccount
{
    std::string name;            // as configured; look-ups ignore case
    std::string password;
    std::string encodedPassword; // a second accepted form of the password, when set
    std::string privateKey;      // empty: the account uses the default key
    std::string status = "Y";    // Y active, C cancelled, E expired, M maintenance
    bool blocked = false;
    bool dedup = false;
    int64_t quotaBytes = 0;      // 0: no limit
    std::string server;          // storage server name
    StandInJson devices;         // array of {"id", "nickName", "serverRoot", "uid", "os", "location", "bucketType"}
    StandInJson fields;          // object of every configured key, for the service's replies
};

// The stand-ins' configuration: which server names lead to which storage
// root, and the accounts of the service. A JSON file:
//
//   {
//     "servers": { "<name>": "<root>" | {"root": "<root>", "ports": [443, 4437]} },
//     "maxRateBytesPerSecond": 0,
//     "accounts": { "<user>": { "password": "...", "server": "<name>", ... } },
//     "service": { ... }
//   }
//
// A relative root is taken from the configuration file's folder. Its path
// is KAVORA_STOVA_CONFIG, else <KAVORA_ROOT>/etc/kavora/standins.json.
class StandInConfig
{
public:
    static std::string defaultPath();

    bool load(const std::string &path, std::string *error);
    // The file last loaded.
    const std::string &path() const { return mPath; }

    // Storage root of a server name (case-insensitive); empty when unknown.
    std::string storageRoot(const std::string &server) const;
    // Storage root of the first server by name; empty without servers.
    std::string firstStorageRoot() const;
    // Whether the server answers on the port (any port when none are listed).
    bool acceptsPort(const std::string &server, int port) const;
    const StandInAccount *account(const std::string &name) const;
    const std::vector<StandInAccount> &accounts() const { return mAccounts; }
    // Full speed of a transfer in bytes per second; 0 when unlimited.
    int64_t maxRateBytesPerSecond() const { return mMaxRate; }
    // The named member of the file (an object, or null when absent).
    const StandInJson &section(const std::string &name) const { return mRoot[name]; }

private:
    struct Server
    {
        std::string root;
        std::vector<int> ports;
    };
    void readServers(const StandInJson &servers, const std::string &base);
    void readAccounts(const StandInJson &accounts);

    std::string mPath;
    StandInJson mRoot;
    std::map<std::string, Server> mServers; // lower-cased name
    std::vector<StandInAccount> mAccounts;
    int64_t mMaxRate = 0;
};
