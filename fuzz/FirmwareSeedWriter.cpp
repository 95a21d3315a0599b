// Writes one seed of the firmware_replies target per firmware operation into
// the folder named on the command line: the operation's index and the
// replies that the default simulated platform gives it, in request order.
//   fuzz_firmware_seed_writer fuzz/corpus/firmware_replies
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/EngTransport.h"
#include "fuzz/FirmwareOperations.h"
#include "fuzz/FirmwareReplyFuzz.h"
#include "simengine/SimEngine.h"

// Each operation starts from a reset platform, so its seed does not depend on the operations
// before it. The first file that cannot be written ends the run with 1 and leaves the earlier
// seeds in place; a Finding is not caught here.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    for (size_t i = 0; i < Qel::Fuzz::FirmwareOperationCount(); ++i) {
        Sim::Reset();
        // Filled before AnswerAllClients installs the recording handler, so that the lookups find
        // the default platform's own clients, which then produce the real replies.
        std::map<uint32_t, std::shared_ptr<Sim::FirmwareClient>> platform;
        for (uint32_t index = 0; index < ENG_CLIENT_TABLE_SIZE; ++index)
            platform[index] = Sim::Engine().FindClient(EngClientGuidTable[index]);
        std::vector<Qel::Fuzz::FirmwareExchange> log;
        Qel::Fuzz::AnswerAllClients(
            [&platform](uint32_t index, const std::vector<uint8_t>& request) {
                return platform.at(index)->HandleRequest(request);
            },
            log);
        Qel::Fuzz::RunFirmwareOperation(i, &log);
        std::vector<std::vector<uint8_t>> replies;
        for (const auto& exchange : log) replies.push_back(exchange.reply);
        // The index becomes byte 0 of the seed, so it must stay below 256 to select the same
        // operation on replay.
        const std::vector<uint8_t> seed = Qel::Fuzz::EncodeFirmwareReplies(static_cast<uint8_t>(i), replies);
        char prefix[24];
        // Operation 3 gets the prefix 03-, which makes the files sort by index up to 99.
        std::snprintf(prefix, sizeof prefix, "%02zu-", i);
        const std::string path = std::string(argv[1]) + "/" + prefix + Qel::Fuzz::FirmwareOperationName(i);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
        // A failed open also leaves the stream in a failed state, so a missing folder is reported
        // here too.
        if (!out) {
            std::fprintf(stderr, "%s: cannot be written\n", path.c_str());
            return 1;
        }
    }
    Sim::Reset();
    return 0;
}
