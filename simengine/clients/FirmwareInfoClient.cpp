// The simulated firmware's firmware-information clients: table entry 5, which
// answers the capability rules (alias 22) and the data items (alias 23 while
// it reports protocol version 1), and entry 6, which answers the data items
// when entry 5 reports another version. Which of the two the items reach is
// the "clients" list's matter: the protocol version entry 5 reports there.
// Both answer from one profile section, so that it describes the platform's
// brand and feature facts once:
//
//   "firmwareInfo": {
//     "items": {                                 the data items the firmware knows
//       "requestedBrand":          {"value": 3},            4 bytes, 0x10020600
//       "qualifiedBrand":          {"value": 3},            4 bytes, 0x10025100
//       "qualifiedFeatures":       {"value": ...},          8 bytes, 0x10025200
//       "qualifiedFeaturesPolicy": {"value": ...},          8 bytes, 0x10025600
//       "featureMapRevision":      {"value": ...},          8 bytes, 0x10025700
//       "screenRelayConfig":       {"bytes": [16, 0, 0, 0]},        0x10080300
//       "qlxDockConfig":           {"bytes": [0, 0, 0, 0, 0, 0, 0, 1]}  0x10068800
//     },
//     "rules": {                                 the capability rules it knows
//       "supportA": {"value": ...},  "supportB": {"value": ...},     rules 0, 28
//       "auxiliary": {"value": ...}, "enabled": {"value": ...}        rules 33, 32
//     }
//   }
//
// An item is "value" (little-endian, in the item's width: 4 bytes for the
// brands and the screen relay, 8 for the words and 20 for the dock) or
// "bytes" (any content). Each entry may also describe how the firmware
// misbehaves on it:
//   items:  "size"            the size the size reply reports (default: the
//                             content's length)
//           "sizeResult"      the size reply's result byte (non-zero: refused)
//           "sizeReplyLength" the size reply cut to this many bytes
//           "readReplyLength" the read reply cut to this many bytes
//   rules:  "result"          the reply's result byte
//           "valueLength"     the length byte at 8 (default 4)
//           "replyLength"     the reply's length (default 13)
// An item or rule that the section does not list is unknown to the firmware
// and refused with RESULT_UNKNOWN_ID. The read request is answered with the
// bytes it asks for (from its offset, no more than the item has), behind an
// 8-byte header.

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/EngFwWire.h"
#include "engine/EngWireBytes.h"
#include "engine/EngTransport.h"
#include "simengine/SimEngine.h"
#include "simengine/SimFirmwareClient.h"
#include "simengine/SimProfileFields.h"

namespace Sim {
namespace {

constexpr char kSection[] = "firmwareInfo";

// Result bytes of refused requests.
constexpr uint8_t RESULT_BAD_REQUEST = 0x01;
constexpr uint8_t RESULT_UNKNOWN_COMMAND = 0x02;
constexpr uint8_t RESULT_UNKNOWN_ID = 0x05;

constexpr uint32_t FIRMWARE_INFO_MAX_MESSAGE_LENGTH = 4096;
constexpr size_t ITEM_CONTENT_MAX = FIRMWARE_INFO_MAX_MESSAGE_LENGTH - ENG_FW_READ_ITEM_DATA_OFFSET;
// The read reply: header, then the u32 number of item bytes that follow.
constexpr size_t READ_REPLY_LENGTH_OFFSET = 4;

struct Item {
    std::vector<uint8_t> content;
    uint32_t reportedSize = 0;
    uint8_t sizeResult = ENG_FW_RESULT_SUCCESS;
    std::optional<uint32_t> sizeReplyLength;
    std::optional<uint32_t> readReplyLength;
};

struct Rule {
    uint32_t value = 0;
    uint8_t result = ENG_FW_RESULT_SUCCESS;
    uint8_t valueLength = ENG_FW_RULE_VALUE_LENGTH;
    uint32_t replyLength = ENG_FW_RULE_REPLY_SIZE;
};

// What the profile section describes: the items and rules by id.
struct Facts {
    std::map<uint32_t, Item> items;
    std::map<uint32_t, Rule> rules;
};

// The items and rules by their profile names, with the width of an item's
// "value".
struct ItemName {
    const char* name;
    uint32_t id;
    size_t width;
};
constexpr ItemName kItems[] = {
    {"requestedBrand", ENG_ITEM_REQUESTED_BRAND, ENG_ITEM_BRAND_WIDTH},
    {"qualifiedBrand", ENG_ITEM_QUALIFIED_BRAND, ENG_ITEM_BRAND_WIDTH},
    {"qualifiedFeatures", ENG_ITEM_QUALIFIED_FEATURES, ENG_ITEM_WORD64_WIDTH},
    {"qualifiedFeaturesPolicy", ENG_ITEM_QUALIFIED_FEATURES_POLICY, ENG_ITEM_WORD64_WIDTH},
    {"featureMapRevision", ENG_ITEM_FEATURE_MAP_REVISION, ENG_ITEM_WORD64_WIDTH},
    {"screenRelayConfig", ENG_ITEM_SCREEN_RELAY_CONFIG, ENG_ITEM_SCREEN_RELAY_WIDTH},
    {"qlxDockConfig", ENG_ITEM_QLX_DOCK_CONFIG, ENG_ITEM_QLX_DOCK_WIDTH},
};
constexpr std::pair<const char*, uint32_t> kRules[] = {
    {"supportA", ENG_RULE_SUPPORT_A},
    {"supportB", ENG_RULE_SUPPORT_B},
    {"auxiliary", ENG_RULE_AUXILIARY},
    {"enabled", ENG_RULE_ENABLED},
};

std::vector<uint8_t> Header(uint8_t group, uint8_t command, uint8_t result) {
    std::vector<uint8_t> message(ENG_FW_HEADER_SIZE);
    EngFwHeader header = EngFwRequestHeader(group, command);
    header.result = result;
    EngFwWriteHeader(header, message.data());
    return message;
}

void CutTo(std::vector<uint8_t>& reply, std::optional<uint32_t> length) {
    if (length) reply.resize(*length, 0);
}

class FirmwareInfoClient : public FirmwareClient {
public:
    FirmwareInfoClient(std::shared_ptr<const Facts> facts, bool answersRules)
        : facts_(std::move(facts)), answersRules_(answersRules) {}

