// The installer flow: process start and end, the start and license dialogs,
// Install and Cancel, the fatal-error wait and the GUI host.
#pragma once
#include <windows.h>

// The whole run; ends the process with the stored exit code.
[[noreturn]] void InstallerMain();

void RunInstallation(HWND dialog);
void CancelRequested(HWND dialog);
void DriverFinishAfterFatalError();
void RemoveTempFolder();
void DriverPumpOneMessage();
// The window that owns the message boxes of the core (the disk-full
// question): it is disabled while one is up, so nothing under the box
// reacts and the box stays in front of it.  Null when no dialog is up.
void SetMessageOwner(HWND owner);
// The ANSI form of a path that names the same object: the path itself when
// the code page holds every character, else its short form (the file's own
// name kept long where it fits).  False when there is none.
bool NarrowPathOf(const WCHAR* wide, char* out, int size);

INT_PTR CALLBACK StartDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK LicenseDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Runs the dialog start: script passes, description, license, silent start.
void StartDialogBegin(HWND dialog);
// Writes one line into the information window (normal or error colours).
void WriteLogLine(const char* text, bool isError);
void ShowDescription(HWND dialog, const char* text);

bool BrowseForFolder(HWND owner, const char* title, char* path);
void EnableAutoComplete(HWND control);
void EnableControl(HWND dialog, int id, bool enable);

// The log of /log=FILE (UTF-8); InstallLogLine does nothing while no log is open.
bool OpenInstallLog(const char* path);
void InstallLogLine(const char* text);
// Writes the final exit code and closes the log.
void FinishInstallLog(int exitCode);
void CloseInstallLog();

// Installs the GUI host (feedback and prompts of the start dialog).
void InstallGuiHost();
// The progress bar of one extraction run: measured across the volume set
// from the start, full only when the run succeeded.
void StartProgress(HWND dialog);
void FinishProgress(HWND dialog, bool succeeded);
// Whether every error line since StartProgress was a CRC failure of an
// encrypted entry: the sign of a wrong password.
bool OnlyEncryptedCrcFailures();
// The entries those lines named, as extraction masks ("*" when they were
// too many or not plain ASCII).
class NameList;
void AddFailedEntryMasks(NameList* masks);
