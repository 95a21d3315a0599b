// Catches faults of the module-properties document: a text whose layout,
// length, member order or escaping is wrong; product texts taken from the
// wrong translation or key; a module path that is cut, leaks its module
// reference or fails with the wrong number; a text built more than once or
// stored after a failed build.

#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "framework/ModuleProperties.h"
#include "framework/ProviderBase.h"
#include "framework/QelException.h"
#include "framework/tests/FakeModulePlatform.h"
#include "framework/tests/TestDelegate.h"
#include "host/RecordingFramework.h"
#include "platform/ModulePlatform.h"

namespace Qel::Testing {
namespace {

using nlohmann::json;

// Runs the module-properties code against FakeModulePlatform, whose fields script the module path,
// the version resource and the failures, and whose counters show what was asked of it. Tests of
// the builder, GetVersionString and GetModulePath pass the fake in directly. LibraryPropertiesText
// and a provider's GetProperties take no platform, so those tests first install the fake with a
// ScopedModulePlatform, declared after the fake so that it is destroyed before it. This constant
// is the exact text expected for a library named libProvider1.so that has no version resource.
const char* const kTextOfLibProvider1 =
    "{\n"
    "\t\"schema_type\": \"module_properties\",\n"
    "\t\"schema_revision\": 1,\n"
    "\t\"body\": {\n"
    "\t\t\"filename\": \"libProvider1.so\",\n"
    "\t\t\"is_debug_build\": false,\n"
    "\t\t\"is_debug_runtime\": false,\n"
    "\t\t\"is_static_runtime\": false,\n"
    "\t\t\"product_copyright\": \"\",\n"
    "\t\t\"product_description\": \"\",\n"
    "\t\t\"product_name\": \"\",\n"
    "\t\t\"product_vendor\": \"\",\n"
    "\t\t\"product_version\": \"\",\n"
    "\t\t\"sdk_version\": \"2.1.10100.37\"\n"
    "\t}\n"
    "}\n";

// A string of `length` bytes, a path ending in a file name.
std::string PathOfLength(size_t length) {
    // Pairs of "d/" are added until 11 or fewer bytes are left, then the name fills the rest. For
    // 259 the directories end at 249 bytes, leaving 7 'x' and ".so"; for 260 there are 8 'x'. The
    // length must be at least 4, or the unsigned subtraction below would wrap around.
    std::string path = "/";
    while (path.size() + 11 < length) path += "d/";
    path += std::string(length - path.size() - 3, 'x') + ".so";
    return path;
}

// Turns the outcome into a string so that failing and succeeding paths fit one table. The
// platform's error number appears in the message, while ErrorCode is 1 in each failure.
std::string ModulePathError(ModulePlatform& platform) {
    try {
        GetModulePath(platform);
    } catch (const QelException& error) {
        // The handler would also catch derived classes; typeid on the reference gives the dynamic
        // type and so demands exactly QelException.
        EXPECT_EQ(typeid(error), typeid(QelException));
        EXPECT_EQ(error.ErrorCode, 1);
        return error.what();
    }
    return "(no error)";
}

TEST(ModulePropertiesTest, LibraryWithoutVersionResource) {
    FakeModulePlatform platform;
    const std::string text = BuildModulePropertiesText(platform);
    EXPECT_EQ(text, kTextOfLibProvider1);
    EXPECT_EQ(text.size(), 356u);  // 341 bytes plus the 15-character file name
    EXPECT_EQ(platform.lastFlags, PLAT_GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS);
    EXPECT_NE(platform.lastAddress, nullptr);
    // One handle taken and one given back: the path is looked up once for the whole text, although
    // five product texts are read with it.
    EXPECT_EQ(platform.moduleHandles, 1);
    EXPECT_EQ(platform.freedModules, 1);
    EXPECT_EQ(platform.versionSizeQueries, 5);  // each product text reads anew
}

TEST(ModulePropertiesTest, ProductTextsComeFromTheirKeys) {
    FakeModulePlatform platform;
    platform.hasVersionInfo = true;
    // A translation is a language and a code page. They form the key directory as two four-digit
    // lower-case hex numbers, here 040904b0.
    platform.translationWords = {0x0409, 0x04b0};
    platform.SetText(0x0409, 0x04b0, "ProductVersion", "1.2.3");
    platform.SetText(0x0409, 0x04b0, "CompanyName", "Zarne");
    platform.SetText(0x0409, 0x04b0, "ProductName", "Kavo");
    platform.SetText(0x0409, 0x04b0, "FileDescription", "Platform id");
    platform.SetText(0x0409, 0x04b0, "LegalCopyright", "(c) Zarne");
    const json body = json::parse(BuildModulePropertiesText(platform))["body"];
    EXPECT_EQ(body["product_version"], "1.2.3");
    EXPECT_EQ(body["product_vendor"], "Zarne");
    EXPECT_EQ(body["product_name"], "Kavo");
    EXPECT_EQ(body["product_description"], "Platform id");
    EXPECT_EQ(body["product_copyright"], "(c) Zarne");

    std::vector<std::string> keyQueries;
    for (const auto& query : platform.queries) {
        // rfind with start position 0 can match at the beginning alone, so this is a prefix test
        // that keeps the string lookups and drops other queries.
        if (query.rfind("\\StringFileInfo\\", 0) == 0) keyQueries.push_back(query);
    }
    // Comparing the whole list pins the order of the lookups, which differs from the member order
    // of the document, and shows that no key is asked for twice.
    EXPECT_EQ(keyQueries, (std::vector<std::string>{
                              "\\StringFileInfo\\040904b0\\ProductVersion", "\\StringFileInfo\\040904b0\\CompanyName",
                              "\\StringFileInfo\\040904b0\\ProductName", "\\StringFileInfo\\040904b0\\FileDescription",
                              "\\StringFileInfo\\040904b0\\LegalCopyright"}));
}

TEST(ModulePropertiesTest, FirstTranslationHoldingTheKeyWins) {
    struct Case {
        const char* name;
        std::vector<uint16_t> words;
        // Length in bytes, where an entry takes 4 bytes for its two words. A length of 7 holds one
        // whole entry, so the second translation is not consulted even though it has the text; a
        // length of 3 holds none, so even the first is skipped.
        int32_t tableLength;
        const char* firstText;  // nullptr: the first translation lacks the key
        const char* secondText;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"first lacks the key", {0x0409, 0x04b0, 0x0407, 0x04e4}, -1, nullptr, "Second", "Second"},
        {"empty text in the first", {0x0409, 0x04b0, 0x0407, 0x04e4}, -1, "", "Second", ""},
        {"first holds it", {0x0409, 0x04b0, 0x0407, 0x04e4}, -1, "First", "Second", "First"},
        {"neither holds it", {0x0409, 0x04b0, 0x0407, 0x04e4}, -1, nullptr, nullptr, ""},
        {"table length rounds down", {0x0409, 0x04b0, 0x0407, 0x04e4}, 7, nullptr, "Second", ""},
        {"empty table", {}, -1, nullptr, nullptr, ""},
        {"table shorter than an entry", {0x0409, 0x04b0}, 3, "First", nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeModulePlatform platform;
        platform.hasVersionInfo = true;
        platform.translationWords = c.words;
        platform.translationLength = c.tableLength;
        // A missing key and an empty text are different cases: a missing key moves the search on
        // to the next translation, while an empty text counts as found and ends it with "".
        if (c.firstText != nullptr) platform.SetText(0x0409, 0x04b0, "ProductName", c.firstText);
        if (c.secondText != nullptr) platform.SetText(0x0407, 0x04e4, "ProductName", c.secondText);
        EXPECT_EQ(GetVersionString(platform, platform.path, "ProductName"), c.expected);
    }
}

TEST(ModulePropertiesTest, FailingVersionStepsGiveEmptyTexts) {
    struct Case {
        const char* name;
        bool hasVersionInfo, failVersionInfo, failTranslationQuery;
    };
    const std::vector<Case> cases = {
        {"no version information", false, false, false},
        {"reading it fails", true, true, false},
        {"no translation table", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeModulePlatform platform;
        platform.hasVersionInfo = c.hasVersionInfo;
        platform.failVersionInfo = c.failVersionInfo;
        platform.failTranslationQuery = c.failTranslationQuery;
        // The translation and its text are present in all three cases, so an empty result comes
        // from the step that fails and not from missing data.
        platform.translationWords = {0x0409, 0x04b0};
        platform.SetText(0x0409, 0x04b0, "ProductName", "Kavo");
        EXPECT_EQ(GetVersionString(platform, platform.path, "ProductName"), "");
    }
}

TEST(ModulePropertiesTest, TextsAreEscapedAndReadBackUnchanged) {
    FakeModulePlatform platform;
    platform.path = "/opt/qel/lib\"q\\.so";
    platform.hasVersionInfo = true;
    platform.translationWords = {0x0409, 0x04b0};
    // \x01 stands last because a hex escape takes in any hex digits that follow it.
    const std::string product = "say \"hi\" \\ back\tnow\x01";
    platform.SetText(0x0409, 0x04b0, "ProductName", product);
    const std::string text = BuildModulePropertiesText(platform);
    EXPECT_NE(text.find("\t\t\"product_name\": \"say \\\"hi\\\" \\\\ back\\tnow\\u0001\",\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\t\t\"filename\": \"lib\\\"q\\\\.so\",\n"), std::string::npos) << text;

    // The second half goes through GetProperties, which reads the installed platform. Its text
    // must parse back to the unescaped originals, so a value escaped twice or not at all fails
    // here.
    ScopedModulePlatform scope(platform);
    RecordingFramework framework;
    ProviderRef provider(MakeTestProvider(&framework, {}, "{}", nullptr));
    const json body = json::parse(provider->GetProperties())["body"];
    EXPECT_EQ(body["product_name"], product);
    EXPECT_EQ(body["filename"], "lib\"q\\.so");
}

TEST(ModulePropertiesTest, FileNameIsTheLastPathElement) {
    struct Case {
        const char* path;
        const char* fileName;
    };
    // A path without a slash is its own file name, and one ending in a slash has an empty name,
    // which still yields a document that parses.
    const std::vector<Case> cases = {
        {"/opt/qel/libKavoProvider.so", "libKavoProvider.so"},
        {"libOxaProvider.so", "libOxaProvider.so"},
        {"/opt/qel/", ""},
        {"//server/share/lib.so", "lib.so"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        FakeModulePlatform platform;
        platform.path = c.path;
        EXPECT_EQ(json::parse(BuildModulePropertiesText(platform))["body"]["filename"], c.fileName);
    }
}

TEST(ModulePathTest, FailuresGiveTheirNumberAndReturnTheReference) {
    struct Case {
        const char* name;
        bool failModuleHandle, failFileName;
        size_t pathLength;
        // An error number left behind although the file name call succeeded. GetModulePath treats
        // it as a failure too, and 4000000000, being above the signed 32-bit range, shows that the
        // number is printed unsigned.
        uint32_t errorAfterFileName;
        std::string message;
        // When no module is found there is no reference to give back, so 0; once one is held it
        // has to be released on the failing paths as well as on success.
        int freed;
    };
    // The limit lies between 259 and 260 bytes, since a buffer of 260 must also hold the
    // terminator. A path that does not fit is an error and is not returned cut short.
    const std::vector<Case> cases = {
        {"no module", true, false, 30, 0, "Error Reading Module Path [6]", 0},
        {"no file name", false, true, 30, 0, "Error Reading Module Path [6]", 1},
        {"path of 260 bytes", false, false, 260, 0, "Error Reading Module Path [122]", 1},
        {"path of 300 bytes", false, false, 300, 0, "Error Reading Module Path [122]", 1},
        {"error after success", false, false, 30, 4000000000u, "Error Reading Module Path [4000000000]", 1},
        {"path of 259 bytes", false, false, 259, 0, "(no error)", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeModulePlatform platform;
        platform.failModuleHandle = c.failModuleHandle;
        platform.failFileName = c.failFileName;
        platform.errorAfterFileName = c.errorAfterFileName;
        platform.path = PathOfLength(c.pathLength);
        // Guards the helper: with a wrong length, the boundary cases would test something else.
        ASSERT_EQ(platform.path.size(), c.pathLength);
        EXPECT_EQ(ModulePathError(platform), c.message);
        EXPECT_EQ(platform.freedModules, c.freed);
    }
    FakeModulePlatform platform;
    platform.path = PathOfLength(259);
    EXPECT_EQ(GetModulePath(platform), platform.path);
}

TEST(ModulePropertiesTextTest, BuiltOnceThenTheSamePointer) {
    FakeModulePlatform platform;
    ModulePropertiesText text(platform);
    const char* first = text.Get();
    // If the second Get built the text again, it would name libOther.so. The handle count below
    // also rules out a rebuild into the same memory.
    platform.path = "/elsewhere/libOther.so";
    const char* second = text.Get();
    EXPECT_EQ(first, second);
    EXPECT_STREQ(second, kTextOfLibProvider1);
    EXPECT_EQ(platform.moduleHandles, 1);
}

TEST(ModulePropertiesTextTest, FailedBuildStoresNothingAndIsRetried) {
    FakeModulePlatform platform;
    platform.path = PathOfLength(260);
    ScopedModulePlatform scope(platform);
    RecordingFramework framework;
    ProviderRef provider(MakeTestProvider(&framework, {}, "{}", nullptr));
    // The second round shows that a failure is not remembered as a result: both the library text
    // and the provider report the same error again.
    for (int call = 0; call < 2; ++call) {
        try {
            LibraryPropertiesText();
            ADD_FAILURE() << "no exception";
        } catch (const QelException& error) {
            EXPECT_STREQ(error.what(), "Error Reading Module Path [122]");
        }
        try {
            provider->GetProperties();
            ADD_FAILURE() << "no exception";
        } catch (const QelException& error) {
            EXPECT_EQ(error.ErrorCode, 1);
            EXPECT_STREQ(error.what(), "Error Reading Module Path [122]");
        }
    }
    // The same scope and provider stay in place, so the success comes from a fresh attempt with
    // the shorter path. From then on the text is kept, as the equal pointers show.
    platform.path = "/opt/qel/libProvider1.so";
    EXPECT_STREQ(LibraryPropertiesText(), kTextOfLibProvider1);
    EXPECT_EQ(LibraryPropertiesText(), LibraryPropertiesText());
}

// GetProperties does not hand out the built text as it is. The built text uses tabs, puts
// schema_type first and ends with a newline; this one uses four blanks, sorts the members by name
// and ends at the closing brace. The values stay equal, as the last check confirms.
TEST(GetPropertiesTest, ValidatesAndIndentsByFourBlanks) {
    FakeModulePlatform platform;
    ScopedModulePlatform scope(platform);
    RecordingFramework framework;
    ProviderRef provider(MakeTestProvider(&framework, {}, "{}", nullptr));
    const std::string text = provider->GetProperties();
    EXPECT_EQ(text.rfind("{\n    \"body\": {\n        \"filename\": \"libProvider1.so\",\n", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 2), "\n}");
    EXPECT_NE(text.find("\n    },\n    \"schema_revision\": 1,\n    \"schema_type\": \"module_properties\"\n}"),
              std::string::npos)
        << text;
    EXPECT_EQ(json::parse(text), json::parse(kTextOfLibProvider1));
}

TEST(ScopedModulePlatformTest, ScopesNestAndRestore) {
    FakeModulePlatform outer;
    FakeModulePlatform inner;
    inner.path = "/x/libInner.so";
    ScopedModulePlatform outerScope(outer);
    const char* outerText = LibraryPropertiesText();
    {
        ScopedModulePlatform innerScope(inner);
        EXPECT_NE(std::string(LibraryPropertiesText()).find("libInner.so"), std::string::npos);
    }
    // Leaving the inner scope brings back the outer platform together with its stored text. The
    // pointer is the same and the outer fake saw one module lookup, so nothing was built again.
    EXPECT_EQ(LibraryPropertiesText(), outerText);
    EXPECT_EQ(outer.moduleHandles, 1);
}

TEST(CopyModulePathTest, PathsThatDoNotFitAreCutWithCode122) {
    struct Case {
        size_t length;
        uint32_t size;
        uint32_t result;
        uint32_t error;
    };
    // With size 260, a path of 259 bytes fits along with its terminator and gives 259 with error
    // 0. Paths of 260 and 400 bytes both return the size, 260, with error 122, after 259 bytes and
    // a terminator were written. With size 0 the result is 0 and not even a terminator may be
    // written.
    const std::vector<Case> cases = {
        {0, 260, 0, 0}, {10, 260, 10, 0}, {259, 260, 259, 0}, {260, 260, 260, 122}, {400, 260, 260, 122},
        {5, 0, 0, 122},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        const std::string path(c.length, 'p');
        // One byte more than the largest size used, so that buffer[c.size] is a valid element to
        // check.
        std::vector<char> buffer(261, '#');
        // Starting from a value that no case expects shows that the error is also written, as 0,
        // when the path fits.
        uint32_t error = 99;
        EXPECT_EQ(PlatCopyModulePath(path, buffer.data(), c.size, &error), c.result);
        EXPECT_EQ(error, c.error);
        // For size 0 there is no terminator to read up to, and c.size - 1 would wrap around.
        if (c.size > 0) {
            const size_t kept = std::min<size_t>(c.length, c.size - 1);
            EXPECT_EQ(std::string(buffer.data()), path.substr(0, kept));
        }
        EXPECT_EQ(buffer[c.size], '#');  // nothing beyond the buffer's size
    }
}

}  // namespace
}  // namespace Qel::Testing
