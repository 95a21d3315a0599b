// Catches faults in the Windows backing of the device seam and in the engine
// link's overlapped requests on a real kernel object: arguments handed to
// Windows in the wrong form (handles, the overlapped record, buffers, sizes),
// truth values, wait results or last errors mistranslated, a pending request
// collected too early or its outcome lost, a cancel that does not end a
// pending request, a request refused at its start taken for a started one,
// and a device search that ends the process where the configuration manager
// is only a stub.
//
// The device is a named pipe that the test serves itself: like the engine's
// driver it takes overlapped reads, writes and control requests, answers them
// at once or late, and ends cancelled ones.

#include <gtest/gtest.h>

#include <windows.h>

#include <winioctl.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/EngOverlappedIo.h"
#include "engine/EngSupport.h"
#include "engine/EngTransport.h"
#include "platform/DevicePlatform.h"
#include "platform/tests/DeviceSeamRules.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Control requests of the pipe driver: a look at the next message without
// taking it (answered at once: a 16-byte header, then the data), and one
// message written and the answer read in one request (pending until the
// server answers).
constexpr uint32_t PIPE_PEEK = CTL_CODE(FILE_DEVICE_NAMED_PIPE, 3, METHOD_BUFFERED, FILE_READ_DATA);
constexpr uint32_t PIPE_PEEK_HEADER_SIZE = 16;
constexpr uint32_t PIPE_TRANSCEIVE =
    CTL_CODE(FILE_DEVICE_NAMED_PIPE, 5, METHOD_NEITHER, FILE_READ_DATA | FILE_WRITE_DATA);

// How long the serving side waits for a message that a failing test may
// never send.
constexpr DWORD SERVER_WAIT_MS = 20000;

HANDLE ToHandle(PlatHandle handle) { return reinterpret_cast<HANDLE>(handle); }

// The serving end of the pipe, driven with Windows calls of its own.
class PipeServer {
public:
    explicit PipeServer(const std::u16string& name)
        : pipe_(CreateNamedPipeW(reinterpret_cast<const WCHAR*>(name.c_str()),
                                 PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED |
                                     FILE_FLAG_FIRST_PIPE_INSTANCE,
                                 PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT |
                                     PIPE_REJECT_REMOTE_CLIENTS,
                                 1, kBufferSize, kBufferSize, 0, nullptr)),
          event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    ~PipeServer() {
        if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
        if (event_) CloseHandle(event_);
    }

    bool Valid() const { return pipe_ != INVALID_HANDLE_VALUE && event_; }

    // Completes the connection of a client that opened the pipe already.
    bool Accept() {
        OVERLAPPED overlapped = Record();
        return ConnectNamedPipe(pipe_, &overlapped) || GetLastError() == ERROR_PIPE_CONNECTED;
    }

    // Writes one message; true once the pipe has taken it.
    bool Send(const Bytes& message) {
        OVERLAPPED overlapped = Record();
        DWORD n = 0;
        BOOL done = WriteFile(pipe_, message.data(), static_cast<DWORD>(message.size()), nullptr,
                              &overlapped);
        return Finish(done, &overlapped, &n) && n == message.size();
    }

    // The next message the client wrote; empty if none came in time.
    Bytes Receive() {
        Bytes message(kBufferSize);
        OVERLAPPED overlapped = Record();
        DWORD n = 0;
        BOOL done = ReadFile(pipe_, message.data(), kBufferSize, nullptr, &overlapped);
        message.resize(Finish(done, &overlapped, &n) ? n : 0);
        return message;
    }

    void Disconnect() { DisconnectNamedPipe(pipe_); }

    static constexpr DWORD kBufferSize = 4096;

private:
    OVERLAPPED Record() {
        OVERLAPPED overlapped{};
        overlapped.hEvent = event_;
        ResetEvent(event_);
        return overlapped;
    }

