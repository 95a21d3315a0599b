#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/DevicePlatform.h"

// Rules of the device seam that callers rely on whichever backing serves it;
// the tests of each backing hold it to them.

// A request refused when it was started: false with an error that is not
// "pending", and its event never signalled.
inline void ExpectRefusedAtItsStart(bool completedAtOnce, PlatHandle event) {
    uint32_t error = PlatGetLastError();
    EXPECT_FALSE(completedAtOnce);
    EXPECT_NE(error, PLAT_ERROR_IO_PENDING);
    EXPECT_NE(error, PLAT_ERROR_SUCCESS);
    EXPECT_EQ(PlatWaitForSingleObject(event, 0), PLAT_WAIT_TIMEOUT);
}

// A request that has ended (or never started) cannot be cancelled: false
// with PLAT_ERROR_NOT_FOUND.
inline void ExpectNothingToCancel(PlatHandle device, PlatOverlapped* overlapped) {
    EXPECT_FALSE(PlatCancelIoEx(device, overlapped));
    EXPECT_EQ(PlatGetLastError(), PLAT_ERROR_NOT_FOUND);
}

// System texts: terminated, counted, ending in a line break; 0 for a code
// without a text and for a buffer too small for it.
inline void ExpectSystemTextRules() {
    char text[1024];
    std::memset(text, 'x', sizeof text);
    uint32_t n = PlatFormatMessage(PLAT_FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                                   PLAT_ERROR_ACCESS_DENIED, 0, text, sizeof text - 1, nullptr);
    ASSERT_GT(n, 2u);
    EXPECT_EQ(std::strlen(text), n);
    EXPECT_EQ(std::string(text + n - 2), "\r\n");

    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(PlatFormatMessage(PLAT_FORMAT_MESSAGE_FROM_SYSTEM, nullptr, PLAT_ERROR_ACCESS_DENIED,
                                0, small, sizeof small, nullptr),
              0u);
    EXPECT_EQ(PlatGetLastError(), PLAT_ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(PlatFormatMessage(PLAT_FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0xDEAD, 0, text,
                                sizeof text - 1, nullptr),
              0u);
}
