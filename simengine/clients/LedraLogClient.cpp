// The simulated firmware's Ledra Log client (table entry 20). It answers the
// state request and record reads from the "ledraLog" section of the platform
// profile:
//
//   "ledraLog": {
//     "state":   {"status": 0, "state": 1, "flags": 0},    0x0B: u32 status at 4,
//                                                         u32 state at 8, flags at 12
//     "records": [{"key": [1, 2, 3], "status": 0,          0x0A: the record of the
//                  "data": [...]}]                         20-byte key (a shorter key
//   }                                                      is padded with zeros)
//
// The state and each record may also cut their reply: "replyLength" (0 to
// 8192) sends that many bytes of it (padded with zeros if longer), e.g.
// {"state": 1, "replyLength": 12} for a state reply without its flags.
//
// A missing "state" makes the state request unknown to the firmware
// (STATUS_UNKNOWN_COMMAND); a key that no record lists gets STATUS_NO_RECORD.
// A reply carries the request's command and the number of bytes that follow
// in its first four bytes, the status at 4 and the command's data from 8.

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/EngFwWire.h"
#include "engine/EngTransport.h"
#include "simengine/SimEngine.h"
#include "simengine/SimFirmwareClient.h"
#include "simengine/SimProfileFields.h"

namespace Sim {
namespace {

constexpr char kSection[] = "ledraLog";

constexpr uint32_t STATUS_BAD_REQUEST = 0x01;
constexpr uint32_t STATUS_UNKNOWN_COMMAND = 0x02;
constexpr uint32_t STATUS_NO_RECORD = 0x03;

// Room for the largest record reply.
constexpr uint32_t LEDRA_MAX_MESSAGE_LENGTH = 8192;
constexpr size_t RECORD_DATA_MAX = ENG_LEDRA_RECORD_REPLY_SIZE - ENG_LEDRA_RECORD_DATA_OFFSET;
static_assert(ENG_LEDRA_RECORD_REPLY_SIZE <= LEDRA_MAX_MESSAGE_LENGTH,
              "the longest reply fits in one message");

using Key = std::array<uint8_t, ENG_LEDRA_KEY_SIZE>;

struct StateAnswer {
    uint32_t status = ENG_LEDRA_STATUS_SUCCESS;
    uint32_t state = ENG_LEDRA_STATE_ACTIVE;
    uint8_t flags = 0;
    std::optional<uint32_t> replyLength;
};

struct Record {
    uint32_t status = ENG_LEDRA_STATUS_SUCCESS;
    std::vector<uint8_t> data;
    std::optional<uint32_t> replyLength;
};

// The reply cut (or padded with zeros) to `length` when the profile gives one.
std::vector<uint8_t> CutTo(std::vector<uint8_t> reply, std::optional<uint32_t> length) {
    if (length) reply.resize(*length, 0);
    return reply;
}

std::optional<uint32_t> ReplyLengthOf(ProfileFields& f) {
    if (!f.Member("replyLength")) return std::nullopt;
    return static_cast<uint32_t>(f.Required("replyLength", LEDRA_MAX_MESSAGE_LENGTH));
}

struct LedraLog {
    std::optional<StateAnswer> state;
    std::map<Key, Record> records;
};

std::vector<uint8_t> Reply(uint8_t command, size_t size, uint32_t status) {
    // Every reply carries at least its whole status.
    std::vector<uint8_t> reply(std::max<size_t>(size, ENG_LEDRA_STATUS_REPLY_MIN_LENGTH), 0);
    reply[ENG_LEDRA_COMMAND_OFFSET] = command;
    EngWireWriteU16(reply.data(), ENG_LEDRA_LENGTH_OFFSET,
                    static_cast<uint16_t>(reply.size() - ENG_LEDRA_HEADER_SIZE));
    EngWireWriteU32(reply.data(), ENG_LEDRA_STATUS_OFFSET, status);
    return reply;
}

class LedraLogClient : public FirmwareClient {
public:
    explicit LedraLogClient(LedraLog log) : log_(std::move(log)) {}

