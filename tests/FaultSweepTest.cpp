// Catches what one misbehaving device call does to a whole provider call: a
// crash, a leaked handle, event or request (the sanitizer build adds leaked
// memory and bad writes), a wait beyond the time-outs on the virtual clock,
// a request released while the driver may still write into it, and above all
// an answer that claims data the firmware never sent: a signature that does
// not verify, a chain that is not the firmware's, a feature state reported
// set that the firmware did not set, identifier bytes from nowhere, or a
// brand-identity document that is neither the firmware's nor the one a
// single refused request gives.
//
// For every fault the simulated engine can inject, and for each call of its
// step in turn, one data read of each provider and each platform-id command.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/EngTransport.h"
#include "host/TestHost.h"
#include "providers/kavo/KavoCodec.h"
#include "providers/kavo/tests/Attestation.h"
#include "simengine/SimEngine.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Sim::Action;
using Sim::CallKind;
using Sim::CancelBehaviour;
using Sim::Step;

Sim::SimEngine& sim() { return Sim::Engine(); }

// One kind of fault, hitting a single call of its step (the sweep sets which).
struct FaultKind {
    std::string name;
    Sim::Fault fault;
    // The call ends as it would have without the fault (only later or at
    // once), so every answer must be the clean one.
    bool benign = false;
};

Sim::Fault MakeFault(Step step, Action action, uint32_t length = 0, uint64_t delayMs = 0,
                     CancelBehaviour onCancel = CancelBehaviour::Honour) {
    Sim::Fault fault;
    fault.step = step;
    fault.action = action;
    fault.length = length;
    fault.delayMs = delayMs;
    fault.onCancel = onCancel;
    fault.cancelDelayMs = ENG_CANCEL_WAIT_MS / 2;
    return fault;
}

std::vector<FaultKind> FaultKinds() {
    std::vector<FaultKind> kinds = {
        {"ListSize fails", MakeFault(Step::ListSize, Action::Fail)},
        {"ListSize empty", MakeFault(Step::ListSize, Action::Empty)},
        {"List fails", MakeFault(Step::List, Action::Fail)},
        {"List empty", MakeFault(Step::List, Action::Empty)},
        {"DeviceProperty fails", MakeFault(Step::DeviceProperty, Action::Fail)},
        {"Open fails", MakeFault(Step::Open, Action::Fail)},
        {"CreateEvent fails", MakeFault(Step::CreateEvent, Action::Fail)},
        {"Ioctl answers 4 bytes", MakeFault(Step::Ioctl, Action::AnswerLength, 4)},
        {"Ioctl answers 9 bytes", MakeFault(Step::Ioctl, Action::AnswerLength, 9)},
        {"Write short", MakeFault(Step::Write, Action::Short, 100)},
        {"Read cut to 4", MakeFault(Step::Read, Action::Short, 4)},
        {"Read cut to 60", MakeFault(Step::Read, Action::Short, 60)},
        {"Read padded to 4000", MakeFault(Step::Read, Action::LongReply, 4000)},
    };
    // The behaviours every request step has.
    for (const auto& [step, stepName] : {std::pair{Step::Ioctl, "Ioctl"}, std::pair{Step::Write, "Write"},
                                         std::pair{Step::Read, "Read"}}) {
        const std::string s = stepName;
        const struct {
            std::string name;
            Sim::Fault fault;
            bool benign;
        } behaviours[] = {
            {s + " fails", MakeFault(step, Action::Fail), false},
            {s + " refused", MakeFault(step, Action::Refuse), false},
            {s + " immediate", MakeFault(step, Action::Immediate), true},
            {s + " late within the time-out", MakeFault(step, Action::Pend, 0, ENG_IO_TIMEOUT_MS - 1), true},
            {s + " late past the time-out, cancel honoured",
             MakeFault(step, Action::Pend, 0, ENG_IO_TIMEOUT_MS + 5000), false},
            {s + " never, cancel honoured", MakeFault(step, Action::Pend, 0, Sim::NEVER), false},
            {s + " never, completes after the cancel",
             MakeFault(step, Action::Pend, 0, Sim::NEVER, CancelBehaviour::CompleteAfterCancel), false},
            {s + " late past the time-out, cancel ignored",
             MakeFault(step, Action::Pend, 0, ENG_IO_TIMEOUT_MS + 2500, CancelBehaviour::Ignore), false},
            {s + " never, cancel ignored",
             MakeFault(step, Action::Pend, 0, Sim::NEVER, CancelBehaviour::Ignore), false},
        };
        for (const auto& b : behaviours) kinds.push_back({b.name, b.fault, b.benign});
    }
    return kinds;
}

