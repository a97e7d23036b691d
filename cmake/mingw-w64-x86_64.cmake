# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads flavour).
# The programs link statically, so GembrokeConfig.exe and the test binary run
# on a Windows machine (or under Wine) with nothing else installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_gembroke_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_gembroke_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_gembroke_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_gembroke_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${_gembroke_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test binaries run under Wine, each in this build tree's own throwaway
# prefix, never in the user's ~/.wine.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${CMAKE_BINARY_DIR}/wineprefix")
