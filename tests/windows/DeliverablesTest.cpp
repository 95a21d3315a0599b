// Catches faults of the shipped Windows libraries, read from their files and
// loaded as the host loads them: an export table beyond or short of the six
// entry points, a resource other than the one application manifest, a
// manifest that asks for more than the caller's rights, a version resource
// that would fill the product texts, a module-properties text that names
// the wrong file, and debug information shipped inside a library (or lost
// instead of kept beside it).

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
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

TEST_P(DeliverableTest, CarriesNoDebugInformation) {
    const PeImage image(GetParam().path);
    for (const PeSection& section : image.Sections()) {
        EXPECT_NE(section.name.rfind(".debug", 0), 0u) << section.name;
    }
    EXPECT_EQ(image.SymbolCount(), 0u);
    // The file holds the image and nothing more: its headers, the sections'
    // data and the names of the long-named sections.
    EXPECT_EQ(image.FileSize(), image.ImageEnd());
}

TEST_P(DeliverableTest, KeepsItsDebugInformationInAFileBesideIt) {
    const std::string debugFileName = GetParam().fileName + ".debug";
    const std::string link = PeImage(GetParam().path).SectionData(".gnu_debuglink");
    EXPECT_EQ(std::string(link.c_str()), debugFileName);

    const PeImage debugFile(std::string(GetParam().path) + ".debug");
    std::vector<std::string> names;
    for (const PeSection& section : debugFile.Sections()) names.push_back(section.name);
    for (const char* name : {".debug_info", ".debug_line", ".debug_str"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, DeliverableTest, ::testing::ValuesIn(kDeliverables),
                         [](const auto& param) { return param.param.fileName.substr(0, param.param.fileName.find('.')); });

}  // namespace
}  // namespace Qel::Testing