    std::vector<uint8_t> HandleRequest(const std::vector<uint8_t>& request) override {
        if (request.size() < ENG_LEDRA_HEADER_SIZE ||
            EngWireReadU16(request.data(), ENG_LEDRA_LENGTH_OFFSET) !=
                request.size() - ENG_LEDRA_HEADER_SIZE || request[1] != 0)
            return Reply(request.empty() ? 0 : request[0], 0, STATUS_BAD_REQUEST);
        const uint8_t command = request[ENG_LEDRA_COMMAND_OFFSET];
        if (command == ENG_LEDRA_CMD_GET_STATE && request.size() == ENG_LEDRA_GET_STATE_REQUEST_SIZE) {
            if (!log_.state) return Reply(command, 0, STATUS_UNKNOWN_COMMAND);
            std::vector<uint8_t> reply =
                Reply(command, ENG_LEDRA_STATE_REPLY_SIZE, log_.state->status);
            EngWireWriteU32(reply.data(), ENG_LEDRA_STATE_OFFSET, log_.state->state);
            reply[ENG_LEDRA_FLAGS_OFFSET] = log_.state->flags;
            return CutTo(std::move(reply), log_.state->replyLength);
        }
        if (command == ENG_LEDRA_CMD_READ_RECORD &&
            request.size() == ENG_LEDRA_READ_RECORD_REQUEST_SIZE) {
            Key key{};
            std::copy_n(request.begin() + ENG_LEDRA_KEY_OFFSET, ENG_LEDRA_KEY_SIZE, key.begin());
            auto found = log_.records.find(key);
            if (found == log_.records.end()) return Reply(command, 0, STATUS_NO_RECORD);
            const Record& record = found->second;
            std::vector<uint8_t> reply = Reply(
                command, ENG_LEDRA_RECORD_DATA_OFFSET + record.data.size(), record.status);
            std::copy(record.data.begin(), record.data.end(),
                      reply.begin() + ENG_LEDRA_RECORD_DATA_OFFSET);
            return CutTo(std::move(reply), record.replyLength);
        }
        return Reply(command, 0, STATUS_UNKNOWN_COMMAND);
    }

private:
    LedraLog log_;
};

// --- reading the section ---

LedraLog ReadSection(const nlohmann::json& section) {
    LedraLog log;
    ProfileFields s(section, kSection);
    if (const nlohmann::json* member = s.Member("state")) {
        ProfileFields f(*member, s.Path("state"));
        StateAnswer state;
        state.status = static_cast<uint32_t>(f.Unsigned("status", UINT32_MAX, state.status));
        state.state = static_cast<uint32_t>(f.Unsigned("state", UINT32_MAX, state.state));
        state.flags = static_cast<uint8_t>(f.Unsigned("flags", 0xFF, state.flags));
        state.replyLength = ReplyLengthOf(f);
        f.Done();
        log.state = state;
    }
    if (const nlohmann::json* member = s.Member("records")) {
        ForEachProfileEntry(*member, s.Path("records"), [&](ProfileFields& f, size_t) {
            if (!f.Member("key")) RefuseField(f.Path("key"), "missing");
            const std::vector<uint8_t> bytes = f.Bytes("key", 0, ENG_LEDRA_KEY_SIZE);
            Key key{};
            std::copy(bytes.begin(), bytes.end(), key.begin());
            Record record;
            record.status = static_cast<uint32_t>(f.Unsigned("status", UINT32_MAX, record.status));
            record.data = f.Bytes("data", 0, RECORD_DATA_MAX);
            record.replyLength = ReplyLengthOf(f);
            if (log.records.count(key)) RefuseField(f.Path("key"), "listed twice");
            log.records[key] = record;
        });
    }
    s.Done();
    return log;
}

// An active log with one record under the key 01 02 03 04.
nlohmann::json DefaultSection() {
    return {
        {"state", {{"status", 0}, {"state", ENG_LEDRA_STATE_ACTIVE}, {"flags", 0}}},
        {"records",
         {{{"key", {1, 2, 3, 4}}, {"status", 0}, {"data", {0x4C, 0x45, 0x44, 0x52, 0x41, 0x01}}}}},
    };
}

const bool registered = [] {
    RegisterFirmwareModule(FirmwareModule{
        kSection, DefaultSection(),
        nlohmann::json{{"guid", GuidText(EngClientGuidTable[ENG_CLIENT_LEDRA_LOG])},
                       {"protocolVersion", 1u},
                       {"maxMessageLength", LEDRA_MAX_MESSAGE_LENGTH}},
        [](SimEngine& engine, const nlohmann::json& section) {
            AttachClient(engine, EngClientGuidTable[ENG_CLIENT_LEDRA_LOG],
                         std::make_shared<LedraLogClient>(ReadSection(section)));
        }});
    return true;
}();

}  // namespace
}  // namespace Sim
