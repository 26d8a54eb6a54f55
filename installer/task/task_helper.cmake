# QuorlinkTask.exe: the console helper that registers and removes the boot
# task, installed beside the program; beside the program's DLLs it imports
# ole32 and oleaut32 for the Task Scheduler's interface, which alone can
# remove the task's folder.
quorlink_console_program(QuorlinkTask
    MANIFEST_IN installer/task/quorlink_task.manifest.in
    RC installer/task/quorlink_task.rc
    SOURCES installer/task/quorlink_task_win32.cpp
    LIBRARIES quorlink_boot_task ole32 oleaut32
    ALSO_ALLOWED ole32.dll oleaut32.dll)
