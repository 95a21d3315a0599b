# Cross-builds for 64-bit Windows with Debian's mingw-w64 (POSIX thread model,
# so std::thread and std::mutex work) and runs the built programs under wine.
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# Everything is linked statically, so no runtime DLL of the compiler has to
# travel with the programs and plug-ins. The plug-ins are built optimised
# (the default build type, RelWithDebInfo) and their debug information is
# moved into a file beside each one (cmake/QelPlugin.cmake) with this
# toolchain's objcopy, which CMake finds by the compiler's prefix.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_qel_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_qel_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_qel_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${_qel_mingw}-windres)

# Libraries and packages come from the mingw-w64 tree only; the host's
# headers (glibc's in /usr/include) would shadow mingw's.
set(CMAKE_FIND_ROOT_PATH /usr/${_qel_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# wine runs every built program (tests, test discovery, qel-host) in a prefix
# of the build tree, headless and without its debug chatter. Debian installs
# the 64-bit loader outside PATH.
find_program(QEL_WINE64 NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(QEL_WINE64)
  set(QEL_WINEPREFIX "${CMAKE_BINARY_DIR}/wine-prefix" CACHE PATH "wine prefix the tests run in")
  set(CMAKE_CROSSCOMPILING_EMULATOR
    /usr/bin/env -u DISPLAY
    "WINEPREFIX=${QEL_WINEPREFIX}"
    WINEDEBUG=-all
    "WINEDLLOVERRIDES=mscoree,mshtml="
    "${QEL_WINE64}")
endif()
