/*
 * Simulates the Windows configuration manager and overlapped I/O for one driver, on a virtual
 * clock instead of real time. Calls are recorded and matched against injected faults; StartRequest
 * turns an ioctl, write or read into a request with a due time, and the waits and RunUntil end due
 * requests through Finish and Complete. Complete answers ioctls from the configuration and passes
 * writes to the attached firmware client, whose reply is queued for a read on the same device. A
 * device must be opened and connected to a client before a write succeeds. One recursive mutex
 * guards the shared State; State's methods and StartRequest expect it held.
 */
#include "simengine/SimEngine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>

#include "engine/EngTransport.h"
#include "engine/EngWireBytes.h"
#include "simengine/SimState.h"

namespace Sim {

namespace {

// Kept per thread, as Windows does, so a failure on one thread cannot overwrite the code another
// is about to read, and GetLastError needs no lock.
thread_local uint32_t lastError = PLAT_ERROR_SUCCESS;

void SetLastError(uint32_t error) { lastError = error; }

// A wait that can never end would hang the caller for ever; in the simulation
// that is a fault of the code under test, reported loudly.
[[noreturn]] void EndlessWait(const char* what) {
    std::fprintf(stderr, "simulated engine: %s waits for ever on the virtual clock\n", what);
    std::abort();
}

// Names the chain of device nodes from the interface's own device (level 0) up to the root (level
// 3); the parent of a level is the next higher one. Larger levels are held at 3. Widening byte by
// byte is enough because the texts are plain ASCII.
std::u16string DevNodeId(uint32_t level) {
    static const char* const ids[] = {"SIMBUS\\VYRN_HECI\\0", "SIMBUS\\HOST_BRIDGE\\0",
                                      "SIMBUS\\ROOT_COMPLEX\\0", "HTREE\\ROOT\\0"};
    std::string text = ids[std::min<uint32_t>(level, 3)];
    return std::u16string(text.begin(), text.end());
}

// Windows' texts for the codes the engine can meet.
const char* SystemMessage(uint32_t code) {
    // The texts keep the closing line break that Windows puts on its messages, so callers that
    // trim it are exercised. A code without a text gives null, which FormatMessage turns into a
    // failure.
    switch (code) {
        case PLAT_ERROR_SUCCESS: return "The operation completed successfully.\r\n";
        case PLAT_ERROR_INVALID_FUNCTION: return "Incorrect function.\r\n";
        case PLAT_ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.\r\n";
        case PLAT_ERROR_ACCESS_DENIED: return "Access is denied.\r\n";
        case PLAT_ERROR_INVALID_HANDLE: return "The handle is invalid.\r\n";
        case PLAT_ERROR_NOT_ENOUGH_MEMORY:
            return "Not enough memory resources are available to process this command.\r\n";
        case PLAT_ERROR_GEN_FAILURE: return "A device attached to the system is not functioning.\r\n";
        case PLAT_ERROR_INVALID_PARAMETER: return "The parameter is incorrect.\r\n";
        case PLAT_ERROR_SEM_TIMEOUT: return "The semaphore timeout period has expired.\r\n";
        case PLAT_ERROR_INSUFFICIENT_BUFFER:
            return "The data area passed to a system call is too small.\r\n";
        case PLAT_ERROR_OPERATION_ABORTED:
            return "The I/O operation has been aborted because of either a thread exit or an "
                   "application request.\r\n";
        case PLAT_ERROR_IO_INCOMPLETE: return "Overlapped I/O event is not in a signaled state.\r\n";
        case PLAT_ERROR_IO_PENDING: return "Overlapped I/O operation is in progress.\r\n";
        case PLAT_ERROR_DEVICE_NOT_CONNECTED: return "The device is not connected.\r\n";
        case PLAT_ERROR_NOT_FOUND: return "Element not found.\r\n";
        default: return nullptr;
    }
}

// The status the simulated driver keeps in a pending overlapped record.
constexpr uintptr_t STATUS_PENDING_MARK = 0x103;

template <typename T>
void AppendLe(std::vector<uint8_t>& out, T value) {
    // The vector grows first, so the new value starts at the new size less its own width:
    // appending a 16-bit word to 2 bytes gives size 4 and offset 2. The width comes from T, so the
    // type of the argument decides how many bytes an answer gets.
    out.resize(out.size() + sizeof(T));
    EngWireWriteLe(out.data(), out.size() - sizeof(T), sizeof(T), value);
}

}  // namespace

// The same index gives the same path each time, which lets a path taken from the interface list be
// recognised later by comparison. Only the index varies, and with a one-digit index the path is 61
// characters long.
std::u16string InterfacePath(uint32_t index) {
    std::string text = "\\\\?\\SIMBUS#VYRN_HECI#" + std::to_string(index) +
                       "#{e2d1ff34-3458-49a9-88da-8e6915ce9be5}";
    return std::u16string(text.begin(), text.end());
}



// ----------------------------------------------------------------------------
// State

void SimEngine::State::ResetConfiguration() {
    config = Configuration{};
}

void SimEngine::State::ResetRun() {
    // Starts a new run but leaves the configuration, the attached clients and the cached interface
    // paths as they are. Pending requests are dropped, not completed: their overlapped records
    // keep the pending mark and their buffers are not written. Handles start again at 0x1000, so a
    // handle kept from before the reset may come to name a new object.
    nowMs = 0;
    nextHandle = 0x1000;
    nextRequestId = 1;
    devices.clear();
    events.clear();
    pending.clear();
    faults.clear();
    calls.clear();
    delivered.clear();
    completionsAfterEventClosed = 0;
    badCloses = 0;
    levels = DefaultLevels();
}

std::array<SimEngine::State::DevNodeLevel, 3> SimEngine::State::DefaultLevels() {
    // The interface's device at 0:22.0 on bus 0, under a bridge and a root.
    return {{{0, (22u << 16) | 0u}, {0, (28u << 16) | 4u}, {0, 0}}};
}

const std::u16string& SimEngine::State::PresentInterfacePath(uint32_t index) {
    // Paths are made on first need and kept; a lower interface count later leaves them cached.
    // Callers therefore check an index against interfaceCount themselves, since this method would
    // create a path for any index.
    while (interfacePaths.size() <= index)
        interfacePaths.push_back(InterfacePath(static_cast<uint32_t>(interfacePaths.size())));
    return interfacePaths[index];
}

const ClientConfig* SimEngine::State::FindConfig(const PlatGuid& guid) const {
    for (const auto& c : config.clients)
        if (c.guid == guid) return &c;
    return nullptr;
}

RecordedCall& SimEngine::State::Record(CallKind kind, PlatHandle handle, bool succeeded) {
    // The call is stored before its outcome is known, and callers fill in the rest through the
    // returned reference. Dropping the oldest entry at the front leaves that reference to the last
    // one valid. The record thus holds at most RECORDED_CALL_CAPACITY calls, the latest ones.
    RecordedCall call;
    call.kind = kind;
    call.atMs = nowMs;
    call.handle = handle;
    call.succeeded = succeeded;
    calls.push_back(std::move(call));
    if (calls.size() > RECORDED_CALL_CAPACITY) calls.pop_front();
    return calls.back();
}

std::vector<const Fault*> SimEngine::State::Hits(Step step, uint32_t controlCode,
                                                 const std::optional<PlatGuid>& client) {
    std::vector<const Fault*> hits;
    // A fault with a zero control code or no client matches any. Each match is counted, including
    // those that are skipped or come after the fault is used up. With skip 1 and count 2, match 1
    // passes, matches 2 and 3 hit, and match 4 passes again; a count of 0 hits without end. The
    // sum is made in 64 bits so that two large 32-bit numbers do not wrap. The pointers returned
    // lead into the fault list and hold while it is unchanged.
    for (auto& f : faults) {
        if (f.fault.step != step) continue;
        if (f.fault.controlCode != 0 && f.fault.controlCode != controlCode) continue;
        if (f.fault.client && (!client || *client != *f.fault.client)) continue;
        ++f.seen;
        if (f.seen <= f.fault.skip) continue;
        if (f.fault.count != 0 && f.seen > uint64_t{f.fault.skip} + f.fault.count) continue;
        hits.push_back(&f.fault);
    }
    return hits;
}

std::shared_ptr<SimEngine::State::Device> SimEngine::State::FindDevice(PlatHandle handle) {
    auto it = devices.find(handle);
    return it == devices.end() ? nullptr : it->second;
}

std::shared_ptr<SimEngine::State::Event> SimEngine::State::FindEvent(PlatHandle handle) {
    auto it = events.find(handle);
    return it == events.end() ? nullptr : it->second;
}

SimEngine::State::Request* SimEngine::State::FindPending(const PlatOverlapped* overlapped) {
    // The address of the caller's overlapped record identifies the request, so a record must not
    // be reused while its request is pending.
    for (auto& r : pending)
        if (r->overlapped == overlapped) return r.get();
    return nullptr;
}

// Works out what a request hands back when it ends now, performs the driver's
// side effects (binding a client, delivering a message) and writes the result
// into the buffers and the overlapped record the request was given.
void SimEngine::State::Complete(Request& r, bool aborted) {
    uint32_t error = PLAT_ERROR_SUCCESS;
    std::vector<uint8_t> data;
    uint32_t reported = 0;
    // An aborted or failed request skips the driver's work altogether: a cancelled write does not
    // reach the firmware client, and a failed connect leaves the device bound as it was.
    if (aborted) {
        error = PLAT_ERROR_OPERATION_ABORTED;
    } else if (r.failError) {
        error = *r.failError;
    } else if (r.kind == CallKind::Ioctl) {
        // The answer is worked out when the request ends, not when it starts, so a configuration
        // change made in between shows in it.
        AnswerIoctl(r, error, data);
        reported = static_cast<uint32_t>(data.size());
        if (error == PLAT_ERROR_SUCCESS && r.answerLength) {
            // The forced length is reported even when it exceeds the buffer. With a length of 100
            // and an 8-byte buffer the caller is told 100 while the copy below stops at 8. Bytes
            // beyond the real answer are zero.
            reported = *r.answerLength;
            data.resize(*r.answerLength, 0);
        }
    } else if (r.kind == CallKind::Write) {
        std::vector<uint8_t> shortened;
        const std::vector<uint8_t>* message = &r.input;
        // A shortened write really loses its tail: with 12 bytes and a short length of 4, the
        // client receives 4 bytes and 4 are reported as written.
        if (r.shortLength && *r.shortLength < r.input.size()) {
            shortened.assign(r.input.begin(), r.input.begin() + *r.shortLength);
            message = &shortened;
        }
        Deliver(r, *message, error);
        reported = static_cast<uint32_t>(message->size());
    } else {
        data = std::move(r.reply);
        // Shortening and lengthening both act on the reply before it is compared with the buffer,
        // so a lengthened reply can be made not to fit. A length that would not shorten, or not
        // lengthen, changes nothing.
        if (r.shortLength && *r.shortLength < data.size()) data.resize(*r.shortLength);
        if (r.longLength && *r.longLength > data.size()) data.resize(*r.longLength, 0);
        // A reply larger than the buffer is not cut to fit: the read fails and hands over no
        // bytes. The reply has already left the device's queue, so a second read with a larger
        // buffer will not find it.
        if (data.size() > r.outputLength) {
            error = PLAT_ERROR_INSUFFICIENT_BUFFER;
            data.clear();
        }
        reported = static_cast<uint32_t>(data.size());
    }
    if (error != PLAT_ERROR_SUCCESS) {
        data.clear();
        reported = 0;
    }
    // The buffer and the overlapped record belong to the caller and are written here, possibly
    // long after the starting call returned. Both must stay alive until the request has ended,
    // even if the device or event handle was closed first.
    if (!data.empty() && r.output)
        std::memcpy(r.output, data.data(), std::min<size_t>(data.size(), r.outputLength));
    r.overlapped->internalHigh = reported;
    r.overlapped->internal = error;
    r.result = error;
    r.transferred = reported;
    // The request shares ownership of its event, so the event object still exists after its handle
    // was closed. Such a late completion signals nobody and is counted, which lets a test notice
    // an event closed too early.
    if (r.event->open)
        r.event->signalled = true;
    else
        ++completionsAfterEventClosed;
}

void SimEngine::State::AnswerIoctl(Request& r, uint32_t& error, std::vector<uint8_t>& data) {
    // The input must have exactly the expected size, while the output buffer may be larger than
    // needed. When this returns false it has set the error, and the caller just returns.
    auto need = [&](uint32_t in, uint32_t out) {
        if (r.input.size() != in) {
            error = PLAT_ERROR_INVALID_PARAMETER;
            return false;
        }
        if (r.outputLength < out) {
            error = PLAT_ERROR_INSUFFICIENT_BUFFER;
            return false;
        }
        return true;
    };
    switch (r.controlCode) {
        case ENG_IOCTL_GET_DRIVER_VERSION:
            if (!need(0, ENG_DRIVER_VERSION_SIZE)) return;
            for (uint16_t w : config.driverVersion) AppendLe(data, w);
            return;
        case ENG_IOCTL_CONNECT_CLIENT: {
            if (!need(ENG_CLIENT_GUID_SIZE, ENG_CONNECT_ANSWER_SIZE)) return;
            PlatGuid guid;
            std::memcpy(&guid, r.input.data(), sizeof guid);
            const ClientConfig* client = FindConfig(guid);
            // An unknown client is refused before the device is touched, so an earlier connection
            // stays in force.
            if (!client) {
                error = PLAT_ERROR_NOT_FOUND;
                return;
            }
            // Connecting again rebinds the device and throws away replies that were not read, so a
            // new client's first read cannot receive an answer meant for the old one.
            r.device->client = guid;
            r.device->replies.clear();
            AppendLe(data, client->maxMessageLength);
            data.push_back(client->protocolVersion);
            return;
        }
        case ENG_IOCTL_GET_STATUS_WORD: {
            if (!need(ENG_STATUS_WORD_SIZE, ENG_STATUS_WORD_SIZE)) return;
            uint32_t number;
            std::memcpy(&number, r.input.data(), sizeof number);
            // The number comes from the caller's input and is checked here because it indexes the
            // status words directly.
            if (number >= ENG_STATUS_WORD_COUNT) {
                error = PLAT_ERROR_INVALID_PARAMETER;
                return;
            }
            AppendLe(data, config.statusWords[number]);
            return;
        }
        case ENG_IOCTL_GET_DRIVER_WORD:
            if (!need(0, ENG_DRIVER_WORD_SIZE)) return;
            AppendLe(data, config.driverWord);
            return;
        default:
            error = PLAT_ERROR_INVALID_FUNCTION;
            return;
    }
}

void SimEngine::State::Deliver(Request& r, const std::vector<uint8_t>& message, uint32_t& error) {
    // Connecting does not settle the matter for good: the client is looked up again at each write,
    // so one removed after the connect makes later writes fail in the same way as a device that
    // was never connected.
    if (!r.device->client) {
        error = PLAT_ERROR_DEVICE_NOT_CONNECTED;
        return;
    }
    const ClientConfig* bound = FindConfig(*r.device->client);
    if (!bound) {
        error = PLAT_ERROR_DEVICE_NOT_CONNECTED;
        return;
    }
    // A message of exactly the maximum length is accepted. The limit is the current one, so a
    // changed client configuration also applies to devices already connected.
    if (message.size() > bound->maxMessageLength) {
        error = PLAT_ERROR_INVALID_PARAMETER;
        return;
    }
    // Recorded before the handler is looked up, so RequestsTo also lists messages to a client that
    // has no handler. Messages refused above are not listed.
    delivered.emplace_back(*r.device->client, message);
    if (delivered.size() > DELIVERED_MESSAGE_CAPACITY) delivered.pop_front();
    auto handler = handlers.find(*r.device->client);
    if (handler == handlers.end() || !handler->second) return;  // a client that never answers
    std::vector<uint8_t> reply;
    try {
        // The handler runs with the engine's mutex held. The mutex is recursive, so a call back
        // into the engine from the same thread does not block.
        reply = handler->second->HandleRequest(message);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "simulated engine: client %s threw: %s\n",
                     GuidText(*r.device->client).c_str(), e.what());
        std::abort();
    }
    // Each handled request queues one reply, and an empty reply counts too: the read that takes it
    // ends successfully with 0 bytes.
    r.device->replies.push_back(std::move(reply));
    // A read already waiting on this device takes the reply now.
    for (auto& p : pending) {
        // The reply goes to the read that has waited longest on this device, and to that one only.
        // It ends no sooner than its own latency allows: a read due at 5 ms ends at 5 if the reply
        // comes at 3, and at 9 if it comes at 9.
        if (p->kind == CallKind::Read && p->device == r.device && p->waitingForReply) {
            p->reply = std::move(r.device->replies.front());
            r.device->replies.pop_front();
            p->waitingForReply = false;
            p->dueMs = std::max(nowMs, p->readDueMs);
            break;
        }
    }
}

