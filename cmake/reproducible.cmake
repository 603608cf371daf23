# Included by the toolchain files of the prebuilt binaries, after they set CMAKE_CXX_FLAGS_INIT.
# The same sources give the same bytes wherever they are built (CI builds twice, in two folders,
# and compares: scripts/ci/test-reproducible.sh):
#   - no absolute path of this machine reaches the output: -ffile-prefix-map (which implies
#     -fdebug-prefix-map and -fmacro-prefix-map) rewrites the source tree, the blst tree, the
#     build folder and the Debian root (CMAKE_SYSROOT, where there is one) to fixed names, in
#     __FILE__ and in debug information alike. GCC applies the last matching map, so the folders that may lie inside the source tree come
#     after it;
#   - no date: __DATE__, __TIME__ and __TIMESTAMP__ are errors (-Werror=date-time), and
#     scripts/release/prebuild.mjs sets SOURCE_DATE_EPOCH to the commit's time for anything else
#     that asks;
#   - archives carry no timestamps, owners or modes (ar's D modifier, ranlib -D); their members,
#     like the add-on's sources, come in the sorted order of file(GLOB) and the source lists;
#   - ELF: the build-id note is the SHA-1 of the linked contents, whatever the linker's default;
#     PE (Windows): the header's link time is zero (CMakeLists.txt links with
#     --no-insert-timestamp, which a source build on Windows wants as well).
set(korvane_sig_repro_flags "-Werror=date-time -ffile-prefix-map=${CMAKE_SOURCE_DIR}=.")
if(BLST_SRC_DIR)
  string(APPEND korvane_sig_repro_flags " -ffile-prefix-map=${BLST_SRC_DIR}=deps/blst")
endif()
string(APPEND korvane_sig_repro_flags " -ffile-prefix-map=${CMAKE_BINARY_DIR}=build")
if(CMAKE_SYSROOT)
  string(APPEND korvane_sig_repro_flags " -ffile-prefix-map=${CMAKE_SYSROOT}=sysroot")
endif()
# (CMake reads the toolchain file more than once: the includer sets the C++ flags afresh before
# including this file, and the others are set here.)
set(CMAKE_C_FLAGS_INIT "${korvane_sig_repro_flags}")
set(CMAKE_ASM_FLAGS_INIT "${korvane_sig_repro_flags}")
string(APPEND CMAKE_CXX_FLAGS_INIT " ${korvane_sig_repro_flags}")
foreach(lang C CXX ASM)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")
endforeach()
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Windows")
  foreach(kind EXE SHARED MODULE)
    string(APPEND CMAKE_${kind}_LINKER_FLAGS_INIT " -Wl,--build-id=sha1")
  endforeach()
endif()
