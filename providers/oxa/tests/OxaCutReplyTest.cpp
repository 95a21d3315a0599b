// Catches a brand-identity document built from a reply that arrived only in
// part: a value made of the bytes that came and zeros for the rest, a field
// that never arrived read as zero and published as the firmware's answer, or
// a feature decided on such a value. Each reply of a refresh is cut to every
// length from nothing to its whole; the document must then be the one of the
// whole reply or exactly the one the firmware gives when it refuses that
// request, and which of the two depends only on whether every field the
// request reads arrived. Runs the built plug-in through our host over the
// simulated engine.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "providers/oxa/tests/OxaHostFixture.h"

namespace {

using namespace OxaTest;

// One reply of the refresh, as the default platform's profile describes it.
struct CutTarget {
    std::string name;
    std::string entry;           // JSON pointer of the profile entry that answers the request
    std::string lengthMember;    // the entry's member that cuts the reply
    size_t wholeLength;          // the reply's length when nothing is cut
    size_t requiredLength;       // the shortest reply that carries every field the request reads
    nlohmann::json refusal;      // members that make the firmware refuse the request instead
};

void PrintTo(const CutTarget& t, std::ostream* out) { *out << t.name; }

// The item's size reply carries its size word at 4 to 7 (byte 8 is not
// read); its read reply carries the item's bytes behind an 8-byte header.
void AddItem(std::vector<CutTarget>& targets, const std::string& key, size_t width) {
    const std::string entry = "/firmwareInfo/items/" + key;
    const nlohmann::json refusal = {{"sizeResult", 1}};
    targets.push_back({key + "SizeReply", entry, "sizeReplyLength", 9, 8, refusal});
    targets.push_back({key + "ReadReply", entry, "readReplyLength", 8 + width, 8 + width, refusal});
}

std::vector<CutTarget> CutTargets() {
    std::vector<CutTarget> targets;
    AddItem(targets, "requestedBrand", 4);
    AddItem(targets, "qualifiedBrand", 4);
    AddItem(targets, "qualifiedFeatures", 8);
    AddItem(targets, "qualifiedFeaturesPolicy", 8);
    AddItem(targets, "featureMapRevision", 8);
    AddItem(targets, "screenRelayConfig", 4);
    AddItem(targets, "qlxDockConfig", 20);
    // A rule reply carries its value at 9 to 12.
    for (const char* rule : {"supportA", "supportB", "auxiliary", "enabled"})
        targets.push_back({std::string(rule) + "RuleReply", std::string("/firmwareInfo/rules/") + rule,
                           "replyLength", 13, 13, {{"result", 1}}});
    // The management state word at 16 to 19; the dock's three bytes at 16 to 18.
    targets.push_back({"managementStateReply", "/management/state", "replyLength", 20, 20, {{"status", 1}}});
    targets.push_back({"qlxDockReply", "/management/qlxDock", "replyLength", 28, 19, {{"status", 1}}});
    // The Ledra Log status at 4, state at 8 and flags byte at 12.
    targets.push_back({"ledraStateReply", "/ledraLog/state", "replyLength", 16, 13, {{"status", 1}}});
    return targets;
}

class OxaCutReplyTest : public OxaHostTest, public ::testing::WithParamInterface<CutTarget> {
protected:
    // The document of one read over the default platform with `members`
    // merged into the target's entry.
    nlohmann::json ReadWith(const nlohmann::json& members) {
        nlohmann::json profile = Sim::DefaultProfile();
        profile[nlohmann::json::json_pointer(GetParam().entry)].merge_patch(members);
        sim().LoadProfile(profile, "cut-reply platform");
        return ReadDocument();
    }
};

TEST_P(OxaCutReplyTest, EveryCutGivesTheWholeAnswerOrTheRefusal) {
    const CutTarget& t = GetParam();
    const nlohmann::json whole = ReadWith(nlohmann::json::object());
    const nlohmann::json refused = ReadWith(t.refusal);
    ASSERT_NE(whole, refused) << "the refusal changes nothing the document shows";
    for (size_t length = 0; length <= t.wholeLength; ++length) {
        const nlohmann::json document = ReadWith({{t.lengthMember, length}});
        const nlohmann::json& expected = length >= t.requiredLength ? whole : refused;
        EXPECT_TRUE(document == expected)
            << t.name << " cut to " << length << " bytes, against the "
            << (&expected == &whole ? "whole answer: " : "refusal: ")
            << nlohmann::json::diff(expected, document).dump();
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, OxaCutReplyTest, ::testing::ValuesIn(CutTargets()),
                         CaseName<CutTarget>);

}  // namespace