// The calls of a clean run that a fault of `step` can hit.
size_t CallsOfStep(Step step) {
    switch (step) {
        case Step::ListSize: return sim().Calls(CallKind::ListSize).size();
        case Step::List: return sim().Calls(CallKind::List).size();
        case Step::DeviceProperty:
            return sim().Calls(CallKind::InterfaceProperty).size() + sim().Calls(CallKind::LocateDevNode).size() +
                   sim().Calls(CallKind::DevNodeProperty).size();
        case Step::Open: return sim().Calls(CallKind::Open).size();
        case Step::CreateEvent: return sim().Calls(CallKind::CreateEvent).size();
        case Step::Ioctl: return sim().Calls(CallKind::Ioctl).size();
        case Step::Write: return sim().Calls(CallKind::Write).size();
        case Step::Read: return sim().Calls(CallKind::Read).size();
    }
    return 0;
}

// One provider call of the sweep.
struct Operation {
    std::string name;
    std::function<std::string()> run;
    // Empty when the answer holds only what the firmware sent (or the
    // failure answer); otherwise what is wrong with it.
    std::function<std::string(const std::string& answer, const std::string& clean)> problem;
    // Whether two answers are the same for a benign fault.
    std::function<bool(const std::string& answer, const std::string& clean)> same;
};

bool Equal(const std::string& a, const std::string& b) { return a == b; }

std::string CommandFailure(const std::string& name) {
    return R"({"Configuration":{")" + name + R"(":{"error":"Internal error","success":false}}})";
}

bool Succeeded(const std::string& answer) {
    const nlohmann::json result = nlohmann::json::parse(answer);
    return result["Configuration"].front().value("success", false);
}

// Every member of a platform-id document is the firmware's value or its
// failure default, and the identifier's five members are together either
// the firmware's identifier or the all-zero record: never a mix of real
// bytes and zeros.
std::string KavoDataProblem(const std::string& answer, const std::string& cleanText) {
    const nlohmann::json doc = nlohmann::json::parse(answer)["Configuration"];
    const nlohmann::json clean = nlohmann::json::parse(cleanText)["Configuration"];
    for (const char* flag : {"FeatureSupported", "AttestationSupported", "FeatureState", "FeatureOSControlState"})
        if (doc[flag] != clean[flag] && doc[flag] != false) return std::string(flag) + " invented";
    if (doc["RefurbishCounter"] != clean["RefurbishCounter"] && doc["RefurbishCounter"] != 0)
        return "RefurbishCounter invented";
    const nlohmann::json zeroId = {{"KAVO", std::string(128, '0')},
                                   {"OEMPlatformID", std::string(64, '0')},
                                   {"VYRNPlatformID", std::string(64, '0')},
                                   {"HWGen", 0},
                                   {"OEMID", 0}};
    bool isClean = true, isZero = true;
    for (const auto& [member, zero] : zeroId.items()) {
        isClean = isClean && doc[member] == clean[member];
        isZero = isZero && doc[member] == zero;
    }
    if (!isClean && !isZero) return "an identifier that is neither the firmware's nor the all-zero record";
    const std::string id = doc["KAVO"];
    if (doc["OEMPlatformID"] != id.substr(0, 64) || doc["VYRNPlatformID"] != id.substr(64))
        return "identifier halves disagree with KAVO";
    const Bytes bytes = Qel::HexDecode(id);
    if (bytes.size() != 64 || doc["HWGen"] != bytes[60] + 256u * bytes[61] || doc["OEMID"] != bytes[62] + 256u * bytes[63])
        return "HWGen or OEMID disagree with KAVO";
    return "";
}

// The brand-identity platform with one request refused by the firmware, one
// profile patch for each request a data read makes. A fault of one call makes
// at most one request fail, so the document it gives must be the clean one or
// one of these: a mix of real values and zeros is no document the firmware
// can give.
std::vector<nlohmann::json> OxaRefusals() {
    std::vector<nlohmann::json> refusals;
    for (const char* item : {"requestedBrand", "qualifiedBrand", "qualifiedFeatures", "qualifiedFeaturesPolicy",
                             "featureMapRevision", "screenRelayConfig", "qlxDockConfig"})
        refusals.push_back({{"firmwareInfo", {{"items", {{item, {{"sizeResult", 1}}}}}}}});
    for (const char* rule : {"supportA", "supportB", "auxiliary", "enabled"})
        refusals.push_back({{"firmwareInfo", {{"rules", {{rule, {{"result", 1}}}}}}}});
    for (int command : {0x00, 0x01})
        refusals.push_back({{"platformId", {{"failures", {{{"command", command}, {"count", 0}}}}}}});
    refusals.push_back({{"ledraLog", {{"state", {{"status", 1}}}}}});
    for (const char* command : {"state", "qlxDock"})
        refusals.push_back({{"management", {{command, {{"status", 1}}}}}});
    return refusals;
}

