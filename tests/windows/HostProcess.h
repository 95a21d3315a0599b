#pragma once

// Runs qel-host.exe as a child process the way a user starts it: its
// command line handed over as wide text, its two output streams going to
// files. Collects its exit code and the exact bytes it wrote on each stream.

#include <windows.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/WideText.h"
#include "tests/HostTestSupport.h"

namespace Qel::Testing {

struct HostRun {
    DWORD exitCode = 0;
    std::string out;
    std::string err;
};

inline std::wstring Wide(const std::string& utf8) { return PlatWideFromNarrow(utf8, PlatUtf8CodePage()); }

// One argument in the form the C runtime's command-line parser reads back.
inline std::wstring QuoteArgument(const std::wstring& argument) {
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

// A temporary file of its own that the child writes one of its streams
// into; the handle is inherited, so the child's writes move its position.
class OutputFile {
public:
    OutputFile() {
        wchar_t directory[MAX_PATH] = {};
        wchar_t name[MAX_PATH] = {};
        if (GetTempPathW(MAX_PATH, directory) == 0 || GetTempFileNameW(directory, L"qel", 0, name) == 0)
            throw std::runtime_error("no temporary file");
        path_ = name;
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        handle_ = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open a temporary file");
    }
    ~OutputFile() {
        CloseHandle(handle_);
        DeleteFileW(path_.c_str());
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    HANDLE Handle() const { return handle_; }

    // Every byte the child wrote, unchanged.
    std::string Bytes() const {
        SetFilePointer(handle_, 0, nullptr, FILE_BEGIN);
        std::string bytes;
        char chunk[4096];
        DWORD read = 0;
        while (ReadFile(handle_, chunk, sizeof chunk, &read, nullptr) && read > 0) bytes.append(chunk, read);
        return bytes;
    }

private:
    std::wstring path_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Runs qel-host.exe with `arguments`, UTF-8 text as on Linux, and waits for it.
inline HostRun RunHost(const std::vector<std::string>& arguments) {
    const std::wstring program = Wide(kQelHostPath);
    std::wstring commandLine = QuoteArgument(program);
    for (const std::string& argument : arguments) commandLine += L" " + QuoteArgument(Wide(argument));
    OutputFile out;
    OutputFile err;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out.Handle();
    startup.hStdError = err.Handle();
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process))
        throw std::runtime_error("cannot start " + kQelHostPath);
    WaitForSingleObject(process.hProcess, INFINITE);
    HostRun run;
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    run.out = out.Bytes();
    run.err = err.Bytes();
    return run;
}

// A run that ended as a success, with nothing on standard error; its output
// without the final line feed.
inline std::string Succeeded(const HostRun& run) {
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.empty() ? '\0' : run.out.back(), '\n');
    return run.out.empty() ? run.out : run.out.substr(0, run.out.size() - 1);
}

// A run that failed with `exitCode`, wrote nothing on standard output and
// began its standard error with `errPrefix`.
inline void ExpectFailure(const HostRun& run, DWORD exitCode, const std::string& errPrefix) {
    EXPECT_EQ(run.exitCode, exitCode) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind(errPrefix, 0), 0u) << run.err;
}

// A folder of this process's own under the temporary folder, named by
// `name` (UTF-8), removed with its files when the object ends.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& name) {
        wchar_t temporary[MAX_PATH] = {};
        if (GetTempPathW(MAX_PATH, temporary) == 0) throw std::runtime_error("no temporary folder");
        base_ = std::wstring(temporary) + L"qel-" + std::to_wstring(GetCurrentProcessId());
        path_ = base_ + L"\\" + Wide(name);
        CreateDirectoryW(base_.c_str(), nullptr);
        if (!CreateDirectoryW(path_.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            throw std::runtime_error("cannot make the folder " + name);
    }
    ~TemporaryFolder() {
        for (const std::wstring& file : files_) DeleteFileW(file.c_str());
        RemoveDirectoryW(path_.c_str());
        RemoveDirectoryW(base_.c_str());
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    // The folder's path as UTF-8 text.
    std::string Path() const { return PlatNarrowFromWide(path_, PlatUtf8CodePage()); }

    // Copies the file at `source` (UTF-8) into the folder as `name` (UTF-8)
    // and returns the copy's path as UTF-8 text.
    std::string Copy(const std::string& source, const std::string& name) {
        const std::wstring target = path_ + L"\\" + Wide(name);
        if (!CopyFileW(Wide(source).c_str(), target.c_str(), FALSE))
            throw std::runtime_error("cannot copy " + source + " to " + name);
        files_.push_back(target);
        return PlatNarrowFromWide(target, PlatUtf8CodePage());
    }

private:
    std::wstring base_;
    std::wstring path_;
    std::vector<std::wstring> files_;
};

}  // namespace Qel::Testing