// Ends every request due no later than `untilMs`, in time order, moving the
// clock to each due time; then sets the clock to `untilMs`.
void SimEngine::State::RunUntil(uint64_t untilMs) {
    for (;;) {
        // The next request is searched for anew in each round because ending one can change the
        // others: a finished write may give a waiting read a due time that still lies within the
        // limit.
        Request* next = NextDue(untilMs);
        if (!next) break;
        nowMs = std::max(nowMs, next->dueMs);
        Finish(*next, false);
    }
    // With NEVER as the limit the clock stays at the last request that ended, since there is no
    // time to move it to.
    if (untilMs != NEVER) nowMs = std::max(nowMs, untilMs);
}

SimEngine::State::Request* SimEngine::State::NextDue(uint64_t untilMs) {
    Request* next = nullptr;
    for (auto& r : pending) {
        // A read without a reply is passed over whatever its due time says. Between requests due
        // at the same time the lower id wins, so they end in the order in which they were started.
        if (r->waitingForReply || r->dueMs == NEVER || r->dueMs > untilMs) continue;
        if (!next || r->dueMs < next->dueMs || (r->dueMs == next->dueMs && r->id < next->id))
            next = r.get();
    }
    return next;
}

void SimEngine::State::Finish(Request& r, bool aborted) {
    if (r.kind == CallKind::Read && !aborted && !r.failError && r.waitingForReply) {
        // Nothing to read yet: the read goes on waiting for a reply.
        r.dueMs = NEVER;
        return;
    }
    // The erase below destroys the request, so neither this method nor its callers may use r after
    // it.
    Complete(r, aborted);
    auto it = std::find_if(pending.begin(), pending.end(),
                           [&](const std::unique_ptr<Request>& p) { return p.get() == &r; });
    if (it != pending.end()) pending.erase(it);
}

