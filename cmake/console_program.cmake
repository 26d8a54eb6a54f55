# A console helper of the Windows package (QuorlinkCheck.exe, QuorlinkTask.exe):
# 32-bit, its runtimes linked in (mingw-i686.cmake), wmain taking the
# arguments in UTF-16, its manifest and version resource, and importing only
# the system's own DLLs (beside the usual ones, those ALSO_ALLOWED names).
#   quorlink_console_program(NAME MANIFEST_IN file RC file
#       SOURCES ... LIBRARIES ... [ALSO_ALLOWED dll ...])
function(quorlink_console_program name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "MANIFEST_IN;RC" "SOURCES;LIBRARIES;ALSO_ALLOWED")
    get_filename_component(manifest "${arg_MANIFEST_IN}" NAME_WLE)
    configure_file("${PROJECT_SOURCE_DIR}/${arg_MANIFEST_IN}"
                   "${QUORLINK_GENERATED_RES}/${manifest}" @ONLY)
    add_executable(${name} ${arg_SOURCES} ${arg_RC})
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} kernel32)
    target_compile_definitions(${name} PRIVATE WINVER=0x0601 _WIN32_WINNT=0x0601)
    target_link_options(${name} PRIVATE -municode $<$<NOT:$<CONFIG:Debug>>:-s>)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/res
                               ${QUORLINK_GENERATED_RES})
    set_source_files_properties(${arg_RC} PROPERTIES OBJECT_DEPENDS
        "${QUORLINK_GENERATED_RES}/${manifest};${QUORLINK_GENERATED_RES}/version.h;${PROJECT_SOURCE_DIR}/res/catalogue.h")
    set(also "")
    if(arg_ALSO_ALLOWED)
        string(REPLACE ";" "\\;" dlls "${arg_ALSO_ALLOWED}")
        set(also "-DALSO_ALLOWED=${dlls}")
    endif()
    add_custom_command(TARGET ${name} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${QUORLINK_OBJDUMP} -DBINARY=$<TARGET_FILE:${name}>
                -DSUBSYSTEM=console ${also} -P ${PROJECT_SOURCE_DIR}/cmake/check_imports.cmake
        VERBATIM)
endfunction()
