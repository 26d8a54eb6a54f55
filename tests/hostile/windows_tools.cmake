# Test equipment of the hostile-input suite, built in the Windows tree.
#
# bin/hostile/lacking_memory_out/quorlinku.dll: the simulator without its
# pciMemoryOut32 export. It stands in a folder of its own so that it can
# never take the real simulator's place beside the program.
add_library(quorlinku_lacking_memory_out SHARED
    ${PROJECT_SOURCE_DIR}/sim/quorlinku_dll.cpp
    ${PROJECT_SOURCE_DIR}/tests/hostile/tools/quorlinku_lacking_memory_out.def
)
target_link_libraries(quorlinku_lacking_memory_out PRIVATE quorlink_machine)
set_target_properties(quorlinku_lacking_memory_out PROPERTIES
    OUTPUT_NAME quorlinku
    PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin/hostile/lacking_memory_out
    ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib/hostile/lacking_memory_out
)

# bin/hostile/planted/quorlinku.dll: a library planted where the program
# must not look; it marks the trace file as soon as it is loaded.
add_library(quorlinku_planted SHARED
    ${PROJECT_SOURCE_DIR}/tests/hostile/tools/planted_dll.c
    ${PROJECT_SOURCE_DIR}/tests/hostile/tools/planted_dll.def
)
set_target_properties(quorlinku_planted PROPERTIES
    OUTPUT_NAME quorlinku
    PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin/hostile/planted
    ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib/hostile/planted
)

# bin/hostile/needs_absent/quorlinku.dll: the simulator with one import of
# qlabsent.dll, a library that is built only for its import library and
# stands in lib/, never where a program looks: the file is there, it cannot
# load.
add_library(quorlink_absent SHARED ${PROJECT_SOURCE_DIR}/tests/hostile/tools/absent_dll.c)
set_target_properties(quorlink_absent PROPERTIES
    OUTPUT_NAME qlabsent
    PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib/hostile/absent
    ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib/hostile/absent
)
add_library(quorlinku_needs_absent SHARED
    ${PROJECT_SOURCE_DIR}/sim/quorlinku_dll.cpp
    ${PROJECT_SOURCE_DIR}/sim/quorlinku.def
    ${PROJECT_SOURCE_DIR}/tests/hostile/tools/needs_absent.c
)
target_link_libraries(quorlinku_needs_absent PRIVATE quorlink_machine quorlink_absent)
set_target_properties(quorlinku_needs_absent PROPERTIES
    OUTPUT_NAME quorlinku
    PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin/hostile/needs_absent
    ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib/hostile/needs_absent
)

# bin/hostile/x64/quorlinku.dll: the planted library built for x86-64, which
# a 32-bit process cannot load. This tree's compiler is the 32-bit one, so
# the 64-bit cross compiler is called directly.
find_program(QUORLINK_MINGW64_CC NAMES x86_64-w64-mingw32-gcc-posix x86_64-w64-mingw32-gcc
    REQUIRED)
set(QUORLINK_X64_DLL ${PROJECT_BINARY_DIR}/bin/hostile/x64/quorlinku.dll)
add_custom_command(OUTPUT ${QUORLINK_X64_DLL}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/bin/hostile/x64
    COMMAND ${QUORLINK_MINGW64_CC} -shared -O2 -s -Wall -Wextra -Werror -o ${QUORLINK_X64_DLL}
            ${PROJECT_SOURCE_DIR}/tests/hostile/tools/planted_dll.c
            ${PROJECT_SOURCE_DIR}/tests/hostile/tools/planted_dll_x64.def
    DEPENDS ${PROJECT_SOURCE_DIR}/tests/hostile/tools/planted_dll.c
            ${PROJECT_SOURCE_DIR}/tests/hostile/tools/planted_dll_x64.def
    VERBATIM)
add_custom_target(quorlinku_x64 ALL DEPENDS ${QUORLINK_X64_DLL})
