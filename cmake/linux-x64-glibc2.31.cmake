# The linux-x64 prebuilt binary: this machine's gcc/g++ (an x86-64 host), linked against a
# Debian 11 amd64 root. See glibc2.31-sysroot.cmake.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KORVANE_SIG_TRIPLE x86_64-linux-gnu)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
include("${CMAKE_CURRENT_LIST_DIR}/glibc2.31-sysroot.cmake")
