# The linux-arm64 prebuilt binary: Debian's cross compiler (g++-aarch64-linux-gnu), linked
# against a Debian 11 arm64 root. blst's build/assembly.S picks its aarch64 assembly by itself.
# See glibc2.31-sysroot.cmake.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(KORVANE_SIG_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
include("${CMAKE_CURRENT_LIST_DIR}/glibc2.31-sysroot.cmake")
