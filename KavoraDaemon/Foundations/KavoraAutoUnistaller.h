#pragma once

// The uninstall watcher: notices when the application is removed and starts
// the product's uninstaller. The daemon makes one at start-up and calls
// launchWather, which does nothing yet.
class KavoraAutoUnistaller
{
public:
    KavoraAutoUnistaller() = default;

    // Entry point: nothing is watched yet.
    void launchWather();
};
