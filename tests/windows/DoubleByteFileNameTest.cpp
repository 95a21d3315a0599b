// Catches faults of library file names in a double-byte ANSI code page, as
// a Japanese Windows has it (932), where the second byte of a character may
// be 0x5C, the backslash: a file name cut after such a byte, a server root
// that ends inside a character, a name not given back in the code page's
// own bytes, a properties text that writes those bytes other than escaped
// byte by byte, and a host that cannot load such a library at all.
//
// Runs in the locale ja_JP.UTF-8, from which wine takes code page 932.

#include "platform/WindowsModuleCalls.h"

#include <string>

#include <gtest/gtest.h>

#include "host/PluginLoader.h"
#include "platform/ModulePlatform.h"
#include "tests/windows/HostProcess.h"

namespace Qel::Testing {
namespace {

// Names in code page 932 and in UTF-8: 表 is 95 5C, ソフト is 83 5C 83 74 83 67.
const std::string kHyo932 = "\x95\x5C";
const std::string kSofuto932 = "\x83\x5C\x83\x74\x83\x67";
const std::string kHyoUtf8 = "\u8868";
const std::string kSofutoUtf8 = "\u30bd\u30d5\u30c8";

class CodePage932Test : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(GetACP(), 932u) << "wine takes code page 932 from the locale ja_JP.UTF-8, which "
                                     "scripts/setup.sh windows makes";
        ASSERT_TRUE(AreFileApisANSI());
    }
};

TEST_F(CodePage932Test, FileNameSplitsAtCharactersNotBytes) {
    const struct {
        std::string path;
        std::string fileName;
    } cases[] = {
        {"C:\\qel\\" + kHyo932 + ".dll", kHyo932 + ".dll"},
        {"C:\\qel\\" + kSofuto932 + ".dll", kSofuto932 + ".dll"},
        {"C:\\" + kHyo932 + "\\" + kSofuto932 + ".dll", kSofuto932 + ".dll"},
        {"C:/qel/" + kHyo932, kHyo932},
        {"C:" + kHyo932, kHyo932},
        {kSofuto932, kSofuto932},
        {"C:\\" + kHyo932 + "\\", ""},
        // A server name that holds such a byte is still the root name.
        {"\\\\" + kHyo932 + "server", ""},
        {"\\\\" + kHyo932 + "server\\share\\" + kSofuto932 + ".dll", kSofuto932 + ".dll"},
        {"\\\\server\\share\\" + kHyo932 + ".dll", kHyo932 + ".dll"},
        {"\\\\server\\" + kHyo932, kHyo932},
    };
    for (const auto& c : cases) EXPECT_EQ(SystemModulePlatform().FileNameOf(c.path), c.fileName) << c.path;
}

// The properties text holds the name in the code page's bytes, each byte
// 0x5C escaped as a JSON reverse solidus, so a reader that takes the string
// byte by byte gets the name back. Those bytes are not UTF-8, so the
// document does not parse as JSON: GetProperties fails with the JSON
// library's parse error, which qel-host reports.
TEST_F(CodePage932Test, LibraryNamedInDoubleByteCharactersReportsItsNameInTheCodePage) {
    const struct {
        std::string utf8;
        std::string written;  // the name as the properties text writes it
    } cases[] = {
        {kHyoUtf8 + ".dll", "\x95\\\\.dll"},
        {kSofutoUtf8 + ".dll", "\x83\\\\\x83\x74\x83\x67.dll"},
    };
    TemporaryFolder folder(kHyoUtf8);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        const std::string path = folder.Copy(QEL_OXA_PLUGIN_PATH, c.utf8);
        {
            const Host::PluginLibrary library(path);
            const std::string text = library.Exports().GetDllProperties();
            EXPECT_NE(text.find("\n\t\t\"filename\": \"" + c.written + "\",\n"), std::string::npos) << text;
            EXPECT_EQ(text.size(), 341 + c.written.size());
        }
        const std::string manifest = Succeeded(RunHost({path, "manifest"}));
        EXPECT_NE(manifest.find("\"Zarne.Manageability.OXA\""), std::string::npos) << manifest;
        const HostRun properties = RunHost({path, "properties"});
        ExpectFailure(properties, 1,
                      "nlohmann::json::parse_error (id 101): [json.exception.parse_error.101] parse error at line 5, "
                      "column ");
        EXPECT_NE(properties.err.find("ill-formed UTF-8 byte"), std::string::npos) << properties.err;
    }
}

}  // namespace
}  // namespace Qel::Testing
