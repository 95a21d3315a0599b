// Catches faults of qel-host.exe with the shipped libraries on a Windows
// system without the engine's device: a process that aborts or reports a
// failure where the providers must answer with their defaults, documents
// that differ from those defaults, a properties text that names the wrong
// file, and a profile option that pretends to load a simulated platform.
// Each refresh waits out the engine link's connect retries for real.

#include <windows.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "providers/oxa/tests/OxaDocumentWithoutEngine.h"
#include "tests/HostTestSupport.h"

namespace Qel::Testing {
namespace {

const std::string kOxaPath = QEL_OXA_PLUGIN_PATH;
const std::string kKavoPath = QEL_KAVO_PLUGIN_PATH;

struct HostRun {
    DWORD exitCode = 0;
    std::string out;
    std::string err;
};

// One argument in the form the C runtime's command-line parser reads back.
std::string Quote(const std::string& argument) {
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    return quoted + "\"";
}

// A file of its own that the child writes one of its streams into.
class OutputFile {
public:
    OutputFile() {
        char directory[MAX_PATH] = {};
        char name[MAX_PATH] = {};
        if (GetTempPathA(MAX_PATH, directory) == 0 || GetTempFileNameA(directory, "qel", 0, name) == 0)
            throw std::runtime_error("no temporary file");
        path_ = name;
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        handle_ = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path_);
    }
    ~OutputFile() {
        CloseFile();
        DeleteFileA(path_.c_str());
    }
    HANDLE Handle() const { return handle_; }

    // What the child wrote, its line ends taken back to line feeds.
    std::string Text() {
        CloseFile();
        std::ifstream in(path_, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string lines;
        for (size_t i = 0; i < text.size(); ++i)
            if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) lines += text[i];
        return lines;
    }

private:
    void CloseFile() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
    std::string path_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

HostRun RunHost(const std::vector<std::string>& arguments) {
    std::string commandLine = Quote(kQelHostPath);
    for (const std::string& argument : arguments) commandLine += " " + Quote(argument);
    OutputFile out;
    OutputFile err;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out.Handle();
    startup.hStdError = err.Handle();
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(kQelHostPath.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        throw std::runtime_error("cannot start " + kQelHostPath);
    WaitForSingleObject(process.hProcess, INFINITE);
    HostRun run;
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    run.out = out.Text();
    run.err = err.Text();
    return run;
}

// A run that ended as a success, with nothing on standard error; its output
// without the final line feed.
std::string Succeeded(const HostRun& run) {
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.empty() ? '\0' : run.out.back(), '\n');
    return run.out.empty() ? run.out : run.out.substr(0, run.out.size() - 1);
}

TEST(QelHostWindowsTest, OxaDataWithoutTheEngineIsTheDefaultDocument) {
    EXPECT_EQ(Succeeded(RunHost({kOxaPath, "data"})), OxaTest::OxaDocumentWithoutEngine().dump());
}

TEST(QelHostWindowsTest, KavoDataWithoutTheEngineIsTheDefaultDocument) {
    const std::string zeros(64, '0');
    EXPECT_EQ(Succeeded(RunHost({kKavoPath, "data"})),
              "{\"Configuration\":{\"AttestationSupported\":false,\"FeatureOSControlState\":false,"
              "\"FeatureState\":false,\"FeatureSupported\":false,\"HWGen\":0,\"KAVO\":\"" +
                  zeros + zeros + "\",\"OEMID\":0,\"OEMPlatformID\":\"" + zeros +
                  "\",\"RefurbishCounter\":0,\"VYRNPlatformID\":\"" + zeros + "\"}}");
}

TEST(QelHostWindowsTest, KavoCommandWithoutTheEngineReportsAnInternalError) {
    EXPECT_EQ(Succeeded(RunHost({kKavoPath, "exec", "", R"({"GetCertChain":null})"})),
              R"({"Configuration":{"GetCertChain":{"error":"Internal error","success":false}}})");
}

TEST(QelHostWindowsTest, ManifestsAndPropertiesOfBothLibraries) {
    const struct {
        std::string path;
        std::string className;
        std::string fileName;
    } cases[] = {{kOxaPath, "Zarne.Manageability.OXA", "OxaProvider.dll"},
                 {kKavoPath, "Zarne.Manageability.KAVO", "KavoProvider.dll"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileName);
        const std::string manifest = Succeeded(RunHost({c.path, "manifest"}));
        EXPECT_NE(manifest.find("\"" + c.className + "\""), std::string::npos) << manifest;
        const std::string properties = Succeeded(RunHost({c.path, "properties"}));
        EXPECT_EQ(properties.rfind("{\n    \"body\": {\n        \"filename\": \"" + c.fileName + "\",\n", 0), 0u)
            << properties;
        EXPECT_EQ(nlohmann::json::parse(properties)["body"]["product_name"], "");
    }
}

TEST(QelHostWindowsTest, PlatformProfileIsRefused) {
    const HostRun run = RunHost({"--platform", "profile.json", kKavoPath, "data"});
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("No simulated platform in this build; cannot load profile.json"), std::string::npos)
        << run.err;
}

}  // namespace
}  // namespace Qel::Testing
