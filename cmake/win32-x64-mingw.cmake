# The win32-x64 prebuilt binary: Debian's MinGW-w64 cross compiler (g++-mingw-w64-x86-64), in its
# POSIX thread model, whose libstdc++ has std::thread and std::mutex (over winpthreads; the win32
# model's GCC 12 has neither). blst's build/assembly.S picks its COFF assembly (build/coff/).
#
# The binary needs only what every Windows 10 has: KERNEL32, msvcrt and bcrypt, and Node-API from
# the executable that loads it (CMakeLists.txt makes the delay-load import library; the add-on is
# linked with -static under KORVANE_SIG_STATIC_RUNTIME, so libstdc++, libgcc and winpthreads are
# inside it). scripts/release/check-prebuilt.mjs checks its imports.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_DLLTOOL x86_64-w64-mingw32-dlltool)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CXX_FLAGS_INIT "")
include("${CMAKE_CURRENT_LIST_DIR}/reproducible.cmake")