    std::vector<uint8_t> HandleRequest(const std::vector<uint8_t>& request) override {
        if (request.size() < ENG_FW_HEADER_SIZE) return Header(0, 0, RESULT_BAD_REQUEST);
        const EngFwHeader header = EngFwReadHeader(request.data());
        if (header.flag || header.reserved || header.result)
            return Header(header.group, header.command, RESULT_BAD_REQUEST);
        if (answersRules_ && header.group == ENG_FW_GROUP_RULES &&
            header.command == ENG_FW_CMD_GET_RULE)
            return GetRule(request);
        if (header.group == ENG_FW_GROUP_ITEMS && header.command == ENG_FW_CMD_GET_ITEM_SIZE)
            return GetItemSize(request);
        if (header.group == ENG_FW_GROUP_ITEMS && header.command == ENG_FW_CMD_READ_ITEM)
            return ReadItem(request);
        return Header(header.group, header.command, RESULT_UNKNOWN_COMMAND);
    }

private:
    std::vector<uint8_t> GetRule(const std::vector<uint8_t>& request) const {
        if (request.size() != ENG_FW_GET_RULE_REQUEST_SIZE)
            return Header(ENG_FW_GROUP_RULES, ENG_FW_CMD_GET_RULE, RESULT_BAD_REQUEST);
        const uint32_t id = EngWireReadU32(request.data(), ENG_FW_RULE_ID_OFFSET);
        auto found = facts_->rules.find(id);
        if (found == facts_->rules.end())
            return Header(ENG_FW_GROUP_RULES, ENG_FW_CMD_GET_RULE, RESULT_UNKNOWN_ID);
        const Rule& rule = found->second;
        std::vector<uint8_t> reply = Header(ENG_FW_GROUP_RULES, ENG_FW_CMD_GET_RULE, rule.result);
        reply.resize(ENG_FW_RULE_REPLY_SIZE, 0);
        EngWireWriteU32(reply.data(), ENG_FW_RULE_ID_OFFSET, id);
        reply[ENG_FW_RULE_VALUE_LENGTH_OFFSET] = rule.valueLength;
        EngWireWriteU32(reply.data(), ENG_FW_RULE_VALUE_OFFSET, rule.value);
        reply.resize(rule.replyLength, 0);
        return reply;
    }

