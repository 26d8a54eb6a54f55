# The version of project(... VERSION ...) handed to the resources: a header
# for the resource script and the manifest, both made into
# ${QUORLINK_GENERATED_RES}. The number is written nowhere else.
set(QUORLINK_GENERATED_RES "${PROJECT_BINARY_DIR}/generated/res")

if(NOT PROJECT_VERSION_PATCH)
    set(PROJECT_VERSION_PATCH 0)
endif()
# "1.11" as the version strings show it; a patch level only when there is one.
set(QUORLINK_VERSION_TEXT "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")
if(PROJECT_VERSION_PATCH GREATER 0)
    string(APPEND QUORLINK_VERSION_TEXT ".${PROJECT_VERSION_PATCH}")
endif()
set(QUORLINK_VERSION_QUAD
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")

configure_file("${CMAKE_CURRENT_LIST_DIR}/version.h.in" "${QUORLINK_GENERATED_RES}/version.h" @ONLY)
configure_file("${CMAKE_CURRENT_LIST_DIR}/quorlink.manifest.in"
               "${QUORLINK_GENERATED_RES}/quorlink.manifest" @ONLY)
