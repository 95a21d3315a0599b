#pragma once

// Walks the simulated platform-id client's reply to one command through every
// cut length, for the engine link's and the provider's tests. The answer of
// an operation at each length must be one of two: the answer it gives when
// the firmware refuses the command (the command's clean failure) for every
// length short of the whole reply, and the answer of the uncut reply at the
// whole length. Anything else is an answer made of part of a reply.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/EngTransport.h"
#include "simengine/SimEngine.h"

namespace KavoCut {

using Bytes = std::vector<uint8_t>;

// The default platform, with every ask of `command` misanswered as
// `failure` describes (a member of the profile's platformId.failures).
inline void UsePlatformWith(uint8_t command, nlohmann::json failure) {
    nlohmann::json profile = Sim::DefaultProfile();
    failure["command"] = command;
    failure["count"] = 0;
    profile["platformId"]["failures"] = nlohmann::json::array({failure});
    Sim::Engine().LoadProfile(profile, "test profile");
}

inline const PlatGuid& PlatformIdClient() { return EngClientGuidTable[ENG_CLIENT_PLATFORM_ID]; }

// The length of the default platform's whole reply to the last request of
// `command` that `run` sent (0 if it sent none).
inline size_t WholeReplyLength(uint8_t command, const std::function<std::string()>& run) {
    Sim::Engine().LoadProfile(Sim::DefaultProfile(), "test profile");
    Sim::Engine().ClearRecord();
    run();
    Bytes last;
    for (const Bytes& request : Sim::Engine().RequestsTo(PlatformIdClient()))
        if (request.size() > 1 && request[1] == command) last = request;
    if (last.empty()) return 0;
    Sim::Engine().LoadProfile(Sim::DefaultProfile(), "test profile");
    return Sim::Engine().FindClient(PlatformIdClient())->HandleRequest(last).size();
}

// Runs `run` with the replies of `command` cut to every length from 0 to the
// whole reply's and expects the refused answer below it and the uncut answer
// at it; the two must differ, or the sweep could not tell them apart.
inline void ExpectNoAnswerFromPartOfAReply(const std::string& name, uint8_t command,
                                           const std::function<std::string()>& run) {
    const size_t wholeLength = WholeReplyLength(command, run);
    ASSERT_GT(wholeLength, 0u) << name << " sent no request of command " << int(command);
    Sim::Engine().LoadProfile(Sim::DefaultProfile(), "test profile");
    const std::string uncut = run();
    UsePlatformWith(command, {{"status", 1}});
    const std::string refused = run();
    ASSERT_NE(uncut, refused) << name << ": the refused and the uncut answers are alike";
    for (size_t length = 0; length <= wholeLength; ++length) {
        UsePlatformWith(command, {{"replyLength", length}});
        const std::string answer = run();
        if (length < wholeLength) {
            ASSERT_EQ(answer, refused) << name << ", command " << int(command) << " cut to " << length
                                       << " of " << wholeLength << " bytes";
        } else {
            ASSERT_EQ(answer, uncut) << name << ", command " << int(command) << " whole (" << length
                                     << " bytes)";
        }
    }
}

}  // namespace KavoCut
