/* The message catalogue: string IDs and their texts, the one source of truth.
   Plain C preprocessor only, so that the resource script (windres) and the
   portable C++ build both include this file unchanged. */
/* clang-format off */
#ifndef QUORLINK_RES_CATALOGUE_H
#define QUORLINK_RES_CATALOGUE_H

/* The maker's support address that ends texts 1 and 2. A reserved
   documentation domain (RFC 2606), so it can never be a real company's site. */
#define QL_SUPPORT_URL "https://support.vexmoor.example/quorlink"

#define IDS_COMPAT_WARNING   1
#define IDS_NOT_FOUND_TEXT   2
#define IDS_BRIDGE_FOUND     3
#define IDS_CONTROLLER_FOUND 4
#define IDS_OPTIMIZED        5
#define IDS_WROTE_STOCR      6
#define IDS_INCOMPATIBLE     7
#define IDS_SEARCHING        8
#define IDS_STARTING         9
#define IDS_EXITING          10
#define IDS_NOT_FOUND        11
#define IDS_ASIC_REV2        12
#define IDS_ASIC_REV2A       13

#define IDS_FIRST_TEXT IDS_COMPAT_WARNING
#define IDS_LAST_TEXT  IDS_ASIC_REV2A

/* Each text is one literal (the resource compiler does not join adjacent
   literals), so the support address is spelled out in texts 1 and 2. */
#define IDS_COMPAT_WARNING_TEXT "The Quorlink Optimization Application has detected a hardware incompatibility between the Quorlink interface and another component of your system.  Please contact Vexmoor for more information at https://support.vexmoor.example/quorlink."
#define IDS_NOT_FOUND_TEXT_TEXT "A Quorlink interface was not detected in your system.  Please verify power and link status and try again.  If you continue to have problems, please contact Vexmoor at https://support.vexmoor.example/quorlink."
#define IDS_BRIDGE_FOUND_TEXT     "Quorlink Interface found at PCI bus %1!d! device %2!d!"
#define IDS_CONTROLLER_FOUND_TEXT "TESK device 0x%1!x! found at PCI bus %2!d! device %3!d!"
#define IDS_OPTIMIZED_TEXT        "Optimized TESK device 0x%1!x!"
#define IDS_WROTE_STOCR_TEXT      "Wrote STOCR for device 0x%1!x!"
#define IDS_INCOMPATIBLE_TEXT     "Detected incompatible device 0x%1!x! at PCI bus %2!d! device %3!d!"
#define IDS_SEARCHING_TEXT        "Searching for Quorlink Interface..."
#define IDS_STARTING_TEXT         "Quorlink Utility starting"
#define IDS_EXITING_TEXT          "Quorlink Utility exiting"
#define IDS_NOT_FOUND_LOG_TEXT    "Quorlink Interface not found"
#define IDS_ASIC_REV2_TEXT        "Detected Quorlink ASIC rev 2"
#define IDS_ASIC_REV2A_TEXT       "Detected Quorlink ASIC rev 2A"

/* Fixed texts outside the string table. */
#define QL_SECONDARY_BUS_FORMAT   "Secondary Bus Number: %d"
#define QL_COMPAT_CAPTION         "Quorlink Compatibility Warning"
#define QL_PRODUCT_NAME           "Quorlink Optimization Utility"

#endif
