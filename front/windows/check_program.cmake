# QuorlinkCheck.exe: the Windows program's check, a console program of its
# own beside QuorlinkOptimizer.exe (which keeps taking no command line). The
# portable run and check, the program's library binding, its mutex and its
# registry adapter; importing only the system's own DLLs (advapi32 for the
# registry and the mutex's rights).
quorlink_console_program(QuorlinkCheck
    MANIFEST_IN front/windows/quorlink_check.manifest.in
    RC front/windows/quorlink_check.rc
    SOURCES
        front/windows/check_main_win32.cpp
        front/windows/check_verb.cpp
        front/windows/instance_lock_win32.cpp
        front/windows/started_app.cpp
        platform/quorlinku_win32.cpp
        settings/registry_win32.cpp
    LIBRARIES quorlink_check quorlink_core advapi32)
