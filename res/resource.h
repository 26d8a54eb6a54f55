/* Resource symbols shared by the resource script and the code. */
/* clang-format off */
#ifndef QUORLINK_RES_RESOURCE_H
#define QUORLINK_RES_RESOURCE_H

#define IDD_PROGRESS    102
#define IDR_MAINFRAME   128
#define IDB_BANNER      129
#define IDD_NOT_FOUND   133

#define IDC_PROGRESS    1000
#define IDC_STATUS      1001
#define IDC_MESSAGE     1002
#define IDC_ERROR_ICON  1003
#define IDC_DONT_SHOW   1004

#ifndef IDC_STATIC
#define IDC_STATIC      (-1)
#endif

#define ID_HELP         0xE146

#endif