// ----------------------------------------------------------------------------
// SimEngine

SimEngine::SimEngine() : state_(std::make_unique<State>()) { state_->ResetRun(); }
SimEngine::~SimEngine() = default;

// The flag is set before the profile is loaded, so a call that comes back here during the load
// returns at once instead of loading again. Another thread that sees the flag early is held up at
// the mutex by the method it calls next, until the load is done.
void SimEngine::EnsureConfigured() {
    // Every call of the seam passes here: once configured, without the lock.
    if (state_->configured.load(std::memory_order_acquire)) return;
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (state_->configured.load(std::memory_order_relaxed)) return;
    state_->configured.store(true, std::memory_order_release);
    LoadProfile(DefaultProfile(), "built-in default profile");
}

// The profile is loaded after the static object is complete and not in its constructor, so code
// reached from the load may call Engine() without entering the static's initialisation a second
// time.
SimEngine& Engine() {
    static SimEngine engine;
    engine.EnsureConfigured();
    return engine;
}

void Reset() { Engine().Reset(); }

void SimEngine::Reset() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The run is cleared before the profile is loaded, so whatever the profile sets is not undone
    // by the reset.
    state_->ResetRun();
    LoadProfile(DefaultProfile(), "built-in default profile");
}

uint64_t SimEngine::NowMs() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return state_->nowMs;
}

