// The firmware's management client (client 0) in the simulated engine.
//
// Profile section "management": one member per command that the firmware
// knows. A command whose member is missing is unknown to the firmware and is
// answered with STATUS_UNKNOWN_COMMAND; every member may set the reply's
// "status" (default 0), and the reply carries its data whatever the status.
//
//   "management": {
//     "state":         {"status": 0, "value": 2},                 0x11, u32 at 16
//     "screenRelay":   {"value": 1},                              0x6F, u32 at 16
//     "qlxDock":       {"bytes": [3, 1, 5]},                      0x8A, bytes 16 to 18
//     "word6B":        {"value": 1},                              0x6B, u32 at 16
//     "versions":      {"version": "16.1.30", "build": "2105",    0x1A; the lengths of
//                       "sku": "16392",                           build and SKU are their
//                       "buildLength": 4, "skuLength": 5},        texts' unless given
//     "byte46":        {"value": 2},                              0x46, byte 20
//     "flagMask":      {"value": 7},                              0x58, byte 16
//     "flags49":       [{"parameter": 4, "word20": 1, "word24": 0}],   0x49 per parameter
//     "string56":      {"text": "...", "length": 3},              0x56, length defaults to
//     "string36":      {"text": "..."},                           0x36  the text's
//     "linkInfo":      [{"index": 0, "word16": 1, "word20": 1000,  0x48 per index
//                        "byte24": 1, "byte29": 0,
//                        "hardwareAddress": [0, 27, 33, 58, 76, 94]}],
//     "handles":       {"list": [1, 2], "count": 2},              0x2C; count defaults to
//                                                                 the list's length
//     "handleEntries": [{"handle": 1, "data": [1, 2, 3]}],        0x2D per handle; data
//                                                                 from offset 16
//     "value08":       {"value": 4660},                           0x08, u32 at 16
//     "relay10":       {"status": 0}                              0x10; a parameter other
//   }                                                             than value08's value gets
//                                                                 STATUS_UNKNOWN_PARAMETER
//
// Every member, and every entry of an entry list, may also cut its reply:
// "replyLength" (0 to 4096) sends that many bytes of the reply it describes
// (padded with zeros if longer), e.g. {"value": 2, "replyLength": 18} for a
// management state whose word arrives only in part.
//
// An entry list ("flags49", "linkInfo", "handleEntries") answers a parameter
// it does not list with STATUS_UNKNOWN_PARAMETER. A request that is not a
// well-formed management request (header version, command prefix, data
// length, a parameter missing or unexpected) gets STATUS_BAD_REQUEST.
// Replies are as long as the engine link's capacity for the command, except
// the handle list, which carries only the listed handles.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/EngMgmtWire.h"
#include "engine/EngTransport.h"
#include "simengine/SimEngine.h"
#include "simengine/SimFirmwareClient.h"
#include "simengine/SimProfileFields.h"

namespace Sim {
namespace {

constexpr uint32_t STATUS_BAD_REQUEST = 0x01;
constexpr uint32_t STATUS_UNKNOWN_COMMAND = 0x02;
constexpr uint32_t STATUS_UNKNOWN_PARAMETER = 0x03;

constexpr uint32_t MANAGEMENT_MAX_MESSAGE_LENGTH = 4096;
static_assert(ENG_MGMT_VERSIONS_REPLY_SIZE <= MANAGEMENT_MAX_MESSAGE_LENGTH,
              "the longest reply fits in one message");

// Room of the 0x1A texts: each runs up to the field that follows it.
constexpr size_t VERSION_ROOM = ENG_MGMT_VERSIONS_SKU_LENGTH_OFFSET - ENG_MGMT_VERSIONS_VERSION_OFFSET;
constexpr size_t SKU_ROOM = ENG_MGMT_VERSIONS_BUILD_LENGTH_OFFSET - ENG_MGMT_VERSIONS_SKU_OFFSET;
constexpr size_t BUILD_ROOM = ENG_MGMT_VERSIONS_REPLY_SIZE - ENG_MGMT_VERSIONS_BUILD_OFFSET;
constexpr size_t ENTRY_DATA_ROOM = ENG_MGMT_HANDLE_ENTRY_REPLY_SIZE - ENG_MGMT_REPLY_DATA_OFFSET;

// The answer of one command: its status and the bytes it writes from offset
// 16 (the rest of the reply stays zero).
struct Answer {
    uint32_t status = ENG_MGMT_STATUS_SUCCESS;
    std::map<size_t, std::vector<uint8_t>> fields;  // reply offset -> bytes
    std::optional<uint32_t> replyLength;             // the reply cut (or padded) to this

