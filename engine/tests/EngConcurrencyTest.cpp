// Catches races in firmware questions asked from several host threads at
// once: shared state of the engine link (the driver-version words, the
// abandoned-request list) or of the simulated engine touched without
// synchronisation, and replies that reach another thread's question.

#include "engine/tests/EngTestSupport.h"

#include <thread>

namespace {

TEST_F(EngTransportTest, ConcurrentQuestionsEachGetTheirOwnReply) {
    AddClient(19, 1, 64);  // echoes
    constexpr int kThreads = 4;
    constexpr int kQuestions = 25;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            for (int q = 0; q < kQuestions; ++q) {
                uint8_t request[3] = {static_cast<uint8_t>(t), static_cast<uint8_t>(q), 0x5A};
                uint8_t reply[8] = {};
                uint64_t length = sizeof reply;
                EngResult r = EngSendToClient(19, request, sizeof request, reply, &length, 3);
                if (r != ENG_OK || length != 3 || std::memcmp(reply, request, 3) != 0) ++failures[t];
                char version[32];
                if (EngGetDriverVersionString(version, sizeof version) != ENG_OK) ++failures[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    EXPECT_EQ(sim().RequestsTo(EngClientGuidTable[19]).size(), size_t{kThreads * kQuestions});
    EXPECT_EQ(sim().OpenDeviceCount(), 0u);
    EXPECT_EQ(sim().OpenEventCount(), 0u);
}

}  // namespace
