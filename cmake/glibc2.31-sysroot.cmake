# Shared part of the toolchain files for the prebuilt binaries (linux-x64-glibc2.31.cmake,
# linux-arm64-glibc2.31.cmake). The includer sets KORVANE_SIG_TRIPLE; the environment variable
# KORVANE_SIG_SYSROOT names a Debian 11 root holding libc6-dev, linux-libc-dev and
# libstdc++-10-dev for the target (scripts/release/prebuild.mjs makes it with
# scripts/release/debian-root.sh).
#
# The compiler is this machine's, but everything the binary links comes from that root, so no
# symbol can bind to a newer C library than Debian 11's glibc 2.31:
#   - the C library headers and libraries, through the sysroot;
#   - the C++ runtime too: Debian 11's libstdc++ (GCC 10) headers and static archive, and its
#     libgcc and libgcc_eh. The compiler's own runtime cannot be used, however it is linked: it
#     was built against the compiler's glibc, and its static archives refer to what that glibc
#     has (__libc_single_threaded@GLIBC_2.32 throughout libstdc++, arc4random@GLIBC_2.36 in
#     std::random_device, _dl_find_object@GLIBC_2.35 in the unwinder), while the shared
#     libstdc++.so.6 is missing or older on the systems that matter (GLIBCXX_3.4.28 on Debian 11).
#   The binary is linked with -static-libstdc++ -static-libgcc (KORVANE_SIG_STATIC_RUNTIME) and
#   so needs nothing beyond the C library; the unwinder of GCC 10 finds frames through
#   dl_iterate_phdr, which every glibc has.
if(NOT DEFINED ENV{KORVANE_SIG_SYSROOT} OR NOT IS_DIRECTORY "$ENV{KORVANE_SIG_SYSROOT}")
  message(FATAL_ERROR "set KORVANE_SIG_SYSROOT to a Debian 11 root for ${KORVANE_SIG_TRIPLE} "
                      "(scripts/release/prebuild.mjs does this)")
endif()
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSROOT "$ENV{KORVANE_SIG_SYSROOT}")

file(GLOB cxx_headers LIST_DIRECTORIES true "${CMAKE_SYSROOT}/usr/include/c++/*")
list(LENGTH cxx_headers cxx_header_count)
if(NOT cxx_header_count EQUAL 1)
  message(FATAL_ERROR "expected one libstdc++ version under ${CMAKE_SYSROOT}/usr/include/c++, "
                      "found: ${cxx_headers}")
endif()
get_filename_component(cxx_version "${cxx_headers}" NAME)
set(cxx_runtime "${CMAKE_SYSROOT}/usr/lib/gcc/${KORVANE_SIG_TRIPLE}/${cxx_version}")
if(NOT EXISTS "${cxx_runtime}/libstdc++.a")
  message(FATAL_ERROR "${cxx_runtime}/libstdc++.a is missing (package libstdc++-${cxx_version}-dev)")
endif()

# The root's libstdc++ headers replace the compiler's (-nostdinc++), and its runtime directory is
# searched before the compiler's, so -lstdc++, -lgcc and -lgcc_eh resolve there. A newer compiler
# misreads the string copies of GCC 10's basic_string, inlined into our code, as out of bounds
# (-Warray-bounds, -Wstringop-overread), which its own headers do not provoke. Our own code still
# gets both warnings from the normal build, which uses the compiler's own headers.
set(CMAKE_CXX_FLAGS_INIT
    "-nostdinc++ -isystem ${cxx_headers} -isystem ${CMAKE_SYSROOT}/usr/include/${KORVANE_SIG_TRIPLE}/c++/${cxx_version} -isystem ${cxx_headers}/backward -Wno-array-bounds -Wno-stringop-overread")
# The compiler's driver also searches the C library directories of its own installation
# (<prefix>/lib/<triple>, not under the sysroot) and takes crti.o/crtn.o from there; -B and the
# root's own directories first keep the host's newer glibc out of the link.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT
      "-B${CMAKE_SYSROOT}/usr/lib/${KORVANE_SIG_TRIPLE}/ -L${cxx_runtime} -L${CMAKE_SYSROOT}/usr/lib/${KORVANE_SIG_TRIPLE} -L${CMAKE_SYSROOT}/lib/${KORVANE_SIG_TRIPLE}")
endforeach()

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

include("${CMAKE_CURRENT_LIST_DIR}/reproducible.cmake")
