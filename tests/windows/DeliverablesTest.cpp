// Catches faults of the shipped Windows libraries, read from their files and
// loaded as the host loads them: an export table beyond or short of the six
// entry points, a resource other than the one application manifest, a
// manifest that asks for more than the caller's rights, a version resource
// that would fill the product texts, and a module-properties text that names
// the wrong file.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <vector>

#include "host/PluginLoader.h"
#include "platform/ModulePlatform.h"
#include "tests/windows/PeImage.h"

namespace Qel::Testing {
namespace {

struct Deliverable {
    const char* path;
    std::string fileName;
};

void PrintTo(const Deliverable& d, std::ostream* os) { *os << d.fileName; }

const Deliverable kDeliverables[] = {{QEL_OXA_PLUGIN_PATH, "OxaProvider.dll"},
                                     {QEL_KAVO_PLUGIN_PATH, "KavoProvider.dll"}};

constexpr uint32_t kManifestType = 24;  // RT_MANIFEST
constexpr uint32_t kManifestId = 2;     // the manifest of a library

class DeliverableTest : public ::testing::TestWithParam<Deliverable> {};

TEST_P(DeliverableTest, ExportsExactlyTheSixEntryPoints) {
    const std::vector<std::string> expected = {"GetDllBuildType",   "GetDllProperties",    "GetDllVersion",
                                               "ProviderApiCreate", "ProviderApiDestroy", "ProviderApiRevision"};
    EXPECT_EQ(PeImage(GetParam().path).ExportNames(), expected);
}

TEST_P(DeliverableTest, OnlyResourceIsAnAsInvokerManifest) {
    const std::vector<PeResource> resources = PeImage(GetParam().path).Resources();
    ASSERT_EQ(resources.size(), 1u);
    const PeResource& manifest = resources[0];
    EXPECT_FALSE(manifest.namedType);
    EXPECT_EQ(manifest.type, kManifestType);
    EXPECT_FALSE(manifest.namedId);
    EXPECT_EQ(manifest.id, kManifestId);
    EXPECT_NE(manifest.data.find("<requestedExecutionLevel level=\"asInvoker\""), std::string::npos)
        << manifest.data;
    EXPECT_EQ(manifest.data.find("requireAdministrator"), std::string::npos);
    EXPECT_EQ(manifest.data.find("highestAvailable"), std::string::npos);
}

TEST_P(DeliverableTest, PropertiesNameTheFileWithEmptyProductTexts) {
    ModulePlatform& platform = SystemModulePlatform();
    uint32_t handle = 0;
    EXPECT_EQ(platform.GetFileVersionInfoSize(GetParam().path, &handle), 0u) << "no version resource";

    const Host::PluginLibrary library(GetParam().path);
    const std::string text = library.Exports().GetDllProperties();
    EXPECT_EQ(text.size(), 341 + GetParam().fileName.size()) << text;
    const nlohmann::json body = nlohmann::json::parse(text)["body"];
    EXPECT_EQ(body["filename"], GetParam().fileName);
    for (const char* member :
         {"product_copyright", "product_description", "product_name", "product_vendor", "product_version"}) {
        EXPECT_EQ(body[member], "") << member;
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, DeliverableTest, ::testing::ValuesIn(kDeliverables),
                         [](const auto& param) { return param.param.fileName.substr(0, param.param.fileName.find('.')); });

}  // namespace
}  // namespace Qel::Testing