    bool Finish(BOOL done, OVERLAPPED* overlapped, DWORD* n) {
        if (!done && GetLastError() != ERROR_IO_PENDING) return false;
        if (WaitForSingleObject(event_, SERVER_WAIT_MS) != WAIT_OBJECT_0) {
            CancelIoEx(pipe_, overlapped);
            GetOverlappedResult(pipe_, overlapped, n, TRUE);
            return false;
        }
        return GetOverlappedResult(pipe_, overlapped, n, TRUE) != FALSE;
    }

    HANDLE pipe_;
    HANDLE event_;
};

// A server thread that takes one message and answers it with the message
// reversed; joined when it goes out of scope.
class Answering {
public:
    explicit Answering(PipeServer& server)
        : thread_([this, &server] {
              received_ = server.Receive();
              if (!received_.empty()) server.Send(Bytes(received_.rbegin(), received_.rend()));
          }) {}
    ~Answering() { Join(); }

    // The message the server took.
    const Bytes& Received() {
        Join();
        return received_;
    }

private:
    void Join() {
        if (thread_.joinable()) thread_.join();
    }

    Bytes received_;
    std::thread thread_;
};

std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// One served pipe, opened through the seam exactly as the engine opens its
// device, and one overlapped record with an auto-reset event, as the engine
// makes for every request.
class PipeDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int serial = 0;
        path = Widen("\\\\.\\pipe\\qel-device-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                     std::to_string(++serial));
        server = std::make_unique<PipeServer>(path);
        ASSERT_TRUE(server->Valid());
        device = PlatCreateFile(path.c_str(), PLAT_GENERIC_READ | PLAT_GENERIC_WRITE,
                                PLAT_FILE_SHARE_READ | PLAT_FILE_SHARE_WRITE, nullptr,
                                PLAT_OPEN_EXISTING, PLAT_FILE_FLAG_OVERLAPPED, PLAT_NULL_HANDLE);
        ASSERT_NE(device, PLAT_INVALID_HANDLE);
        ASSERT_TRUE(server->Accept());
        // The client reads whole messages, as the engine's driver hands its
        // replies over.
        DWORD mode = PIPE_READMODE_MESSAGE;
        ASSERT_TRUE(SetNamedPipeHandleState(ToHandle(device), &mode, nullptr, nullptr));
        record.event = PlatCreateEvent(nullptr, false, false, nullptr);
        ASSERT_NE(record.event, PLAT_NULL_HANDLE);
        abandonedAtStart = EngAbandonedRequestCount();
    }

    void TearDown() override {
        if (record.event != PLAT_NULL_HANDLE) {
            EXPECT_TRUE(PlatCloseHandle(record.event));
        }
        if (device != PLAT_INVALID_HANDLE) {
            EXPECT_TRUE(PlatCloseHandle(device));
        }
        server.reset();
        EXPECT_EQ(EngAbandonedRequestCount(), abandonedAtStart);
    }

    // True when the request was started and has not ended yet.
    static bool Pends(bool completedAtOnce) {
        return !completedAtOnce && PlatGetLastError() == PLAT_ERROR_IO_PENDING;
    }

    // True when the request was started, whether it ended at once or not.
    static bool Started(bool completedAtOnce) {
        return completedAtOnce || PlatGetLastError() == PLAT_ERROR_IO_PENDING;
    }

    bool EventSignalled() { return PlatWaitForSingleObject(record.event, 0) == PLAT_WAIT_OBJECT_0; }

    // Writes messages that fill the pipe until one of them pends; true when
    // one did. `written` counts those the pipe took at once.
    bool FillUntilAWritePends(const Bytes& message, int* written) {
        for (*written = 0; *written < 64; ++*written) {
            uint32_t n = 0;
            if (Pends(PlatWriteFile(device, message.data(), static_cast<uint32_t>(message.size()),
                                    nullptr, &record)))
                return true;
            if (!PlatGetOverlappedResult(device, &record, &n, true) || n != message.size())
                return false;
        }
        return false;
    }

    std::u16string path;
    std::unique_ptr<PipeServer> server;
    PlatHandle device = PLAT_INVALID_HANDLE;
    PlatOverlapped record{};
    uint64_t abandonedAtStart = 0;
};

