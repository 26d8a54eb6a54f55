# QuorlinkOptimizer-<major>.<minor>.msi beside bin/, packaged from the program
# and its boot-task helper.
# The boot task's helper goes in beside the program.
include(${PROJECT_SOURCE_DIR}/cmake/task_helper.cmake)

# The package is part of every Windows build: without its tools the build
# stops rather than leave the package and its tests out.
find_program(WIXL_EXECUTABLE wixl REQUIRED)
find_program(MSIBUILD_EXECUTABLE msibuild REQUIRED)

set(QUORLINK_MSI
    "${CMAKE_BINARY_DIR}/QuorlinkOptimizer-${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.msi")
set(QUORLINK_INSTALLER_DIR "${CMAKE_CURRENT_LIST_DIR}")

add_custom_command(
    OUTPUT "${QUORLINK_MSI}"
    COMMAND sh "${QUORLINK_INSTALLER_DIR}/build_msi.sh"
            "$<TARGET_FILE:QuorlinkOptimizer>" "${PROJECT_VERSION}" "${QUORLINK_MSI}"
    DEPENDS QuorlinkOptimizer QuorlinkTask
            "${QUORLINK_INSTALLER_DIR}/build_msi.sh"
            "${QUORLINK_INSTALLER_DIR}/QuorlinkOptimizer.wxs"
    COMMENT "Packaging ${QUORLINK_MSI}"
    VERBATIM)
add_custom_target(QuorlinkOptimizerMsi ALL DEPENDS "${QUORLINK_MSI}")