void SimEngine::Advance(uint64_t milliseconds) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    uint64_t until = state_->nowMs + milliseconds;
    // A sum that wraps is replaced by the last time before NEVER. NEVER itself would not do,
    // because RunUntil leaves the clock where it is for that value.
    if (until < state_->nowMs) until = NEVER - 1;
    state_->RunUntil(until);
}

void SimEngine::SetInterfaceCount(uint32_t count) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    state_->config.interfaceCount = count;
}

void SimEngine::SetDriverVersion(const std::array<uint16_t, 4>& words) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    state_->config.driverVersion = words;
}

void SimEngine::SetStatusWords(const std::array<uint32_t, 6>& words) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    state_->config.statusWords = words;
}

void SimEngine::SetDriverWord(uint32_t word) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    state_->config.driverWord = word;
}

void SimEngine::SetDevNodeLocation(uint32_t level, uint32_t busNumber, uint32_t address) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A level beyond the three that have a location is ignored. The locations are kept outside the
    // configuration, and ResetRun puts the defaults back.
    if (level < state_->levels.size()) state_->levels[level] = {busNumber, address};
}

void SimEngine::SetIoLatencyMs(uint64_t milliseconds) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    state_->config.requestLatencyMs = milliseconds;
}

void SimEngine::SetClient(const ClientConfig& client) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The GUID is the key: a known client is replaced in its place, so the list never gets a
    // second entry for it through this method. This sets what a connect reports and the message
    // limit; the handler that answers is attached separately.
    for (auto& c : state_->config.clients) {
        if (c.guid == client.guid) {
            c = client;
            return;
        }
    }
    state_->config.clients.push_back(client);
}

void SimEngine::RemoveClient(const PlatGuid& guid) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Only the configuration entry goes. The handler stays attached and answers again once the
    // client is set anew; until then connects and writes to it fail.
    auto& clients = state_->config.clients;
    clients.erase(std::remove_if(clients.begin(), clients.end(),
                                 [&](const ClientConfig& c) { return c.guid == guid; }),
                  clients.end());
}

void SimEngine::Attach(const PlatGuid& guid, std::shared_ptr<FirmwareClient> client) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Replaces an earlier handler for the same GUID. A null pointer is allowed and means that
    // messages are accepted but not answered. Without an entry from SetClient the handler is not
    // reached, because the connect is refused.
    state_->handlers[guid] = std::move(client);
}

std::shared_ptr<FirmwareClient> SimEngine::FindClient(const PlatGuid& guid) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = state_->handlers.find(guid);
    return it == state_->handlers.end() ? nullptr : it->second;
}

std::vector<ClientConfig> SimEngine::Clients() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return state_->config.clients;
}

std::array<uint16_t, 4> SimEngine::DriverVersion() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return state_->config.driverVersion;
}

uint32_t SimEngine::InterfaceCount() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return state_->config.interfaceCount;
}

void AttachClient(SimEngine& engine, const PlatGuid& clientGuid,
                  std::shared_ptr<FirmwareClient> client) {
    engine.Attach(clientGuid, std::move(client));
}

void SimEngine::InjectFault(const Fault& fault) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The match counter starts at 0, so skip counts from the moment of injection. Faults are
    // applied in the order they were added.
    state_->faults.push_back({fault, 0});
}

void SimEngine::ClearFaults() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    state_->faults.clear();
}

std::vector<RecordedCall> SimEngine::Calls() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return std::vector<RecordedCall>(state_->calls.begin(), state_->calls.end());
}

std::vector<RecordedCall> SimEngine::Calls(CallKind kind) {
    // Lists what was asked for, including writes the engine refused, with the full bytes the
    // caller passed. RequestsTo lists only what was delivered, after any shortening.
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<RecordedCall> out;
    for (const auto& c : state_->calls)
        if (c.kind == kind) out.push_back(c);
    return out;
}

std::vector<std::vector<uint8_t>> SimEngine::RequestsTo(const PlatGuid& guid) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<std::vector<uint8_t>> out;
    for (const auto& d : state_->delivered)
        if (d.first == guid) out.push_back(d.second);
    return out;
}

std::vector<uint32_t> SimEngine::SleepsMs() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<uint32_t> out;
    for (const auto& c : state_->calls)
        if (c.kind == CallKind::Sleep) out.push_back(c.length);
    return out;
}

void SimEngine::ClearRecord() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Clears the two logs only. The counts of bad closes and of completions after a closed event
    // go on until the next reset, as do open handles, pending requests and faults.
    state_->calls.clear();
    state_->delivered.clear();
}

size_t SimEngine::OpenDeviceCount() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return state_->devices.size();
}