// ---------------------------------------------------------------------------
// The seam's steps of one overlapped request

TEST_F(PipeDeviceTest, APendingReadTimesOutThenEndsWithTheServersMessage) {
    uint8_t reply[32];
    std::memset(reply, 0xEE, sizeof reply);
    ASSERT_TRUE(Pends(PlatReadFile(device, reply, sizeof reply, nullptr, &record)));
    EXPECT_EQ(PlatWaitForSingleObject(record.event, 0), PLAT_WAIT_TIMEOUT);
    uint32_t n = 99;
    EXPECT_FALSE(PlatGetOverlappedResult(device, &record, &n, false));
    EXPECT_EQ(PlatGetLastError(), PLAT_ERROR_IO_INCOMPLETE);
    EXPECT_EQ(reply[0], 0xEE);

    ASSERT_TRUE(server->Send({0x10, 0x20, 0x30}));
    EXPECT_EQ(PlatWaitForSingleObject(record.event, ENG_IO_TIMEOUT_MS), PLAT_WAIT_OBJECT_0);
    // The wait reset the event; collecting the ended request does not wait.
    EXPECT_FALSE(EventSignalled());
    ASSERT_TRUE(PlatGetOverlappedResult(device, &record, &n, true));
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(Bytes(reply, reply + 4), (Bytes{0x10, 0x20, 0x30, 0xEE}));
}

TEST_F(PipeDeviceTest, WritesReachTheServerWholeAndPendWhileThePipeIsFull) {
    const Bytes message(PipeServer::kBufferSize, 0x5A);
    int written = 0;
    ASSERT_TRUE(FillUntilAWritePends(message, &written));
    EXPECT_GE(written, 1);
    EXPECT_EQ(PlatWaitForSingleObject(record.event, 0), PLAT_WAIT_TIMEOUT);

    // Taking the messages makes room: the pending write ends, whole.
    for (int i = 0; i < written; ++i) EXPECT_EQ(server->Receive(), message);
    EXPECT_EQ(PlatWaitForSingleObject(record.event, ENG_IO_TIMEOUT_MS), PLAT_WAIT_OBJECT_0);
    uint32_t n = 0;
    ASSERT_TRUE(PlatGetOverlappedResult(device, &record, &n, true));
    EXPECT_EQ(n, message.size());
    EXPECT_EQ(server->Receive(), message);
}

TEST_F(PipeDeviceTest, AControlRequestCarriesItsInputAndPendsUntilAnswered) {
    const uint8_t input[] = {'a', 'b', 'c'};
    uint8_t output[16] = {};
    ASSERT_TRUE(Pends(PlatDeviceIoControl(device, PIPE_TRANSCEIVE, input, sizeof input, output,
                                          sizeof output, nullptr, &record)));
    EXPECT_EQ(PlatWaitForSingleObject(record.event, 0), PLAT_WAIT_TIMEOUT);
    EXPECT_EQ(server->Receive(), (Bytes{'a', 'b', 'c'}));
    ASSERT_TRUE(server->Send({9, 8, 7, 6}));
    EXPECT_EQ(PlatWaitForSingleObject(record.event, ENG_IO_TIMEOUT_MS), PLAT_WAIT_OBJECT_0);
    uint32_t n = 0;
    ASSERT_TRUE(PlatGetOverlappedResult(device, &record, &n, true));
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(Bytes(output, output + 5), (Bytes{9, 8, 7, 6, 0}));
}

// A request that ended with the wait gone (the engine's steps after a failed
// wait): cancel it, wait at most ENG_CANCEL_WAIT_MS, collect it without
// waiting.
enum class Kind { Read, Write, Control };

struct CancelCase {
    const char* name;
    Kind kind;
    bool answeredFirst;  // the server answers between the failed wait and the cancel
};

