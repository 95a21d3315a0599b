/*
 * Runs one firmware operation while the simulated clients draw their replies from the fuzz input,
 * and packs known replies into that same format. The clients share one script, so replies are used
 * up in request order whichever client asks. Encoder and script must agree on the length prefix,
 * or a seed would be read back as different replies.
 */
#include "fuzz/FirmwareReplyFuzz.h"

#include <algorithm>

#include "fuzz/FirmwareOperations.h"
#include "simengine/SimEngine.h"

namespace Qel::Fuzz {

namespace {

// The replies of one input, handed out in order.
class ReplyScript {
public:
    ReplyScript(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    std::vector<uint8_t> Next() {
        // The offset never passes the size, so this subtraction cannot wrap. A single leftover
        // byte cannot hold a length and is dropped.
        if (size_ - offset_ < 2) {
            offset_ = size_;
            return {};
        }
        const size_t length = data_[offset_] | (static_cast<size_t>(data_[offset_ + 1]) << 8);
        offset_ += 2;
        // For the bytes 05 00 41 42 the length is 5 but two bytes remain, so the reply is 41 42.
        const size_t taken = std::min(length, size_ - offset_);
        std::vector<uint8_t> reply(data_ + offset_, data_ + offset_ + taken);
        offset_ += taken;
        return reply;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t offset_ = 0;
};

}  // namespace

void RunFirmwareReplies(const uint8_t* data, size_t size) {
    if (size == 0) return;
    // The default platform, with every client answering from the input; the
    // reset afterwards detaches the handlers that refer to this frame.
    Sim::Reset();
    ReplyScript script(data + 1, size - 1);
    std::vector<FirmwareExchange> log;
    AnswerAllClients([&script](uint32_t, const std::vector<uint8_t>&) { return script.Next(); }, log);
    try {
        RunFirmwareOperation(data[0], &log);
    } catch (...) {
        Sim::Reset();
        throw;
    }
    Sim::Reset();
}

std::vector<uint8_t> EncodeFirmwareReplies(uint8_t operation, const std::vector<std::vector<uint8_t>>& replies) {
    std::vector<uint8_t> input{operation};
    for (const auto& reply : replies) {
        // Two length bytes can express at most 65535, so a longer reply is cut there.
        const size_t length = std::min<size_t>(reply.size(), 0xFFFF);
        input.push_back(static_cast<uint8_t>(length));
        input.push_back(static_cast<uint8_t>(length >> 8));
        input.insert(input.end(), reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(length));
    }
    return input;
}

}  // namespace Qel::Fuzz