    void Word(size_t offset, uint32_t value) {
        std::vector<uint8_t> bytes(4);
        EngWireWriteU32(bytes.data(), 0, value);
        fields[offset] = bytes;
    }
    void Half(size_t offset, uint16_t value) {
        std::vector<uint8_t> bytes(2);
        EngWireWriteU16(bytes.data(), 0, value);
        fields[offset] = bytes;
    }
    void Raw(size_t offset, const std::string& text) {
        fields[offset] = std::vector<uint8_t>(text.begin(), text.end());
    }
};

// A command's reply, keyed by its parameter for the commands that take one.
struct Command {
    bool takesParameter = false;
    size_t replySize = 0;
    std::optional<Answer> answer;                // commands without parameter
    std::map<uint32_t, Answer> byParameter;      // commands with one
};

class ManagementClient : public FirmwareClient {
public:
    explicit ManagementClient(std::map<uint16_t, Command> commands)
        : commands_(std::move(commands)) {}

    std::vector<uint8_t> HandleRequest(const std::vector<uint8_t>& request) override {
        if (request.size() < ENG_MGMT_HEADER_SIZE) return Reply({}, ENG_MGMT_REPLY_MIN_LENGTH,
                                                                STATUS_BAD_REQUEST);
        const EngMgmtHeader header = EngMgmtReadHeader(request.data());
        const bool wellFormed =
            header.versionMajor == ENG_MGMT_VERSION_MAJOR &&
            header.versionMinor == ENG_MGMT_VERSION_MINOR && header.reserved == 0 &&
            (header.command & ~ENG_MGMT_COMMAND_CODE_MASK) == ENG_MGMT_COMMAND_PREFIX &&
            (header.dataLength == 0 || header.dataLength == ENG_MGMT_PARAMETER_LENGTH) &&
            request.size() == ENG_MGMT_HEADER_SIZE + header.dataLength;
        if (!wellFormed) return Reply(header, ENG_MGMT_REPLY_MIN_LENGTH, STATUS_BAD_REQUEST);

        const uint16_t code = static_cast<uint16_t>(header.command & ENG_MGMT_COMMAND_CODE_MASK);
        auto it = commands_.find(code);
        if (it == commands_.end())
            return Reply(header, ENG_MGMT_REPLY_MIN_LENGTH, STATUS_UNKNOWN_COMMAND);
        const Command& command = it->second;
        const bool hasParameter = header.dataLength == ENG_MGMT_PARAMETER_LENGTH;
        if (hasParameter != command.takesParameter)
            return Reply(header, ENG_MGMT_REPLY_MIN_LENGTH, STATUS_BAD_REQUEST);

        const Answer* answer = nullptr;
        if (!command.takesParameter) {
            answer = &*command.answer;
        } else {
            const uint32_t parameter = EngWireReadU32(request.data(), ENG_MGMT_REQ_PARAMETER_OFFSET);
            auto found = command.byParameter.find(parameter);
            if (found == command.byParameter.end())
                return Reply(header, command.replySize, STATUS_UNKNOWN_PARAMETER);
            answer = &found->second;
        }
        std::vector<uint8_t> reply = Reply(header, command.replySize, answer->status);
        for (const auto& [offset, bytes] : answer->fields)
            std::copy(bytes.begin(), bytes.end(), reply.begin() + static_cast<ptrdiff_t>(offset));
        if (answer->replyLength) reply.resize(*answer->replyLength, 0);
        return reply;
    }

private:
    // A zeroed reply of `size` bytes: the request's header with the data
    // length of the reply, then the status.
    static std::vector<uint8_t> Reply(EngMgmtHeader header, size_t size, uint32_t status) {
        std::vector<uint8_t> reply(size, 0);
        header.dataLength = static_cast<uint32_t>(size - ENG_MGMT_HEADER_SIZE);
        EngMgmtWriteHeader(header, reply.data());
        EngWireWriteU32(reply.data(), ENG_MGMT_REPLY_STATUS_OFFSET, status);
        return reply;
    }

