# Cross-compiling for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64),
# the tests run under Wine (Debian: wine64) as the cross-compiling emulator:
#
#   cmake -S /usr/src/googletest -B build-win/googletest \
#         -DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/mingw-toolchain.cmake \
#         -DCMAKE_INSTALL_PREFIX=$PWD/build-win/googletest-install -DBUILD_GMOCK=OFF
#   cmake --build build-win/googletest -j && cmake --install build-win/googletest
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/mingw-toolchain.cmake \
#         -DCMAKE_PREFIX_PATH=$PWD/build-win/googletest-install
#   cmake --build build-win -j && ctest --test-dir build-win
#
# (.ci/stages/60-windows.sh does exactly this.) The programs are linked
# statically, so pumping-multipliers.exe runs on Windows without any MinGW DLL.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PM_MINGW_PREFIX x86_64-w64-mingw32)
# The "posix" thread model: std::thread and std::mutex work (GoogleTest's
# build checks for them); -static below links its winpthread in.
find_program(CMAKE_C_COMPILER NAMES ${PM_MINGW_PREFIX}-gcc-posix ${PM_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${PM_MINGW_PREFIX}-g++-posix ${PM_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${PM_MINGW_PREFIX}-windres)

# Libraries, headers and packages only from the MinGW tree and from the
# prefixes given in CMAKE_PREFIX_PATH (GoogleTest built with this file), never
# the build machine's own /usr (its fast_float would bring -I/usr/include).
set(CMAKE_FIND_ROOT_PATH /usr/${PM_MINGW_PREFIX} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs (and GoogleTest's test discovery) run under Wine.
find_program(PM_WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(PM_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PM_WINE})
endif()