size_t SimEngine::OpenEventCount() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return state_->events.size();
}

size_t SimEngine::PendingRequestCount() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return state_->pending.size();
}

size_t SimEngine::CompletionsAfterEventClosed() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return state_->completionsAfterEventClosed;
}

size_t SimEngine::BadCloseCount() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return state_->badCloses;
}

// ----------------------------------------------------------------------------
// The configuration manager

PlatConfigRet SimEngine::CmGetDeviceInterfaceListSize(uint32_t* length,
                                                      const PlatGuid* interfaceClass,
                                                      const char16_t* /*deviceId*/,
                                                      uint32_t /*flags*/) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    State& s = *state_;
    auto& call = s.Record(CallKind::ListSize, PLAT_INVALID_HANDLE, false);
    if (!length || !interfaceClass) return PLAT_CR_INVALID_POINTER;
    PlatConfigRet ret = PLAT_CR_SUCCESS;
    bool empty = false;
    // The faults are applied after the pointer checks, so a call with a null pointer does not use
    // up a match. If several faults fail the call, the last one gives the code.
    for (const Fault* f : s.Hits(Step::ListSize, 0, std::nullopt)) {
        if (f->action == Action::Fail) ret = f->configRet;
        if (f->action == Action::Empty) empty = true;
    }
    if (ret != PLAT_CR_SUCCESS) return ret;
    // The size is in characters: one closing null for the list, plus each path with its own null.
    // One interface with a 61-character path gives 1 + 62 = 63. A foreign interface class, or no
    // interface, gives 1, the size of an empty list; only the Empty fault gives 0.
    uint32_t size = 1;
    if (*interfaceClass == ENG_DEVICE_INTERFACE_CLASS)
        for (uint32_t i = 0; i < s.config.interfaceCount; ++i)
            size += static_cast<uint32_t>(s.PresentInterfacePath(i).size()) + 1;
    *length = empty ? 0 : size;
    call.succeeded = true;
    call.length = *length;
    return PLAT_CR_SUCCESS;
}

PlatConfigRet SimEngine::CmGetDeviceInterfaceList(const PlatGuid* interfaceClass,
                                                  const char16_t* /*deviceId*/, char16_t* buffer,
                                                  uint32_t length, uint32_t /*flags*/) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    State& s = *state_;
    auto& call = s.Record(CallKind::List, PLAT_INVALID_HANDLE, false);
    call.length = length;
    if (!buffer || !interfaceClass) return PLAT_CR_INVALID_POINTER;
    PlatConfigRet ret = PLAT_CR_SUCCESS;
    bool empty = false;
    for (const Fault* f : s.Hits(Step::List, 0, std::nullopt)) {
        if (f->action == Action::Fail) ret = f->configRet;
        if (f->action == Action::Empty) empty = true;
    }
    if (ret != PLAT_CR_SUCCESS) return ret;
    std::u16string list;
    if (!empty && *interfaceClass == ENG_DEVICE_INTERFACE_CLASS)
        for (uint32_t i = 0; i < s.config.interfaceCount; ++i) {
            list += s.PresentInterfacePath(i);
            list.push_back(u'\0');
        }
    // The list ends with a null of its own after the null of the last path, so an empty list is
    // one character and does not fit into a length of 0. The list is built from the present count,
    // so an interface added since the size was asked for ends in PLAT_CR_BUFFER_SMALL.
    list.push_back(u'\0');
    if (list.size() > length) return PLAT_CR_BUFFER_SMALL;
    std::memcpy(buffer, list.data(), list.size() * sizeof(char16_t));
    call.succeeded = true;
    return PLAT_CR_SUCCESS;
}

namespace {

PlatConfigRet CopyProperty(uint32_t type, const void* value, uint32_t valueSize,
                           uint32_t* propertyType, void* buffer, uint32_t* size) {
    if (!propertyType || !size) return PLAT_CR_INVALID_POINTER;
    *propertyType = type;
    // The type and the needed size are handed back even when the value does not fit. A caller can
    // therefore ask with a null buffer, allocate the size it is told and ask again. The old value
    // of size must be read first, since it is the room offered.
    uint32_t room = *size;
    *size = valueSize;
    if (!buffer || room < valueSize) return PLAT_CR_BUFFER_SMALL;
    std::memcpy(buffer, value, valueSize);
    return PLAT_CR_SUCCESS;
}

PlatConfigRet CopyText(const std::u16string& text, uint32_t* propertyType, void* buffer,
                       uint32_t* size) {
    // The size is in bytes and includes the closing null: the 12 characters of the root's id need
    // 13 * 2 = 26 bytes.
    return CopyProperty(PLAT_DEVPROP_TYPE_STRING, text.c_str(),
                        static_cast<uint32_t>((text.size() + 1) * sizeof(char16_t)), propertyType,
                        buffer, size);
}

}  // namespace

PlatConfigRet SimEngine::CmGetDeviceInterfaceProperty(const char16_t* interfacePath,
                                                      const PlatDevPropKey* key,
                                                      uint32_t* propertyType, void* buffer,
                                                      uint32_t* size, uint32_t /*flags*/) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    State& s = *state_;
    auto& call = s.Record(CallKind::InterfaceProperty, PLAT_INVALID_HANDLE, false);
    if (!interfacePath || !key) return PLAT_CR_INVALID_POINTER;
    call.path = interfacePath;
    // The three property calls, this one, CmLocateDevNode and CmGetDevNodeProperty, share one
    // fault step and so one counter. A fault with skip 2 lets the first two of them pass,
    // whichever they are, and fails the third.
    for (const Fault* f : s.Hits(Step::DeviceProperty, 0, std::nullopt))
        if (f->action == Action::Fail) return f->configRet;
    bool known = false;
    for (uint32_t i = 0; i < s.config.interfaceCount; ++i)
        if (s.PresentInterfacePath(i) == interfacePath) known = true;
    if (!known) return PLAT_CR_NO_SUCH_VALUE;
    if (!(*key == PLAT_DEVPKEY_DEVICE_INSTANCE_ID)) return PLAT_CR_NO_SUCH_VALUE;
    // All interfaces lead to the same device node, so the answer does not depend on the index in
    // the path.
    PlatConfigRet ret = CopyText(DevNodeId(0), propertyType, buffer, size);
    call.succeeded = ret == PLAT_CR_SUCCESS;
    return ret;
}

