# quorlink-optimizer: the same run as the Windows program, with Linux
# adapters (libpci, a .reg settings file, a flock'd log, the console).
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBPCI REQUIRED IMPORTED_TARGET libpci)

# The adapters as a library, so that the tests under tests/linux reach them.
add_library(quorlink_linux STATIC
    app/monotonic_clock_posix.cpp
    app/sleep_posix.cpp
    common/write_all_posix.cpp
    log/clock_posix.cpp
    log/file_posix.cpp
    platform/bus_libpci_linux.cpp
    platform/bus_select_linux.cpp
    platform/resource_window_linux.cpp
    settings/atomic_file_posix.cpp
    settings/reg_file_store_posix.cpp
    ui/progress_bar_terminal_posix.cpp
    ui/ui_terminal_posix.cpp
)
target_include_directories(quorlink_linux PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quorlink_linux PUBLIC quorlink_core quorlink_machine PkgConfig::LIBPCI)

add_executable(quorlink-optimizer app/main_linux.cpp)
target_link_libraries(quorlink-optimizer PRIVATE quorlink_linux)
set_target_properties(quorlink-optimizer PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
