// What the framework's validator adds to valijson itself. Each workload is a
// shipped schema with a document the system really validates against it, run
// through ValidateJson and through valijson alone compiling the same schema on
// every call (a new parser, schema and validator each time). The reporter
// prints, after the usual table, the ratio of the two per workload; with
// --benchmark_repetitions it pairs the medians.
//
// The container check (JsonValidator::Validate on the module-properties
// document, what GetProperties runs) is measured on its own.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include <nlohmann/json.hpp>
#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validator.hpp>

#include "framework/FrameworkSchemas.h"
#include "framework/JsonValidator.h"
#include "framework/SharedValidator.h"
#include "host/RecordingFramework.h"
#include "providers/kavo/KavoProvider.h"
#include "providers/kavo/KavoSchemas.h"
#include "providers/oxa/OxaProvider.h"
#include "providers/oxa/OxaSchemas.h"
#include "simengine/SimEngine.h"

namespace {

using nlohmann::json;

constexpr char kValidateJson[] = "ValidateJson";
constexpr char kRawValijson[] = "RawValijson";

struct Workload {
    std::string name;
    json schema;
    json instance;
};

// The documents as the providers make them over the default simulated
// platform: the data documents as constructed and after a read, a command as
// the host sends it and the result the provider gives for it.
std::vector<Workload> MakeWorkloads() {
    Sim::Reset();
    Qel::RecordingFramework framework;
    std::vector<Workload> workloads;

    Qel::OxaProvider oxa(&framework, "{}");
    const json oxaSchema = json::parse(Qel::OxaDataSchema);
    workloads.push_back({"BrandIdentityDataDefault", oxaSchema, oxa.GetDataDocument()});
    oxa.UpdateData("");
    workloads.push_back({"BrandIdentityDataRead", oxaSchema, oxa.GetDataDocument()});

    Qel::KavoProvider kavo(&framework, "{}");
    const json kavoData = json::parse(Qel::KavoDataSchema);
    const json kavoCommand = json::parse(Qel::KavoCommandSchema);
    const json kavoResult = json::parse(Qel::KavoResultSchema);
    workloads.push_back({"PlatformIdDataDefault", kavoData, kavo.GetDataDocument()});
    kavo.UpdateData("");
    workloads.push_back({"PlatformIdDataRead", kavoData, kavo.GetDataDocument()});

    // 48 bytes to sign, as base64.
    const std::string signCommand =
        R"({"GetSignature":{"DataToSign":"c2lnbiB0aGlzOiB0aGUgbm9uY2Ugb2YgYSByZW1vdGUgdmVyaWZpZXIgMDEyMzQ1Njc="}})";
    const std::string chainCommand = R"({"GetCertChain":null})";
    workloads.push_back({"PlatformIdSignatureCommand", kavoCommand, json::parse(signCommand)});
    workloads.push_back(
        {"PlatformIdSignatureResult", kavoResult, json::parse(kavo.ExecuteCommand("", signCommand))});
    workloads.push_back({"PlatformIdCertChainCommand", kavoCommand, json::parse(chainCommand)});
    workloads.push_back(
        {"PlatformIdCertChainResult", kavoResult, json::parse(kavo.ExecuteCommand("", chainCommand))});

    Qel::IProvider* provider = Qel::CreateKavoProvider(&framework, "{}");
    provider->AddRef();
    workloads.push_back({"ModulePropertiesContainer", Qel::ContainerSchema, json::parse(provider->GetProperties())});
    provider->Release();
    return workloads;
}

void ValidateJsonOnce(benchmark::State& state, const Workload& workload) {
    for (auto _ : state) Qel::ValidateJson(workload.schema, workload.instance);
}

void RawValijsonOnce(benchmark::State& state, const Workload& workload) {
    for (auto _ : state) {
        valijson::Schema schema;
        valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
        parser.populateSchema(valijson::adapters::NlohmannJsonAdapter(workload.schema), schema);
        valijson::Validator validator(valijson::Validator::kStrongTypes);
        const bool valid =
            validator.validate(schema, valijson::adapters::NlohmannJsonAdapter(workload.instance), nullptr);
        if (!valid) state.SkipWithError("valijson refused the document");
    }
}

void ContainerCheck(benchmark::State& state, const json& document) {
    const Qel::JsonValidator validator;
    for (auto _ : state) validator.Validate(document);
}

// The console table, then per workload the CPU time of ValidateJson and of
// raw valijson and their ratio (the median of the repetitions if there are
// any).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) != 0 ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            const std::string name = run.run_name.str();
            const auto slash = name.find('/');
            if (slash == std::string::npos) continue;
            Entry& entry = entries_[name.substr(slash + 1)];
            double& slot = name.compare(0, slash, kValidateJson) == 0 ? entry.validateJson : entry.raw;
            // A median, once reported, stands for the repetitions.
            if (median || !entry.fromMedian) slot = run.GetAdjustedCPUTime();
            if (median) entry.fromMedian = true;
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-30s %16s %16s %8s\n", "workload", "ValidateJson us", "raw valijson us", "ratio");
        for (const auto& [name, entry] : entries_) {
            if (entry.validateJson <= 0 || entry.raw <= 0) continue;
            std::printf("%-30s %16.2f %16.2f %8.3f\n", name.c_str(), entry.validateJson, entry.raw,
                        entry.validateJson / entry.raw);
        }
        std::fflush(stdout);
    }

private:
    struct Entry {
        double validateJson = 0;
        double raw = 0;
        bool fromMedian = false;
    };
    std::map<std::string, Entry> entries_;
};

}  // namespace

int main(int argc, char** argv) {
    static const std::vector<Workload> workloads = MakeWorkloads();
    for (const Workload& workload : workloads) {
        benchmark::RegisterBenchmark((std::string(kValidateJson) + "/" + workload.name).c_str(), ValidateJsonOnce,
                                     workload)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string(kRawValijson) + "/" + workload.name).c_str(), RawValijsonOnce,
                                     workload)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("ContainerCheck/ModuleProperties", ContainerCheck, workloads.back().instance)
        ->Unit(benchmark::kMicrosecond);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
