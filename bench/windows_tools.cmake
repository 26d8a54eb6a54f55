# Floors for the timings under Wine (bench/wine_timing.py), beside the
# program in bin/:
#   window_floor.exe  makes the progress window from the program's own
#                     resources, paints it and ends
add_executable(window_floor WIN32 ${PROJECT_SOURCE_DIR}/bench/window_floor.cpp
    ${PROJECT_SOURCE_DIR}/res/quorlink.rc)
target_include_directories(window_floor PRIVATE ${PROJECT_SOURCE_DIR}
    ${PROJECT_SOURCE_DIR}/res ${QUORLINK_GENERATED_RES})
target_link_libraries(window_floor PRIVATE comctl32)
target_link_options(window_floor PRIVATE $<$<NOT:$<CONFIG:Debug>>:-s>)
set_target_properties(window_floor PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bin)
