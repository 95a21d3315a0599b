#pragma once

#include <cstdint>

// The result of every engine-link operation that reports one: 0 is success,
// each kind of failure has one fixed value. Operating-system error codes are
// never passed on.
using EngResult = uint32_t;

constexpr EngResult ENG_OK = 0;
constexpr EngResult ENG_ERR_INVALID_ARG = 3;
constexpr EngResult ENG_ERR_NO_MEMORY = 5;
constexpr EngResult ENG_ERR_NO_DEVICE = 20;
constexpr EngResult ENG_ERR_DEVICE_IO = 23;
constexpr EngResult ENG_ERR_READ = 33;
constexpr EngResult ENG_ERR_SIZE = 35;
constexpr EngResult ENG_ERR_BUFFER_TOO_SMALL = 40;
constexpr EngResult ENG_ERR_VFORMAT = 41;
constexpr EngResult ENG_ERR_FORMAT = 42;
constexpr EngResult ENG_ERR_STRCPY = 44;
constexpr EngResult ENG_ERR_STRCAT = 45;
constexpr EngResult ENG_ERR_STRTOK = 46;
constexpr EngResult ENG_ERR_NO_INTERFACE = 55;
constexpr EngResult ENG_ERR_SHORT_REPLY = 240;