PlatConfigRet SimEngine::CmLocateDevNode(PlatDevInst* devInst, const char16_t* deviceId,
                                         uint32_t /*flags*/) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    State& s = *state_;
    auto& call = s.Record(CallKind::LocateDevNode, PLAT_INVALID_HANDLE, false);
    if (!devInst || !deviceId) return PLAT_CR_INVALID_POINTER;
    for (const Fault* f : s.Hits(Step::DeviceProperty, 0, std::nullopt))
        if (f->action == Action::Fail) return f->configRet;
    // The instance number is the level plus one, so the four nodes are 1 to 4 and 0 names none.
    // CmGetDevNodeProperty subtracts the one again.
    for (uint32_t level = 0; level <= 3; ++level) {
        if (DevNodeId(level) == deviceId) {
            *devInst = level + 1;
            call.succeeded = true;
            return PLAT_CR_SUCCESS;
        }
    }
    return PLAT_CR_NO_SUCH_DEVNODE;
}

PlatConfigRet SimEngine::CmGetDevNodeProperty(PlatDevInst devInst, const PlatDevPropKey* key,
                                              uint32_t* propertyType, void* buffer,
                                              uint32_t* size, uint32_t /*flags*/) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    State& s = *state_;
    auto& call = s.Record(CallKind::DevNodeProperty, PLAT_INVALID_HANDLE, false);
    if (!key) return PLAT_CR_INVALID_POINTER;
    for (const Fault* f : s.Hits(Step::DeviceProperty, 0, std::nullopt))
        if (f->action == Action::Fail) return f->configRet;
    if (devInst < 1 || devInst > 4) return PLAT_CR_NO_SUCH_DEVNODE;
    uint32_t level = devInst - 1;
    PlatConfigRet ret = PLAT_CR_NO_SUCH_VALUE;
    // The root at level 3 knows only its instance id. It has no parent and no location, which
    // gives a caller climbing the tree its end, and it also keeps the level within the location
    // array below.
    if (*key == PLAT_DEVPKEY_DEVICE_PARENT && level < 3) {
        ret = CopyText(DevNodeId(level + 1), propertyType, buffer, size);
    } else if (*key == PLAT_DEVPKEY_DEVICE_INSTANCE_ID) {
        ret = CopyText(DevNodeId(level), propertyType, buffer, size);
    } else if (level < 3 && *key == PLAT_DEVPKEY_DEVICE_BUS_NUMBER) {
        uint32_t v = s.levels[level].busNumber;
        ret = CopyProperty(PLAT_DEVPROP_TYPE_UINT32, &v, sizeof v, propertyType, buffer, size);
    } else if (level < 3 && *key == PLAT_DEVPKEY_DEVICE_ADDRESS) {
        uint32_t v = s.levels[level].address;
        ret = CopyProperty(PLAT_DEVPROP_TYPE_UINT32, &v, sizeof v, propertyType, buffer, size);
    }
    call.succeeded = ret == PLAT_CR_SUCCESS;
    return ret;
}

// ----------------------------------------------------------------------------
// Handles, requests, waits

PlatHandle SimEngine::CreateFile(const char16_t* path, uint32_t /*access*/, uint32_t /*shareMode*/,
                                 void* /*securityAttributes*/, uint32_t /*creation*/,
                                 uint32_t /*flagsAndAttributes*/, PlatHandle /*templateFile*/) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    State& s = *state_;
    auto& call = s.Record(CallKind::Open, PLAT_INVALID_HANDLE, false);
    if (!path) {
        SetLastError(PLAT_ERROR_INVALID_PARAMETER);
        return PLAT_INVALID_HANDLE;
    }
    call.path = path;
    for (const Fault* f : s.Hits(Step::Open, 0, std::nullopt)) {
        if (f->action == Action::Fail) {
            SetLastError(f->error);
            return PLAT_INVALID_HANDLE;
        }
    }
    // The path must belong to an interface that is present now. One listed earlier is no longer
    // found after the interface count was lowered.
    bool known = false;
    for (uint32_t i = 0; i < s.config.interfaceCount; ++i)
        if (s.PresentInterfacePath(i) == path) known = true;
    if (!known) {
        SetLastError(PLAT_ERROR_FILE_NOT_FOUND);
        return PLAT_INVALID_HANDLE;
    }
    // Devices and events draw their handles from the same counter, so a number names one object at
    // most and CloseHandle can look it up in both tables. Opening the same path twice gives two
    // devices, each with its own connection and reply queue.
    PlatHandle handle = s.nextHandle;
    s.nextHandle += 4;
    s.devices[handle] = std::make_shared<State::Device>();
    call.handle = handle;
    call.succeeded = true;
    SetLastError(PLAT_ERROR_SUCCESS);
    return handle;
}

PlatHandle SimEngine::CreateEvent(void* /*securityAttributes*/, bool manualReset,
                                  bool initialState, const char16_t* /*name*/) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    State& s = *state_;
    auto& call = s.Record(CallKind::CreateEvent, PLAT_NULL_HANDLE, false);
    for (const Fault* f : s.Hits(Step::CreateEvent, 0, std::nullopt)) {
        if (f->action == Action::Fail) {
            SetLastError(f->error);
            return PLAT_NULL_HANDLE;
        }
    }
    PlatHandle handle = s.nextHandle;
    s.nextHandle += 4;
    auto event = std::make_shared<State::Event>();
    event->manualReset = manualReset;
    event->signalled = initialState;
    s.events[handle] = event;
    call.handle = handle;
    call.succeeded = true;
    return handle;
}

