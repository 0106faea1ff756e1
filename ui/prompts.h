// The modal prompts asked in the middle of reading or extraction, owned by
// the start dialog: password, next volume, replace (with rename), and the
// file chooser of the next-volume prompt.  Windows only.
#pragma once
#include <cstdint>

// Fills password (128 bytes); the password typed once is reused for the
// rest of the run.  Cancel stops the run (dialogState 1).  True when the
// output holds a non-empty password.
bool PromptPassword(const char* shownName, char* password);
// volumeName: 1024 bytes, in and out.  True for OK.
bool PromptNextVolume(char* volumeName);
// Sets *answer to 'y' (replace), 'n' (keep), 'a' (replace all from now),
// 'e' (keep all from now), 'r' (name holds a new name) or 'q' (quit, the run
// stops); leaves it as it was when the dialog could not be shown.
void PromptReplace(char* answer, char* name, uint32_t newSize, uint32_t newDosTime);
// path: 1024 bytes, in and out; pattern may be null.  True when a file was chosen.
bool ChooseFile(void* owner, const char* title, char* path, const char* pattern);
// The installer's title, named in the prompts' captions ("" for none).
void SetPromptProductTitle(const char* title);
// An unsigned decimal number with the user's digit grouping (out: 20 bytes).
void FormatFileSize(uint32_t value, char* out);