    std::vector<uint8_t> GetItemSize(const std::vector<uint8_t>& request) const {
        if (request.size() != ENG_FW_GET_ITEM_SIZE_REQUEST_SIZE)
            return Header(ENG_FW_GROUP_ITEMS, ENG_FW_CMD_GET_ITEM_SIZE, RESULT_BAD_REQUEST);
        const Item* item = Find(request);
        if (!item) return Header(ENG_FW_GROUP_ITEMS, ENG_FW_CMD_GET_ITEM_SIZE, RESULT_UNKNOWN_ID);
        std::vector<uint8_t> reply =
            Header(ENG_FW_GROUP_ITEMS, ENG_FW_CMD_GET_ITEM_SIZE, item->sizeResult);
        reply.resize(ENG_FW_ITEM_SIZE_REPLY_SIZE, 0);
        EngWireWriteU32(reply.data(), ENG_FW_ITEM_SIZE_OFFSET, item->reportedSize);
        CutTo(reply, item->sizeReplyLength);
        return reply;
    }

    std::vector<uint8_t> ReadItem(const std::vector<uint8_t>& request) const {
        if (request.size() != ENG_FW_READ_ITEM_REQUEST_SIZE)
            return Header(ENG_FW_GROUP_ITEMS, ENG_FW_CMD_READ_ITEM, RESULT_BAD_REQUEST);
        const Item* item = Find(request);
        if (!item) return Header(ENG_FW_GROUP_ITEMS, ENG_FW_CMD_READ_ITEM, RESULT_UNKNOWN_ID);
        const uint32_t offset = EngWireReadU32(request.data(), ENG_FW_READ_ITEM_OFFSET_OFFSET);
        const uint32_t asked = EngWireReadU32(request.data(), ENG_FW_READ_ITEM_LENGTH_OFFSET);
        const size_t start = std::min<size_t>(offset, item->content.size());
        const size_t count = std::min<size_t>(asked, item->content.size() - start);
        std::vector<uint8_t> reply =
            Header(ENG_FW_GROUP_ITEMS, ENG_FW_CMD_READ_ITEM, ENG_FW_RESULT_SUCCESS);
        reply.resize(ENG_FW_READ_ITEM_DATA_OFFSET, 0);
        EngWireWriteU32(reply.data(), READ_REPLY_LENGTH_OFFSET, static_cast<uint32_t>(count));
        const auto first = item->content.begin() + static_cast<ptrdiff_t>(start);
        reply.insert(reply.end(), first, first + static_cast<ptrdiff_t>(count));
        CutTo(reply, item->readReplyLength);
        return reply;
    }

    const Item* Find(const std::vector<uint8_t>& request) const {
        auto found = facts_->items.find(EngWireReadU32(request.data(), ENG_FW_ITEM_ID_OFFSET));
        return found == facts_->items.end() ? nullptr : &found->second;
    }