bool SimEngine::StartRequest(CallKind kind, PlatHandle device, uint32_t controlCode,
                             const void* input, uint32_t inputLength, void* output,
                             uint32_t outputLength, uint32_t* transferred,
                             PlatOverlapped* overlapped) {
    // Expects the mutex to be held. The usual good outcome is false with PLAT_ERROR_IO_PENDING;
    // true is returned only when a fault made the request end at once. The call is recorded before
    // the checks, so refused calls appear in the record with their bytes.
    State& s = *state_;
    auto dev = s.FindDevice(device);
    auto& call = s.Record(kind, device, false);
    call.controlCode = controlCode;
    call.length = kind == CallKind::Write ? inputLength : outputLength;
    if (input && inputLength) {
        auto bytes = static_cast<const uint8_t*>(input);
        call.bytes.assign(bytes, bytes + inputLength);
    }
    if (!dev) {
        SetLastError(PLAT_ERROR_INVALID_HANDLE);
        return false;
    }
    std::optional<PlatGuid> client = dev->client;
    // For a connect, faults are matched against the client being asked for, since the device is
    // not bound to it yet. Other requests use the client the device is bound to, if there is one.
    if (kind == CallKind::Ioctl && controlCode == ENG_IOCTL_CONNECT_CLIENT &&
        inputLength == ENG_CLIENT_GUID_SIZE && input) {
        PlatGuid asked;
        std::memcpy(&asked, input, sizeof asked);
        client = asked;
    }
    if (client) call.client = *client;
    std::shared_ptr<State::Event> event;
    if (overlapped) event = s.FindEvent(overlapped->event);
    // The event must be open at the start, because the request signals it on ending. Lengths
    // without a buffer are refused here, so Complete meets a null output only together with an
    // output length of 0.
    if (!overlapped || !event || (inputLength && !input) || (outputLength && !output)) {
        SetLastError(PLAT_ERROR_INVALID_PARAMETER);
        return false;
    }

    Step step = kind == CallKind::Ioctl ? Step::Ioctl
                : kind == CallKind::Write ? Step::Write
                                          : Step::Read;
    auto request = std::make_unique<State::Request>();
    State::Request& r = *request;
    r.id = s.nextRequestId++;
    r.kind = kind;
    r.device = dev;
    r.controlCode = controlCode;
    r.overlapped = overlapped;
    r.event = event;
    r.output = static_cast<uint8_t*>(output);
    r.outputLength = outputLength;
    // The input is copied, so the caller may reuse its buffer as soon as the call returns. The
    // output buffer and the overlapped record are not copied.
    r.input = call.bytes;
    r.dueMs = s.nowMs + s.config.requestLatencyMs;
    bool immediate = false;
    for (const Fault* f : s.Hits(step, controlCode, client)) {
        // Refuse returns before anything of the caller's is touched: no pending mark, no change to
        // the event and no reply taken. Fail lets the request start and end with the error at its
        // due time. Several faults can combine, and for the same setting the later one wins.
        switch (f->action) {
            case Action::Refuse:
                SetLastError(f->error);
                return false;
            case Action::Fail: r.failError = f->error; break;
            case Action::AnswerLength: r.answerLength = f->length; break;
            case Action::Short: r.shortLength = f->length; break;
            case Action::LongReply: r.longLength = f->length; break;
            case Action::Pend:
                // NEVER is passed on as it is, because adding the clock to it would give a value
                // that no longer compares equal to NEVER.
                r.dueMs = f->delayMs == NEVER ? NEVER : s.nowMs + f->delayMs;
                r.onCancel = f->onCancel;
                r.cancelDelayMs = f->cancelDelayMs;
                break;
            case Action::Immediate: immediate = true; break;
            case Action::Empty: break;
        }
    }
    // A reply already queued is reserved for this read when it starts, so two reads get the
    // replies in the order they were issued. A read that is bound to fail takes none and leaves it
    // for the next read.
    if (kind == CallKind::Read && !r.failError) {
        if (!dev->replies.empty()) {
            r.reply = std::move(dev->replies.front());
            dev->replies.pop_front();
        } else {
            r.waitingForReply = true;
            r.readDueMs = r.dueMs;
        }
    }
    // Marks the request as accepted; an error it ends with later does not change the record. The
    // event is cleared so that a signal left from an earlier request cannot end the wait for this
    // one.
    call.succeeded = true;
    overlapped->internal = STATUS_PENDING_MARK;
    overlapped->internalHigh = 0;
    event->signalled = false;
    // A read with no reply at hand goes to the pending list even under this fault, as there is
    // nothing to complete it with. For the others the byte count is written here; a pending
    // request reports its count through GetOverlappedResult.
    if (immediate && !r.waitingForReply) {
        s.Complete(r, false);
        if (transferred) *transferred = r.transferred;
        if (r.result != PLAT_ERROR_SUCCESS) {
            SetLastError(r.result);
            return false;
        }
        SetLastError(PLAT_ERROR_SUCCESS);
        return true;
    }
    s.pending.push_back(std::move(request));
    SetLastError(PLAT_ERROR_IO_PENDING);
    return false;
}

bool SimEngine::DeviceIoControl(PlatHandle device, uint32_t controlCode, const void* input,
                                uint32_t inputLength, void* output, uint32_t outputLength,
                                uint32_t* bytesReturned, PlatOverlapped* overlapped) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return StartRequest(CallKind::Ioctl, device, controlCode, input, inputLength, output,
                        outputLength, bytesReturned, overlapped);
}

bool SimEngine::WriteFile(PlatHandle device, const void* buffer, uint32_t length,
                          uint32_t* written, PlatOverlapped* overlapped) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return StartRequest(CallKind::Write, device, 0, buffer, length, nullptr, 0, written,
                        overlapped);
}

bool SimEngine::ReadFile(PlatHandle device, void* buffer, uint32_t length, uint32_t* read,
                         PlatOverlapped* overlapped) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return StartRequest(CallKind::Read, device, 0, nullptr, 0, buffer, length, read, overlapped);
}

