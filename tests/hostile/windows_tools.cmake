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
    ${PROJECT_SOURCE_DIR}/tests/hostile/tools/planted_dll.cpp
    ${PROJECT_SOURCE_DIR}/tests/hostile/tools/planted_dll.def
)
set_target_properties(quorlinku_planted PROPERTIES
    OUTPUT_NAME quorlinku
    PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin/hostile/planted
    ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib/hostile/planted
)