class PipeCancelTest : public PipeDeviceTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(PipeCancelTest, TheCancelEndsWhatIsPendingAndSparesWhatEnded) {
    const CancelCase c = GetParam();
    const Bytes big(PipeServer::kBufferSize, 0x33);
    uint8_t buffer[16];
    std::memset(buffer, 0xEE, sizeof buffer);
    const uint8_t input[] = {1, 2};
    int written = 0;
    switch (c.kind) {
        case Kind::Read:
            ASSERT_TRUE(Pends(PlatReadFile(device, buffer, sizeof buffer, nullptr, &record)));
            break;
        case Kind::Write: ASSERT_TRUE(FillUntilAWritePends(big, &written)); break;
        case Kind::Control:
            ASSERT_TRUE(Pends(PlatDeviceIoControl(device, PIPE_TRANSCEIVE, input, sizeof input,
                                                  buffer, sizeof buffer, nullptr, &record)));
            EXPECT_EQ(server->Receive(), (Bytes{1, 2}));
            break;
    }
    EXPECT_EQ(PlatWaitForSingleObject(record.event, 0), PLAT_WAIT_TIMEOUT);

    uint32_t n = 0;
    if (c.answeredFirst) {
        if (c.kind == Kind::Write)
            for (int i = 0; i < written; ++i) server->Receive();
        else
            ASSERT_TRUE(server->Send({0x42, 0x43}));
        // Once the request has ended there is nothing to cancel, and its
        // outcome is there to collect without waiting.
        EXPECT_EQ(PlatWaitForSingleObject(record.event, ENG_IO_TIMEOUT_MS), PLAT_WAIT_OBJECT_0);
        ExpectNothingToCancel(device, &record);
        ASSERT_TRUE(PlatGetOverlappedResult(device, &record, &n, false));
        EXPECT_EQ(n, c.kind == Kind::Write ? big.size() : 2u);
        if (c.kind != Kind::Write) {
            EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{0x42, 0x43, 0xEE}));
        }
        return;
    }

    // Still pending: the cancel ends it within the engine's bound, aborted,
    // with nothing written.
    EXPECT_TRUE(PlatCancelIoEx(device, &record));
    EXPECT_EQ(PlatWaitForSingleObject(record.event, ENG_CANCEL_WAIT_MS), PLAT_WAIT_OBJECT_0);
    EXPECT_FALSE(PlatGetOverlappedResult(device, &record, &n, false));
    EXPECT_EQ(PlatGetLastError(), PLAT_ERROR_OPERATION_ABORTED);
    EXPECT_EQ(buffer[0], 0xEE);
    ExpectNothingToCancel(device, &record);

    // The pipe still works, and the server's next message goes to the next
    // read, not into the cancelled one.
    if (c.kind != Kind::Read) return;
    ASSERT_TRUE(server->Send({0x77}));
    ASSERT_TRUE(Started(PlatReadFile(device, buffer, sizeof buffer, nullptr, &record)));
    ASSERT_TRUE(PlatGetOverlappedResult(device, &record, &n, true));
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(buffer[0], 0x77);
}

INSTANTIATE_TEST_SUITE_P(Requests, PipeCancelTest,
                         ::testing::Values(CancelCase{"PendingRead", Kind::Read, false},
                                           CancelCase{"ReadAnsweredFirst", Kind::Read, true},
                                           CancelCase{"PendingWrite", Kind::Write, false},
                                           CancelCase{"WriteTakenFirst", Kind::Write, true},
                                           CancelCase{"PendingControl", Kind::Control, false},
                                           CancelCase{"ControlAnsweredFirst", Kind::Control, true}),
                         [](const auto& p) { return std::string(p.param.name); });

// Requests that the device refuses when they are started: false with an
// error that is not "pending", and an event that is never signalled.
struct RefusalCase {
    const char* name;
    Kind kind;
    uint32_t controlCode;
    bool serverGone;
    bool onTheInvalidHandle;
};

