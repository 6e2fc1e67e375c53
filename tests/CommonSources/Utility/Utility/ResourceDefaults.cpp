// Keys that the utility class reads but whose values are installation
// configuration: when the built-in key resource does not name them, the test
// run reads a copy of it that adds test values (KAVORA_RESOURCES_DIR).
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class ResourceDefaults : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const QHash<QString, QString> builtIn = TRLocalizedStringResource::read();
        const QHash<QString, QString> defaults = {
            {QStringLiteral("macInfoPath"), QStringLiteral("/var/lib/kavora/%@/TrustInfo/%@")},
            {QStringLiteral("OlderWebServerHostPairs"),
             QStringLiteral("web1.old.invalid=www1.new.invalid;web2.old.invalid=www2.new.invalid")},
        };
        QVariantMap table;
        for (auto it = builtIn.cbegin(); it != builtIn.cend(); ++it)
            table.insert(it.key(), it.value());
        bool added = false;
        for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
            if (!table.contains(it.key())) {
                table.insert(it.key(), it.value());
                added = true;
            }
        }
        if (!added)
            return;
        ASSERT_TRUE(mFolder.isValid());
        ASSERT_TRUE(PropertyList::writeFile(QDir(mFolder.path()).filePath(QStringLiteral("Localizable.plist")), table));
        qputenv("KAVORA_RESOURCES_DIR", mFolder.path().toUtf8());
    }

private:
    QTemporaryDir mFolder;
};

const auto *const kResourceDefaults = ::testing::AddGlobalTestEnvironment(new ResourceDefaults);

} // namespace