    std::map<uint16_t, Command> commands_;
};

// --- reading the section ---

// The members every answer may have: its status and the length its reply is
// cut to.
Answer AnswerOf(ProfileFields& f) {
    Answer a;
    a.status = static_cast<uint32_t>(f.Unsigned("status", 0xFFFFFFFF, 0));
    if (f.Member("replyLength"))
        a.replyLength =
            static_cast<uint32_t>(f.Required("replyLength", MANAGEMENT_MAX_MESSAGE_LENGTH));
    return a;
}

Answer WordAnswer(ProfileFields& f, size_t offset) {
    Answer a = AnswerOf(f);
    a.Word(offset, f.Unsigned("value", 0xFFFFFFFF, 0));
    return a;
}

Answer ByteAnswer(ProfileFields& f, size_t offset) {
    Answer a = AnswerOf(f);
    a.fields[offset] = {static_cast<uint8_t>(f.Unsigned("value", 0xFF, 0))};
    return a;
}

Answer DockAnswer(ProfileFields& f) {
    Answer a = AnswerOf(f);
    a.fields[ENG_MGMT_QLX_DOCK_BYTES_OFFSET] =
        f.Bytes("bytes", ENG_MGMT_QLX_DOCK_BYTE_COUNT, ENG_MGMT_QLX_DOCK_BYTE_COUNT);
    return a;
}

Answer VersionsAnswer(ProfileFields& f) {
    Answer a = AnswerOf(f);
    const std::string version = f.Text("version", VERSION_ROOM);
    const std::string build = f.Text("build", BUILD_ROOM);
    const std::string sku = f.Text("sku", SKU_ROOM);
    a.Raw(ENG_MGMT_VERSIONS_VERSION_OFFSET, version);
    a.Raw(ENG_MGMT_VERSIONS_BUILD_OFFSET, build);
    a.Raw(ENG_MGMT_VERSIONS_SKU_OFFSET, sku);
    a.Half(ENG_MGMT_VERSIONS_BUILD_LENGTH_OFFSET,
           static_cast<uint16_t>(f.Unsigned("buildLength", 0xFFFF, static_cast<uint32_t>(build.size()))));
    a.Half(ENG_MGMT_VERSIONS_SKU_LENGTH_OFFSET,
           static_cast<uint16_t>(f.Unsigned("skuLength", 0xFFFF, static_cast<uint32_t>(sku.size()))));
    return a;
}

Answer StringAnswer(ProfileFields& f, size_t lengthOffset, size_t textOffset) {
    Answer a = AnswerOf(f);
    const std::string text = f.Text("text", ENG_MGMT_STRING_FIELD_SIZE);
    a.Raw(textOffset, text);
    a.Half(lengthOffset,
           static_cast<uint16_t>(f.Unsigned("length", 0xFFFF, static_cast<uint32_t>(text.size()))));
    return a;
}

std::map<uint16_t, Command> ReadSection(const nlohmann::json& section) {
    ProfileFields s(section, "management");
    std::map<uint16_t, Command> commands;

    auto plain = [&](const char* key, uint16_t code, size_t replySize, auto read) {
        const nlohmann::json* member = s.Member(key);
        if (!member) return;
        ProfileFields f(*member, s.Path(key));
        Command c;
        c.replySize = replySize;
        c.answer = read(f);
        f.Done();
        commands[code] = c;
    };
    // Entry lists, keyed by one member of each entry.
    auto keyed = [&](const char* key, uint16_t code, size_t replySize, const char* parameterKey,
                     auto read) {
        const nlohmann::json* member = s.Member(key);
        if (!member) return;
        Command c;
        c.takesParameter = true;
        c.replySize = replySize;
        ForEachProfileEntry(*member, s.Path(key), [&](ProfileFields& f, size_t) {
            const uint32_t parameter = f.Required(parameterKey, 0xFFFFFFFF);
            if (c.byParameter.count(parameter)) RefuseField(f.Path(parameterKey), "listed twice");
            c.byParameter[parameter] = read(f);
        });
        commands[code] = c;
    };

    plain("state", ENG_MGMT_GET_STATE, ENG_MGMT_STATE_REPLY_SIZE,
          [](ProfileFields& f) { return WordAnswer(f, ENG_MGMT_STATE_OFFSET); });
    plain("screenRelay", ENG_MGMT_GET_SCREEN_RELAY, ENG_MGMT_SCREEN_RELAY_REPLY_SIZE,
          [](ProfileFields& f) { return WordAnswer(f, ENG_MGMT_SCREEN_RELAY_OFFSET); });
    plain("qlxDock", ENG_MGMT_GET_QLX_DOCK, ENG_MGMT_QLX_DOCK_REPLY_SIZE, DockAnswer);
    plain("word6B", ENG_MGMT_GET_WORD_6B, ENG_MGMT_WORD_6B_REPLY_SIZE,
          [](ProfileFields& f) { return WordAnswer(f, ENG_MGMT_WORD_6B_OFFSET); });
    plain("versions", ENG_MGMT_GET_VERSIONS, ENG_MGMT_VERSIONS_REPLY_SIZE, VersionsAnswer);
    plain("byte46", ENG_MGMT_GET_BYTE_46, ENG_MGMT_BYTE_46_REPLY_SIZE,
          [](ProfileFields& f) { return ByteAnswer(f, ENG_MGMT_BYTE_46_OFFSET); });
    plain("flagMask", ENG_MGMT_GET_FLAG_MASK, ENG_MGMT_FLAG_MASK_REPLY_SIZE,
          [](ProfileFields& f) { return ByteAnswer(f, ENG_MGMT_FLAG_MASK_OFFSET); });
    keyed("flags49", ENG_MGMT_GET_FLAGS_49, ENG_MGMT_FLAGS_49_REPLY_SIZE, "parameter",
          [](ProfileFields& f) {
              Answer a = AnswerOf(f);
              a.Word(ENG_MGMT_FLAGS_49_WORD_20_OFFSET, f.Unsigned("word20", 0xFFFFFFFF, 0));
              a.Word(ENG_MGMT_FLAGS_49_WORD_24_OFFSET, f.Unsigned("word24", 0xFFFFFFFF, 0));
              return a;
          });
    plain("string56", ENG_MGMT_GET_STRING_56, ENG_MGMT_STRING_56_REPLY_SIZE, [](ProfileFields& f) {
        return StringAnswer(f, ENG_MGMT_STRING_56_LENGTH_OFFSET, ENG_MGMT_STRING_56_TEXT_OFFSET);
    });
    plain("string36", ENG_MGMT_GET_STRING_36, ENG_MGMT_STRING_36_REPLY_SIZE, [](ProfileFields& f) {
        return StringAnswer(f, ENG_MGMT_STRING_36_LENGTH_OFFSET, ENG_MGMT_STRING_36_TEXT_OFFSET);
    });
    keyed("linkInfo", ENG_MGMT_GET_LINK_INFO, ENG_MGMT_LINK_INFO_REPLY_SIZE, "index",
          [](ProfileFields& f) {
              Answer a = AnswerOf(f);
              a.Word(ENG_MGMT_LINK_WORD_16_OFFSET, f.Unsigned("word16", 0xFFFFFFFF, 0));
              a.Word(ENG_MGMT_LINK_WORD_20_OFFSET, f.Unsigned("word20", 0xFFFFFFFF, 0));
              a.fields[ENG_MGMT_LINK_BYTE_24_OFFSET] = {
                  static_cast<uint8_t>(f.Unsigned("byte24", 0xFF, 0))};
              a.fields[ENG_MGMT_LINK_BYTE_29_OFFSET] = {
                  static_cast<uint8_t>(f.Unsigned("byte29", 0xFF, 0))};
              a.fields[ENG_MGMT_LINK_ADDRESS_OFFSET] = f.Bytes(
                  "hardwareAddress", ENG_MGMT_LINK_ADDRESS_SIZE, ENG_MGMT_LINK_ADDRESS_SIZE);
              return a;
          });
    if (const nlohmann::json* member = s.Member("handles")) {
        ProfileFields f(*member, s.Path("handles"));
        Answer a = AnswerOf(f);
        const std::vector<uint64_t> list = f.Integers("list", 0, SIZE_MAX, 0xFFFFFFFF);
        if (list.size() > ENG_MGMT_HANDLE_MAX_COUNT)
            RefuseField(f.Path("list"),
                   "at most " + std::to_string(ENG_MGMT_HANDLE_MAX_COUNT) + " handles");
        a.Word(ENG_MGMT_HANDLE_COUNT_OFFSET,
               f.Unsigned("count", 0xFFFFFFFF, static_cast<uint32_t>(list.size())));
        for (size_t i = 0; i < list.size(); ++i) a.Word(ENG_MGMT_HANDLES_OFFSET + 4 * i, static_cast<uint32_t>(list[i]));
        f.Done();
        Command c;
        c.replySize = EngMgmtHandleListReplyLength(static_cast<uint32_t>(list.size()));
        c.answer = a;
        commands[ENG_MGMT_LIST_HANDLES] = c;
    }
    keyed("handleEntries", ENG_MGMT_GET_HANDLE_ENTRY, ENG_MGMT_HANDLE_ENTRY_REPLY_SIZE, "handle",
          [](ProfileFields& f) {
              Answer a = AnswerOf(f);
              a.fields[ENG_MGMT_REPLY_DATA_OFFSET] = f.Bytes("data", 0, ENTRY_DATA_ROOM);
              return a;
          });
    plain("value08", ENG_MGMT_GET_VALUE_08, ENG_MGMT_VALUE_08_REPLY_SIZE,
          [](ProfileFields& f) { return WordAnswer(f, ENG_MGMT_VALUE_08_OFFSET); });
    if (const nlohmann::json* member = s.Member("relay10")) {
        // 0x10 takes back the value that 0x08 hands out; any other value is
        // unknown to it.
        ProfileFields f(*member, s.Path("relay10"));
        Answer a = AnswerOf(f);
        f.Done();
        auto value08 = commands.find(ENG_MGMT_GET_VALUE_08);
        if (value08 == commands.end()) RefuseField(s.Path("relay10"), "needs \"value08\"");
        Command c;
        c.takesParameter = true;
        c.replySize = ENG_MGMT_RELAY_10_REPLY_SIZE;
        c.byParameter[EngWireReadU32(
            value08->second.answer->fields.at(ENG_MGMT_VALUE_08_OFFSET).data(), 0)] = a;
        commands[ENG_MGMT_RELAY_VALUE_10] = c;
    }
    s.Done();
    return commands;
}

// A plausible platform: management ready, every command answered.
nlohmann::json DefaultSection() {
    return {
        {"state", {{"status", 0}, {"value", ENG_MGMT_STATE_READY}}},
        {"screenRelay", {{"status", 0}, {"value", 1}}},
        {"qlxDock", {{"status", 0}, {"bytes", {0x03, 0x01, 0x05}}}},
        {"word6B", {{"status", 0}, {"value", 0x00010002}}},
        {"versions",
         {{"status", 0}, {"version", "16.1.30"}, {"build", "2105"}, {"sku", "16392"}}},
        {"byte46", {{"status", 0}, {"value", 2}}},
        {"flagMask", {{"status", 0}, {"value", 0x07}}},
        {"flags49",
         {{{"parameter", 4}, {"status", 0}, {"word20", 1}, {"word24", 0}},
          {{"parameter", 0}, {"status", 0}, {"word20", 1}, {"word24", 1}}}},
        {"string56", {{"status", 0}, {"text", "sim-platform-01"}}},
        {"string36", {{"status", 0}, {"text", "Simulated Engine"}}},
        {"linkInfo",
         {{{"index", 0},
           {"status", 0},
           {"word16", 1},
           {"word20", 1000},
           {"byte24", 1},
           {"byte29", 0},
           {"hardwareAddress", {0x00, 0x1b, 0x21, 0x3a, 0x4c, 0x5e}}}}},
        {"handles", {{"status", 0}, {"list", {0x101, 0x102}}}},
        {"handleEntries",
         {{{"handle", 0x101}, {"status", 0}, {"data", {0x01, 0x00, 0x00, 0x00, 0x50, 0x00}}},
          {{"handle", 0x102}, {"status", 0}, {"data", {0x02, 0x00, 0x00, 0x00, 0xBB, 0x01}}}}},
        {"value08", {{"status", 0}, {"value", 0x1234}}},
        {"relay10", {{"status", 0}}},
    };
}

const bool registered = [] {
    RegisterFirmwareModule(FirmwareModule{
        "management",
        DefaultSection(),
        nlohmann::json{{"guid", GuidText(EngClientGuidTable[ENG_CLIENT_MANAGEMENT])},
                       {"protocolVersion", 1u},
                       {"maxMessageLength", MANAGEMENT_MAX_MESSAGE_LENGTH}},
        [](SimEngine& engine, const nlohmann::json& section) {
            AttachClient(engine, EngClientGuidTable[ENG_CLIENT_MANAGEMENT],
                         std::make_shared<ManagementClient>(ReadSection(section)));
        }});
    return true;
}();

}  // namespace
}  // namespace Sim
