# The simulated quorlinku.dll, beside the program in bin/: test and demo
# equipment only, never installed.
add_library(quorlinku SHARED
    ${PROJECT_SOURCE_DIR}/sim/quorlinku_dll.cpp
    ${PROJECT_SOURCE_DIR}/sim/quorlinku.def
)
target_link_libraries(quorlinku PRIVATE quorlink_machine)
set_target_properties(quorlinku PROPERTIES
    OUTPUT_NAME quorlinku
    PREFIX ""
    RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin
    ARCHIVE_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib
)