uint32_t SimEngine::WaitForSingleObject(PlatHandle object, uint32_t timeoutMs) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    State& s = *state_;
    // Only events can be waited for; a device handle fails here. The shared pointer keeps the
    // event alive for the length of the call.
    auto event = s.FindEvent(object);
    if (!event) {
        SetLastError(PLAT_ERROR_INVALID_HANDLE);
        return PLAT_WAIT_FAILED;
    }
    uint64_t deadline = timeoutMs == PLAT_INFINITE ? NEVER : s.nowMs + timeoutMs;
    // Requests that are already due end first, so even a timeout of 0 sees them. The clock then
    // jumps from one due time to the next and stops at the one that signals: with a latency of 5
    // and a timeout of 100, a wait begun at 0 returns at 5.
    s.RunUntil(s.nowMs);
    while (!event->signalled) {
        State::Request* next = s.NextDue(deadline);
        if (!next) break;
        s.nowMs = std::max(s.nowMs, next->dueMs);
        s.Finish(*next, false);
    }
    if (event->signalled) {
        // An event with automatic reset is used up by the wait that it ends, so a second wait
        // needs a new signal.
        if (!event->manualReset) event->signalled = false;
        return PLAT_WAIT_OBJECT_0;
    }
    // Nothing left in the pending list can signal the event. A limited wait moves the clock to its
    // deadline, while an unlimited one would never end and stops the process.
    if (deadline == NEVER) EndlessWait("PlatWaitForSingleObject");
    s.nowMs = deadline;
    return PLAT_WAIT_TIMEOUT;
}

bool SimEngine::GetOverlappedResult(PlatHandle /*device*/, PlatOverlapped* overlapped,
                                    uint32_t* transferred, bool wait) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    State& s = *state_;
    if (!overlapped || !transferred) {
        SetLastError(PLAT_ERROR_INVALID_PARAMETER);
        return false;
    }
    // Ends what is due at the present time without moving the clock, so polling without wait sees
    // a finished request but does not bring a later one nearer.
    s.RunUntil(s.nowMs);
    if (overlapped->internal == STATUS_PENDING_MARK && !wait) {
        SetLastError(PLAT_ERROR_IO_INCOMPLETE);
        return false;
    }
    while (overlapped->internal == STATUS_PENDING_MARK) {
        // The pending mark can change only when the request ends. If the request is gone from the
        // list, for instance after a reset, or has no due time, the loop could not finish, so the
        // process is stopped instead.
        State::Request* r = s.FindPending(overlapped);
        if (!r || r->waitingForReply || r->dueMs == NEVER) EndlessWait("PlatGetOverlappedResult");
        // Everything due before this request ends first, in order.
        s.RunUntil(r->dueMs);
    }
    *transferred = static_cast<uint32_t>(overlapped->internalHigh);
    uint32_t error = static_cast<uint32_t>(overlapped->internal);
    // The overlapped record alone decides the outcome. For a failed request the count handed over
    // is 0, since Complete sets it so.
    if (error != PLAT_ERROR_SUCCESS) {
        SetLastError(error);
        return false;
    }
    return true;
}

bool SimEngine::CancelIoEx(PlatHandle device, PlatOverlapped* overlapped) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    State& s = *state_;
    auto dev = s.FindDevice(device);
    auto& call = s.Record(CallKind::Cancel, device, false);
    if (!dev) {
        SetLastError(PLAT_ERROR_INVALID_HANDLE);
        return false;
    }
    // The matching requests are gathered first because Finish removes them from the pending list,
    // which must not happen while that list is being walked. A null overlapped selects all
    // requests of the device.
    std::vector<State::Request*> hit;
    for (auto& r : s.pending)
        if (r->device == dev && (!overlapped || r->overlapped == overlapped)) hit.push_back(r.get());
    if (hit.empty()) {
        SetLastError(PLAT_ERROR_NOT_FOUND);
        return false;
    }
    for (State::Request* r : hit) {
        // The call reports success in all three cases; it says the cancel was accepted, not that
        // the request has ended. Honour ends it aborted at once, Ignore leaves it untouched, and
        // CompleteAfterCancel gives it a new due time, at which a request with something to
        // deliver still ends normally. A caller must wait for the end before it releases the
        // buffers.
        switch (r->onCancel) {
            case CancelBehaviour::Honour: s.Finish(*r, true); break;
            case CancelBehaviour::CompleteAfterCancel:
                // A read with nothing to hand over ends aborted, just as late.
                if (r->waitingForReply) {
                    r->waitingForReply = false;
                    r->failError = PLAT_ERROR_OPERATION_ABORTED;
                }
                r->dueMs = s.nowMs + r->cancelDelayMs;
                break;
            case CancelBehaviour::Ignore: break;
        }
    }
    call.succeeded = true;
    return true;
}

bool SimEngine::CloseHandle(PlatHandle object) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    State& s = *state_;
    auto& call = s.Record(CallKind::Close, object, false);
    // Closing a device does not cancel its requests. They share ownership of it, stay pending and
    // still write to the caller's memory when they end.
    if (s.devices.erase(object) == 0) {
        auto event = s.events.find(object);
        // A handle that is in neither table, such as one closed twice, is counted as a bad close.
        if (event == s.events.end()) {
            ++s.badCloses;
            SetLastError(PLAT_ERROR_INVALID_HANDLE);
            return false;
        }
        // The flag reaches requests that still hold the event, and Complete reads it to tell a
        // late completion from a normal one.
        event->second->open = false;
        s.events.erase(event);
    }
    call.succeeded = true;
    return true;
}

void SimEngine::Sleep(uint32_t milliseconds) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    State& s = *state_;
    // Recorded before the clock moves, so atMs is the time at which the sleep began. Requests that
    // fall due during the sleep end within it, in order.
    s.Record(CallKind::Sleep, PLAT_INVALID_HANDLE, true).length = milliseconds;
    if (milliseconds == PLAT_INFINITE) EndlessWait("PlatSleep");
    s.RunUntil(s.nowMs + milliseconds);
}

uint32_t SimEngine::GetLastError() { return lastError; }

uint32_t SimEngine::FormatMessage(uint32_t flags, const void* /*source*/, uint32_t messageId,
                                  uint32_t /*languageId*/, char* buffer, uint32_t size,
                                  va_list* /*arguments*/) {
    if (!(flags & PLAT_FORMAT_MESSAGE_FROM_SYSTEM) || !buffer) {
        SetLastError(PLAT_ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char* text = SystemMessage(messageId);
    if (!text) {
        SetLastError(PLAT_ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    size_t length = std::strlen(text);
    // The buffer needs room for the closing null, which the returned length leaves out: "Access is
    // denied." with its line break is 19 characters, so it needs a size of 20 and returns 19. A
    // text that does not fit is refused whole, and the buffer is left unchanged.
    if (length + 1 > size) {
        SetLastError(PLAT_ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text, length + 1);
    return static_cast<uint32_t>(length);
}

}  // namespace Sim