class PipeRefusalTest : public PipeDeviceTest,
                        public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PipeRefusalTest, FailsAtItsStartAndSignalsNothing) {
    const RefusalCase c = GetParam();
    if (c.serverGone) server->Disconnect();
    const PlatHandle target = c.onTheInvalidHandle ? PLAT_INVALID_HANDLE : device;
    uint8_t buffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    bool completedAtOnce = false;
    switch (c.kind) {
        case Kind::Read:
            completedAtOnce = PlatReadFile(target, buffer, sizeof buffer, nullptr, &record);
            break;
        case Kind::Write:
            completedAtOnce = PlatWriteFile(target, buffer, sizeof buffer, nullptr, &record);
            break;
        case Kind::Control:
            completedAtOnce = PlatDeviceIoControl(target, c.controlCode, nullptr, 0, buffer,
                                                  sizeof buffer, nullptr, &record);
            break;
    }
    ExpectRefusedAtItsStart(completedAtOnce, record.event);
    EXPECT_EQ(buffer[0], 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, PipeRefusalTest,
    ::testing::Values(
        RefusalCase{"EngineControlCodeOnAPipe", Kind::Control, ENG_IOCTL_GET_DRIVER_VERSION, false,
                    false},
        RefusalCase{"ReadWithTheServerGone", Kind::Read, 0, true, false},
        RefusalCase{"WriteWithTheServerGone", Kind::Write, 0, true, false},
        RefusalCase{"ControlWithTheServerGone", Kind::Control, PIPE_TRANSCEIVE, true, false},
        RefusalCase{"ReadOnTheInvalidHandle", Kind::Read, 0, false, true},
        RefusalCase{"ControlOnTheInvalidHandle", Kind::Control, ENG_IOCTL_GET_DRIVER_VERSION,
                    false, true}),
    [](const auto& p) { return std::string(p.param.name); });

// ---------------------------------------------------------------------------
// The engine link's requests over the real backing

TEST_F(PipeDeviceTest, TheEngineWritesOneRequestAndReadsOneReply) {
    EngConnection connection{};
    connection.deviceHandle = device;
    connection.connected = 1;
    connection.maxMessageLength = 64;
    Answering answering(*server);
    const uint8_t request[] = {1, 2, 3, 4, 5};
    uint8_t reply[16];
    std::memset(reply, 0xEE, sizeof reply);
    uint64_t length = sizeof reply;
    EXPECT_EQ(EngTransact(&connection, request, sizeof request, reply, &length), ENG_OK);
    EXPECT_EQ(answering.Received(), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(length, 5u);
    Bytes expected(sizeof reply, 0);
    for (int i = 0; i < 5; ++i) expected[i] = static_cast<uint8_t>(5 - i);
    EXPECT_EQ(Bytes(reply, reply + sizeof reply), expected);
}

TEST_F(PipeDeviceTest, TheEngineCollectsControlRequestsAnsweredAtOnceAndLate) {
    // At once: a look at the waiting message.
    ASSERT_TRUE(server->Send({0xA1, 0xA2}));
    uint8_t peek[PIPE_PEEK_HEADER_SIZE + 8] = {};
    uint32_t bytes = 0;
    ASSERT_EQ(EngIoctl(device, PIPE_PEEK, nullptr, 0, peek, sizeof peek, &bytes), ENG_OK);
    EXPECT_EQ(bytes, PIPE_PEEK_HEADER_SIZE + 2);
    EXPECT_EQ(peek[PIPE_PEEK_HEADER_SIZE], 0xA1);
    EXPECT_EQ(peek[PIPE_PEEK_HEADER_SIZE + 1], 0xA2);
    uint32_t n = 0;
    uint8_t drain[8];
    ASSERT_TRUE(Started(PlatReadFile(device, drain, sizeof drain, nullptr, &record)));
    ASSERT_TRUE(PlatGetOverlappedResult(device, &record, &n, true));
    EXPECT_EQ(n, 2u);

    // Late: the input goes out, the answer comes back once the server sent it.
    Answering answering(*server);
    const uint8_t input[] = {0x0F, 0x1E, 0x2D};
    uint8_t output[8];
    std::memset(output, 0xEE, sizeof output);
    EXPECT_EQ(EngIoctl(device, PIPE_TRANSCEIVE, input, sizeof input, output, sizeof output, &bytes),
              ENG_OK);
    EXPECT_EQ(answering.Received(), (Bytes{0x0F, 0x1E, 0x2D}));
    EXPECT_EQ(bytes, 3u);
    EXPECT_EQ(Bytes(output, output + 4), (Bytes{0x2D, 0x1E, 0x0F, 0xEE}));
}

TEST_F(PipeDeviceTest, TheEngineFailsRequestsTheDeviceRefuses) {
    uint16_t words[4] = {0xEEEE, 0xEEEE, 0xEEEE, 0xEEEE};
    uint32_t bytes = 0;
    EXPECT_EQ(
        EngIoctl(device, ENG_IOCTL_GET_DRIVER_VERSION, nullptr, 0, words, sizeof words, &bytes),
        ENG_ERR_DEVICE_IO);
    EXPECT_EQ(words[0], 0xEEEE);

    server->Disconnect();
    EngConnection connection{};
    connection.deviceHandle = device;
    connection.connected = 1;
    connection.maxMessageLength = 64;
    const uint8_t request[] = {1};
    uint8_t reply[8] = {};
    uint64_t length = sizeof reply;
    EXPECT_EQ(EngTransact(&connection, request, sizeof request, reply, &length), ENG_ERR_DEVICE_IO);
    EXPECT_EQ(length, sizeof reply);
    uint32_t readLength = sizeof reply;
    EXPECT_EQ(EngReadMessage(&connection, reply, &readLength), ENG_ERR_READ);
}

// ---------------------------------------------------------------------------
// Handles, waits and messages

TEST(DevicePlatformWindowsTest, HandlesThatNameNothingFailWithTheReason) {
    PlatHandle missing = PlatCreateFile(u"\\\\.\\pipe\\qel-device-test-nobody-serves-this",
                                        PLAT_GENERIC_READ | PLAT_GENERIC_WRITE,
                                        PLAT_FILE_SHARE_READ | PLAT_FILE_SHARE_WRITE, nullptr,
                                        PLAT_OPEN_EXISTING, PLAT_FILE_FLAG_OVERLAPPED,
                                        PLAT_NULL_HANDLE);
    EXPECT_EQ(missing, PLAT_INVALID_HANDLE);
    EXPECT_EQ(PlatGetLastError(), PLAT_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(PlatWaitForSingleObject(PLAT_NULL_HANDLE, 0), PLAT_WAIT_FAILED);

    PlatHandle event = PlatCreateEvent(nullptr, false, false, nullptr);
    ASSERT_NE(event, PLAT_NULL_HANDLE);
    EXPECT_TRUE(PlatCloseHandle(event));
    EXPECT_FALSE(PlatCloseHandle(event));
    EXPECT_EQ(PlatGetLastError(), PLAT_ERROR_INVALID_HANDLE);
}

TEST(DevicePlatformWindowsTest, SystemTextsAreTerminatedCountedAndRefusedWhenTooLong) {
    ExpectSystemTextRules();
    // The engine hands the system's text on, and an empty one for a code
    // without a text.
    char text[ENG_ERROR_TEXT_SIZE] = {};
    ASSERT_GT(PlatFormatMessage(PLAT_FORMAT_MESSAGE_FROM_SYSTEM, nullptr, PLAT_ERROR_ACCESS_DENIED,
                                0, text, ENG_ERROR_TEXT_SIZE - 1, nullptr),
              0u);
    EXPECT_STREQ(EngErrorText(PLAT_ERROR_ACCESS_DENIED), text);
    EXPECT_STREQ(EngErrorText(0xDEAD), "");
}

// ---------------------------------------------------------------------------
// The configuration manager and the engine's device search

// The engine device is looked for as the engine link does; on a machine
// without it (or with a stub of a configuration manager) the search must end
// with a result, never end the process.
TEST(DevicePlatformWindowsTest, TheDeviceSearchEndsWithoutADevice) {
    uint32_t length = 0;
    PlatConfigRet sizeQuery = PlatCmGetDeviceInterfaceListSize(
        &length, &ENG_DEVICE_INTERFACE_CLASS, nullptr, PLAT_CM_GET_DEVICE_INTERFACE_LIST_PRESENT);
    if (sizeQuery == PLAT_CR_SUCCESS && length > 1) GTEST_SKIP() << "the engine device is present";

    const EngResult noDevice =
        sizeQuery != PLAT_CR_SUCCESS ? ENG_ERR_INVALID_ARG : ENG_ERR_NO_DEVICE;
    PlatHandle handle = 0x77;
    EXPECT_EQ(EngOpenDevice(&handle), noDevice);
    EXPECT_EQ(handle, PlatHandle{0x77});
    char16_t* list = reinterpret_cast<char16_t*>(0x1);
    EXPECT_EQ(EngEnumerateInterfaces(nullptr, nullptr, &list),
              sizeQuery != PLAT_CR_SUCCESS ? ENG_ERR_INVALID_ARG : ENG_ERR_NO_INTERFACE);
    EXPECT_EQ(list, nullptr);
    // The one-shot device reads hand the open's failure on unchanged.
    uint32_t word = 0xABCD;
    EXPECT_EQ(EngGetStatusWord(1, &word), noDevice);
    EXPECT_EQ(EngGetDriverWord(&word), noDevice);
    EXPECT_EQ(word, 0xABCDu);
}

TEST(DevicePlatformWindowsTest, AnInterfaceOrNodeThatDoesNotExistIsRefused) {
    const char16_t* path = u"\\\\?\\QEL#NO_SUCH_DEVICE#0#{e2d1ff34-3458-49a9-88da-8e6915ce9be5}";
    char16_t text[260] = {};
    uint32_t type = 0;
    uint32_t size = sizeof text;
    PlatConfigRet ret = PlatCmGetDeviceInterfaceProperty(path, &PLAT_DEVPKEY_DEVICE_INSTANCE_ID,
                                                         &type, text, &size, 0);
    EXPECT_NE(ret, PLAT_CR_SUCCESS);
    // Where the system lacks the function, the backing says so.
    HMODULE cfgmgr = GetModuleHandleW(L"cfgmgr32.dll");
    ASSERT_NE(cfgmgr, nullptr);
    if (!GetProcAddress(cfgmgr, "CM_Get_Device_Interface_PropertyW")) {
        EXPECT_EQ(ret, PLAT_CR_CALL_NOT_IMPLEMENTED);
    }

    PlatDevInst node = 0;
    EXPECT_NE(PlatCmLocateDevNode(&node, u"QEL\\NO_SUCH_DEVICE\\0", PLAT_CM_LOCATE_DEVNODE_NORMAL),
              PLAT_CR_SUCCESS);
    size = sizeof text;
    EXPECT_NE(
        PlatCmGetDevNodeProperty(0xFFFFFF, &PLAT_DEVPKEY_DEVICE_PARENT, &type, text, &size, 0),
        PLAT_CR_SUCCESS);

    uint8_t bus = 0xB0, dev = 0xD0, function = 0xF0;
    EXPECT_EQ(EngGetDeviceLocation(path, &bus, &dev, &function, 0), ENG_ERR_INVALID_ARG);
    EXPECT_EQ(EngGetDeviceLocation(path, &bus, &dev, &function, 1), ENG_ERR_INVALID_ARG);
    EXPECT_EQ(bus, 0xB0);
    EXPECT_EQ(dev, 0xD0);
    EXPECT_EQ(function, 0xF0);
}

}  // namespace
