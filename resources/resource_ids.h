/* Resource ids of the installer module, shared by resources/zetsfx.rc and
   the Win32 code (driver/, ui/) and by the Wine test driver.  Plain macros:
   the resource compiler reads this file too. */
#ifndef ZET_RESOURCES_RESOURCE_IDS_H
#define ZET_RESOURCES_RESOURCE_IDS_H

/* The module's version, as its version resource gives it: ZET_VERSION_BINARY
   and ZET_VERSION_TEXT, made by the build from the file VERSION. */
#include "zet_version.h"

/* Icon and picture. */
#define ZET_ICON_MAIN                 100
#define ZET_BITMAP_PICTURE            101
/* The larger picture for high DPI: only zetpack adds it (a second --picture). */
#define ZET_BITMAP_PICTURE_LARGE      102

/* "STARTDLG": the start dialog (IDOK = Install/Close, IDCANCEL = Cancel). */
#define ZET_START_DESTINATION         101
#define ZET_START_BROWSE              102
#define ZET_START_INFO                103
#define ZET_START_PROGRESS            104
#define ZET_START_PICTURE             105

/* "LICENSEDLG" (IDOK = Accept, IDCANCEL = Decline). */
#define ZET_LICENSE_TEXT              101
#define ZET_LICENSE_PICTURE           102

/* "GETPASSWORD1". */
#define ZET_PASSWORD_EDIT             101
#define ZET_PASSWORD_NAME             102

/* "ASKNEXTVOL". */
#define ZET_NEXTVOL_NAME              101
#define ZET_NEXTVOL_BROWSE            102

/* "REPLACEFILEDLG". */
#define ZET_REPLACE_NAME              101
#define ZET_REPLACE_OLD_ICON          102
#define ZET_REPLACE_NEW_ICON          103
#define ZET_REPLACE_OLD_SIZE          104
#define ZET_REPLACE_NEW_SIZE          105
#define ZET_REPLACE_OLD_TIME          106
#define ZET_REPLACE_NEW_TIME          107
#define ZET_REPLACE_YES               108
#define ZET_REPLACE_NO                109
#define ZET_REPLACE_RENAME            110
#define ZET_REPLACE_YES_ALL           111
#define ZET_REPLACE_NO_ALL            112
#define ZET_REPLACE_CANCEL            113

/* "RENAMEDLG". */
#define ZET_RENAME_OLD_NAME           101
#define ZET_RENAME_NEW_NAME           102

/* String table.  105 and 106 exist but are not shown; 122 and 134-149 do
   not exist (loading them yields the empty text). */
#define ZET_TEXT_SELECT_DESTINATION   100
#define ZET_TEXT_EXTRACTING           101
#define ZET_TEXT_SKIPPING             102
#define ZET_TEXT_UNEXPECTED_END       103
#define ZET_TEXT_FILE_HEADER_CORRUPT  104
#define ZET_TEXT_COMMENT_HEADER_CORRUPT 105
#define ZET_TEXT_COMMENT_CORRUPT      106
#define ZET_TEXT_NO_MEMORY            107
#define ZET_TEXT_UNKNOWN_METHOD       108
#define ZET_TEXT_CANNOT_OPEN          109
#define ZET_TEXT_CANNOT_CREATE        110
#define ZET_TEXT_CANNOT_CREATE_FOLDER 111
#define ZET_TEXT_ENCRYPTED_CRC_FAILED 112
#define ZET_TEXT_CRC_FAILED           113
#define ZET_TEXT_PACKED_CRC_FAILED    114
#define ZET_TEXT_WRONG_PASSWORD       115
#define ZET_TEXT_WRITE_ERROR          116
#define ZET_TEXT_READ_ERROR           117
#define ZET_TEXT_CLOSE_ERROR          118
#define ZET_TEXT_VOLUME_ABSENT        119
#define ZET_TEXT_UNKNOWN_FORMAT       120
#define ZET_TEXT_EXTRACTING_FROM      121
#define ZET_TEXT_NEXT_VOLUME          123
#define ZET_TEXT_ARCHIVE_HEADER_CORRUPT 124
#define ZET_TEXT_CLOSE                125
#define ZET_TEXT_ERROR                126
#define ZET_TEXT_ERRORS_ENCOUNTERED   127
#define ZET_TEXT_BYTES                128
#define ZET_TEXT_MODIFIED_ON          129
#define ZET_TEXT_FOLDER_NOT_ACCESSIBLE 130
#define ZET_TEXT_CREATE_FAILED_SUMMARY 131
#define ZET_TEXT_CORRUPT_SUMMARY      132
#define ZET_TEXT_ALL_FILES            133
#define ZET_TEXT_WRONG_PASSWORD_RETRY 630
#define ZET_TEXT_WRONG_PASSWORD_SUMMARY 631
#define ZET_TEXT_DESCRIPTION_FIRST    150
#define ZET_TEXT_DESCRIPTION_LAST     155
/* Unattended installations and the installation log. */
#define ZET_TEXT_RUNNING                620
#define ZET_TEXT_PROGRAM_EXIT           621
#define ZET_TEXT_CANNOT_START           622
#define ZET_TEXT_NO_PASSWORD            623
#define ZET_TEXT_KEPT_EXISTING          624
#define ZET_TEXT_EXIT_CODE              625
#define ZET_TEXT_NOT_FOUND_SKIPPED      626

#ifndef RC_INVOKED
/* Dialog template names (resources are named, not numbered). */
#define ZET_DIALOG_START    "STARTDLG"
#define ZET_DIALOG_LICENSE  "LICENSEDLG"
#define ZET_DIALOG_PASSWORD "GETPASSWORD1"
#define ZET_DIALOG_NEXTVOL  "ASKNEXTVOL"
#define ZET_DIALOG_REPLACE  "REPLACEFILEDLG"
#define ZET_DIALOG_RENAME   "RENAMEDLG"
#endif

#endif