// The two plug-ins, loaded for the rest of the process. A request whose
// cancel the driver ignores is kept alive for good by the engine link inside
// the plug-in; unloading the plug-in would leave those blocks unreachable,
// and the sanitizer's leak check at exit could no longer tell them from real
// leaks.
struct LoadedPlugins {
    Qel::Host::TestHost oxaHost{OXA_PLUGIN_PATH};
    Qel::Host::TestHost kavoHost{KAVO_PLUGIN_PATH};
    Qel::Host::ProviderRef oxa = oxaHost.Create();
    Qel::Host::ProviderRef kavo = kavoHost.Create();
};

LoadedPlugins& Plugins() {
    static LoadedPlugins* plugins = new LoadedPlugins;
    return *plugins;
}

class FaultSweepTest : public ::testing::Test {
protected:
    void SetUp() override { Sim::Reset(); }
    void TearDown() override { Sim::Reset(); }

    // The firmware's certificate chain, from a clean GetCertChain.
    std::vector<Bytes> Chain() {
        Sim::Reset();
        const nlohmann::json out =
            nlohmann::json::parse(kavo_.ExecuteCommand("", R"({"GetCertChain":null})"))["Configuration"]["GetCertChain"];
        std::vector<Bytes> chain;
        for (const auto& text : out["CertChain"]) chain.push_back(Qel::Base64Decode(text.get<std::string>()));
        return chain;
    }

    // The brand-identity documents of a data read with one request refused,
    // each in turn.
    std::vector<nlohmann::json> OxaRefusedDocuments() {
        std::vector<nlohmann::json> documents;
        for (const nlohmann::json& refusal : OxaRefusals()) {
            Sim::Reset();
            nlohmann::json profile = Sim::DefaultProfile();
            profile.merge_patch(refusal);
            sim().LoadProfile(profile, "refusing platform");
            documents.push_back(nlohmann::json::parse(oxa_.GetData("")));
        }
        return documents;
    }

    std::vector<Operation> Operations(const std::vector<Bytes>& chain, const std::vector<nlohmann::json>& oxaRefused) {
        const Bytes data = {0x51, 0x45, 0x4C, 0x00, 0xFF, 0x10, 0x20};
        const std::string dataText = Qel::Base64Encode(data.data(), static_cast<uint32_t>(data.size()));
        const std::string sign = nlohmann::json{{"GetSignature", {{"DataToSign", dataText}}}}.dump();
        return {
            // One failed request gives exactly the document of that request
            // refused, never one with some of the firmware's values replaced
            // by zeros.
            {"OXA data read", [this] { return oxa_.GetData(""); },
             [oxaRefused](const std::string& answer, const std::string& clean) -> std::string {
                 const nlohmann::json document = nlohmann::json::parse(answer);
                 if (document == nlohmann::json::parse(clean)) return "";
                 for (const nlohmann::json& refused : oxaRefused)
                     if (document == refused) return "";
                 return "neither the firmware's document nor one of a refused request: " +
                        nlohmann::json::diff(nlohmann::json::parse(clean), document).dump();
             },
             Equal},
            {"KAVO data read", [this] { return kavo_.GetData(""); }, KavoDataProblem, Equal},
            {"GetSignature", [this, sign] { return kavo_.ExecuteCommand("", sign); },
             [chain, data, dataText](const std::string& answer, const std::string&) -> std::string {
                 if (answer == CommandFailure("GetSignature")) return "";
                 const nlohmann::json out = nlohmann::json::parse(answer)["Configuration"]["GetSignature"];
                 if (out.value("success", false) != true || out.value("DataToSign", "") != dataText)
                     return "neither a success nor the failure answer";
                 const Bytes signature = Qel::Base64Decode(out.value("Signature", ""));
                 return KavoTest::SignatureVerifies(chain[3], data, signature) ? "" : "a signature the firmware did not make";
             },
             [](const std::string& a, const std::string& b) { return Succeeded(a) == Succeeded(b); }},
            {"GetCertChain", [this] { return kavo_.ExecuteCommand("", R"({"GetCertChain":null})"); },
             [](const std::string& answer, const std::string& clean) -> std::string {
                 if (answer == CommandFailure("GetCertChain") || answer == clean) return "";
                 return "a chain that is not the firmware's";
             },
             Equal},
            {"SetFeatureState", [this] { return kavo_.ExecuteCommand("", R"({"SetFeatureState":{"State":false}})"); },
             [this](const std::string& answer, const std::string& clean) -> std::string {
                 if (answer == CommandFailure("SetFeatureState")) return "";
                 if (answer != clean) return "neither a success nor the failure answer";
                 sim().ClearFaults();
                 return kavo_.GetData("Configuration.FeatureState") == "false"
                            ? ""
                            : "success, but the firmware's feature state is still on";
             },
             Equal},
        };
    }

