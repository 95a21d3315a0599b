#pragma once

#include "engine/EngResult.h"
#include "engine/EngTransport.h"
#include "platform/DevicePlatform.h"

// The one retry loop of the engine link: runs `tryOnce` up to
// ENG_RETRY_COUNT times and sleeps ENG_RETRY_DELAY_MS after every failed try,
// the last one included. Returns ENG_OK at the first success, else the last
// try's result.
template <typename Try>
EngResult EngRetry(Try&& tryOnce) {
    EngResult result = ENG_OK;
    for (uint32_t attempt = 0; attempt < ENG_RETRY_COUNT; ++attempt) {
        result = tryOnce();
        if (result == ENG_OK) return ENG_OK;
        PlatSleep(ENG_RETRY_DELAY_MS);
    }
    return result;
}