    std::shared_ptr<const Facts> facts_;
    bool answersRules_;
};

// --- reading the section ---

Item ReadItemEntry(ProfileFields& f, size_t width) {
    Item item;
    const nlohmann::json* value = f.Member("value");
    const nlohmann::json* bytes = f.Member("bytes");
    if (value && bytes) RefuseField(f.Path("value"), "give \"value\" or \"bytes\", not both");
    if (bytes) {
        item.content = ProfileBytes(*bytes, f.Path("bytes"), 0, ITEM_CONTENT_MAX);
    } else {
        const uint64_t max = width >= 8 ? UINT64_MAX : (uint64_t{1} << (8 * width)) - 1;
        item.content.assign(width, 0);
        EngWireWriteLe(item.content.data(), 0, width,
                       value ? ProfileUnsigned(*value, f.Path("value"), max) : 0);
    }
    item.reportedSize = static_cast<uint32_t>(
        f.Unsigned("size", UINT32_MAX, static_cast<uint32_t>(item.content.size())));
    item.sizeResult = static_cast<uint8_t>(f.Unsigned("sizeResult", 0xFF, ENG_FW_RESULT_SUCCESS));
    if (f.Member("sizeReplyLength"))
        item.sizeReplyLength =
            static_cast<uint32_t>(f.Required("sizeReplyLength", ENG_FW_ITEM_SIZE_REPLY_SIZE));
    if (f.Member("readReplyLength"))
        item.readReplyLength =
            static_cast<uint32_t>(f.Required("readReplyLength", FIRMWARE_INFO_MAX_MESSAGE_LENGTH));
    return item;
}

Rule ReadRuleEntry(ProfileFields& f) {
    Rule rule;
    rule.value = static_cast<uint32_t>(f.Unsigned("value", UINT32_MAX, 0));
    rule.result = static_cast<uint8_t>(f.Unsigned("result", 0xFF, ENG_FW_RESULT_SUCCESS));
    rule.valueLength =
        static_cast<uint8_t>(f.Unsigned("valueLength", 0xFF, ENG_FW_RULE_VALUE_LENGTH));
    rule.replyLength = static_cast<uint32_t>(
        f.Unsigned("replyLength", FIRMWARE_INFO_MAX_MESSAGE_LENGTH, ENG_FW_RULE_REPLY_SIZE));
    return rule;
}

Facts ReadSection(const nlohmann::json& section) {
    Facts facts;
    ProfileFields s(section, kSection);
    if (const nlohmann::json* items = s.Member("items")) {
        ProfileFields list(*items, s.Path("items"));
        for (const ItemName& name : kItems) {
            const nlohmann::json* entry = list.Member(name.name);
            if (!entry) continue;
            ProfileFields f(*entry, list.Path(name.name));
            facts.items[name.id] = ReadItemEntry(f, name.width);
            f.Done();
        }
        list.Done();
    }
    if (const nlohmann::json* rules = s.Member("rules")) {
        ProfileFields list(*rules, s.Path("rules"));
        for (const auto& [name, id] : kRules) {
            const nlohmann::json* entry = list.Member(name);
            if (!entry) continue;
            ProfileFields f(*entry, list.Path(name));
            facts.rules[id] = ReadRuleEntry(f);
            f.Done();
        }
        list.Done();
    }
    s.Done();
    return facts;
}

// A fully featured platform: a Summit brand requested and qualified, every
// one of the thirteen features qualified (bit 63 among them), some of them
// mandatory, every masked feature supported by the rules, both feature
// configurations enabled, revision 16.1.30.2105.
nlohmann::json DefaultSection() {
    constexpr uint64_t kQualifiedFeatures = 0x8000000F1804003Eull;
    constexpr uint64_t kQualifiedPolicy = 0x8000000110000006ull;
    constexpr uint32_t kSupported = 0x1804003E;
    constexpr uint64_t kRevision = (uint64_t{2105} << 48) | (uint64_t{30} << 32) |
                                   (uint64_t{1} << 16) | uint64_t{16};
    nlohmann::json dock = nlohmann::json::array();
    for (size_t i = 0; i < ENG_ITEM_QLX_DOCK_WIDTH; ++i)
        dock.push_back(i == ENG_ITEM_QLX_DOCK_ENABLED_BYTE ? ENG_ITEM_QLX_DOCK_ENABLED_BIT : 0);
    return {
        {"items",
         {{"requestedBrand", {{"value", 0x80000003u}}},
          {"qualifiedBrand", {{"value", 0x00000003u}}},
          {"qualifiedFeatures", {{"value", kQualifiedFeatures}}},
          {"qualifiedFeaturesPolicy", {{"value", kQualifiedPolicy}}},
          {"featureMapRevision", {{"value", kRevision}}},
          {"screenRelayConfig", {{"bytes", {ENG_ITEM_SCREEN_RELAY_ENABLED_BIT, 0, 0, 0}}}},
          {"qlxDockConfig", {{"bytes", dock}}}}},
        {"rules",
         {{"supportA", {{"value", kSupported}}},
          {"supportB", {{"value", kSupported}}},
          {"auxiliary", {{"value", 0x00000002u}}},
          {"enabled", {{"value", 0x00000006u}}}}},
    };
}

nlohmann::json DefaultClients() {
    nlohmann::json clients = nlohmann::json::array();
    for (uint32_t entry : {ENG_CLIENT_FIRMWARE_INFO, ENG_CLIENT_FIRMWARE_INFO_ALT})
        clients.push_back({{"guid", GuidText(EngClientGuidTable[entry])},
                           {"protocolVersion", 1u},
                           {"maxMessageLength", FIRMWARE_INFO_MAX_MESSAGE_LENGTH}});
    return clients;
}

const bool registered = [] {
    RegisterFirmwareModule(FirmwareModule{
        kSection, DefaultSection(), DefaultClients(),
        [](SimEngine& engine, const nlohmann::json& section) {
            auto facts = std::make_shared<const Facts>(ReadSection(section));
            AttachClient(engine, EngClientGuidTable[ENG_CLIENT_FIRMWARE_INFO],
                         std::make_shared<FirmwareInfoClient>(facts, true));
            AttachClient(engine, EngClientGuidTable[ENG_CLIENT_FIRMWARE_INFO_ALT],
                         std::make_shared<FirmwareInfoClient>(facts, false));
        }});
    return true;
}();

}  // namespace
}  // namespace Sim