    Qel::IProvider& oxa_ = *Plugins().oxa.get();
    Qel::IProvider& kavo_ = *Plugins().kavo.get();
};

TEST_F(FaultSweepTest, NoFaultOfOneCallCrashesLeaksHangsOrInventsAnAnswer) {
    // One fault of one call costs at most one wait to its time-out, the
    // bounded wait for the cancelled request, and one retry pause.
    constexpr uint64_t kLongestDelayMs = ENG_IO_TIMEOUT_MS + ENG_CANCEL_WAIT_MS + ENG_RETRY_DELAY_MS;
    const std::vector<Bytes> chain = Chain();
    const std::vector<nlohmann::json> oxaRefused = OxaRefusedDocuments();
    ASSERT_EQ(chain.size(), 4u);
    ASSERT_EQ(KavoTest::ChainProblem(chain), "");

    const std::vector<FaultKind> kinds = FaultKinds();
    std::vector<bool> hitSomething(kinds.size(), false);  // changed an answer or the time taken
    size_t runs = 0;
    for (const Operation& op : Operations(chain, oxaRefused)) {
        Sim::Reset();
        const std::string clean = op.run();
        ASSERT_EQ(op.problem(clean, clean), "") << op.name << ": " << clean;
        ASSERT_EQ(sim().NowMs(), 0u) << op.name;
        std::vector<size_t> callsOfStep;
        for (const FaultKind& kind : kinds) callsOfStep.push_back(CallsOfStep(kind.fault.step));

        for (size_t k = 0; k < kinds.size(); ++k) {
            const FaultKind& kind = kinds[k];
            for (uint32_t n = 0; n < callsOfStep[k]; ++n, ++runs) {
                const std::string where = op.name + ", " + kind.name + ", call " + std::to_string(n);
                Sim::Reset();
                Sim::Fault fault = kind.fault;
                fault.skip = n;
                fault.count = 1;
                sim().InjectFault(fault);

                const std::string answer = op.run();
                const uint64_t elapsedMs = sim().NowMs();

                EXPECT_LE(elapsedMs, kLongestDelayMs) << where;
                EXPECT_EQ(sim().OpenDeviceCount(), 0u) << where;
                EXPECT_EQ(sim().CompletionsAfterEventClosed(), 0u) << where << ": released under the driver";
                EXPECT_EQ(sim().BadCloseCount(), 0u) << where;
                // Only a request whose cancel the driver ignores may stay
                // behind, with its event, kept for good by the engine link.
                const size_t leftOver = kind.fault.onCancel == CancelBehaviour::Ignore ? 1 : 0;
                EXPECT_LE(sim().OpenEventCount(), leftOver) << where;
                EXPECT_LE(sim().PendingRequestCount(), sim().OpenEventCount()) << where;

                if (kind.benign) {
                    EXPECT_TRUE(op.same(answer, clean)) << where << ": " << answer;
                }
                if (answer != clean || elapsedMs > 0) hitSomething[k] = true;
                const std::string problem = op.problem(answer, clean);
                EXPECT_EQ(problem, "") << where << ": " << answer;
            }
        }
    }
    EXPECT_GT(runs, 1000u);
    // A fault that never shows is not being injected where the sweep thinks
    // (the device-property step is not on these calls' road).
    for (size_t k = 0; k < kinds.size(); ++k)
        if (!kinds[k].benign && kinds[k].fault.step != Step::DeviceProperty) {
            EXPECT_TRUE(hitSomething[k]) << kinds[k].name << ": the fault changed nothing";
        }
}

}  // namespace
