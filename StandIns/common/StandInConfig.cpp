#include "StandIns/common/StandInConfig.h"

#include "Platform/RootPath/KavoraRootPath.h"
#include "StandIns/common/StandInFiles.h"
#include "StandIns/common/StandInPaths.h"
#include "StandIns/common/StandInText.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace {

// The folder of the file as an absolute path: relative roots are taken from it.
std::string absoluteFolder(const std::string &path)
{
    std::error_code ignored;
    const std::string absolute = path.starts_with('/') ? path
        : StandInFiles::filePath(std::filesystem::current_path(ignored).string(), path);
    return StandInFiles::parentPath(absolute);
}

} // namespace

std::string StandInConfig::defaultPath()
{
    const char *configured = std::getenv("KAVORA_STOVA_CONFIG");
    if (configured && *configured)
        return configured;
    return KavoraRootPath::path("/etc/kavora/standins.json");
}

bool StandInConfig::load(const std::string &path, std::string *error)
{
    std::string text;
    std::string reason;
    if (!StandInFiles::readAll(path, &text, &reason)) {
        *error = "cannot read the stand-in configuration " + path + ": " + reason;
        return false;
    }
    mRoot = StandInJson::parse(text, &reason);
    if (!mRoot.isObject()) {
        *error = "the stand-in configuration " + path + " is not a JSON object: "
            + (mRoot.isArray() ? "it is an array" : reason);
        return false;
    }
    mPath = path;
    readServers(mRoot["servers"], absoluteFolder(path));
    readAccounts(mRoot["accounts"]);
    mMaxRate = mRoot["maxRateBytesPerSecond"].toInt();
    return true;
}

void StandInConfig::readServers(const StandInJson &servers, const std::string &base)
{
    for (const auto &[name, value] : servers.members()) {
        Server server;
        if (value.isObject()) {
            server.root = value["root"].toString();
            for (const StandInJson &port : value["ports"].elements())
                server.ports.push_back(int(port.toInt()));
        } else {
            server.root = value.toString();
        }
        if (server.root.empty())
            continue;
        server.root = StandInPaths::clean(StandInFiles::filePath(base, server.root));
        mServers.insert_or_assign(StandInText::lower(name), server);
    }
}

void StandInConfig::readAccounts(const StandInJson &accounts)
{
    for (const auto &[name, value] : accounts.members()) {
        const StandInJson fields = value.isObject() ? value : StandInJson::object();
        StandInAccount account;
        account.name = name;
        account.password = fields["password"].toString();
        account.encodedPassword = fields["encodedPassword"].toString();
        account.privateKey = fields["privateKey"].toString();
        account.status = fields["status"].toString("Y");
        account.blocked = fields["blocked"].toBool();
        account.dedup = fields["dedup"].toBool();
        account.quotaBytes = fields["quotaBytes"].toInt();
        account.server = fields["server"].toString();
        account.devices = fields["devices"].isArray() ? fields["devices"] : StandInJson::array();
        account.fields = fields;
        mAccounts.push_back(std::move(account));
    }
}

std::string StandInConfig::storageRoot(const std::string &server) const
{
    const auto found = mServers.find(StandInText::lower(server));
    return found == mServers.end() ? std::string() : found->second.root;
}

std::string StandInConfig::firstStorageRoot() const
{
    return mServers.empty() ? std::string() : mServers.begin()->second.root;
}

bool StandInConfig::acceptsPort(const std::string &server, int port) const
{
    const auto found = mServers.find(StandInText::lower(server));
    if (found == mServers.end())
        return false;
    const std::vector<int> &ports = found->second.ports;
    return ports.empty() || std::find(ports.begin(), ports.end(), port) != ports.end();
}

const StandInAccount *StandInConfig::account(const std::string &name) const
{
    // Account names are ASCII in every configuration: ASCII folding is enough.
    for (const StandInAccount &account : mAccounts) {
        if (StandInText::equalsIgnoringCase(account.name, name))
            return &account;
    }
    return nullptr;
}
