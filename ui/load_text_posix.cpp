// The English string table, for the native build (the module reads the same
// texts from its resources).
#include <cstring>

#include "ui/load_text.h"

namespace {
// Pairs one string-table id with its English text.
struct Entry {
  int id;
  const char* text;
};
// The table is searched in order and the first match wins, so the ids need not be sorted; 630 and
// 631 come before 150. An id with no entry, such as 122, gives "". Entries 150 to 155 hold HTML
// markup fragments.
const Entry kTable[] = {
    {100, "Select destination folder"},
    {101, "Extracting %s"},
    {102, "Skipping %s"},
    {103, "Unexpected end of archive"},
    {104, "The file \"%s\" header is corrupt"},
    {105, "The archive comment header is corrupt"},
    {106, "The archive comment is corrupt"},
    {107, "Not enough memory"},
    {108, "Unknown method in %s"},
    {109, "Cannot open %s"},
    {110, "Cannot create %s"},
    {111, "Cannot create folder %s"},
    {112, "CRC failed in the encrypted file %s (wrong password ?)"},
    {113, "CRC failed in %s"},
    {114, "Packed data CRC failed in %s"},
    {115, "Wrong password for %s"},
    {116, "Write error in the file %s. Probably the disk is full"},
    {117, "Read error in the file %s"},
    {118, "File close error"},
    {119, "The required volume is absent"},
    {120, "The archive is either in unknown format or damaged"},
    {121, "Extracting from %s"},
    {123, "Next volume"},
    {124, "The archive header is corrupt"},
    {125, "Close"},
    {126, "Error"},
    {127, "Errors encountered while performing the operation\nLook at the information window for more details"},
    {128, "bytes"},
    {129, "modified on"},
    {130, "folder is not accessible"},
    {131, "Some files could not be created.\nPlease close all applications, reboot Windows and restart this installation"},
    {132, "Some installation files are corrupt.\nPlease download a fresh copy and retry the installation"},
    {133, "All files"},
    {630, "The password was probably wrong: only encrypted files failed their check.\nPress Retry to type the password again."},
    {631, "The password was wrong, so the encrypted files were not installed.\nRun the installer again and type the correct password."},
    {150, "<ul><li>Press <b>Install</b> button to start extraction.</li><br><br>"},
    {151, "<li>Use <b>Browse</b> button to select the destination"},
    {152, "folder from the folders tree. It can be also entered"},
    {153, "manually.</lI><br><br>"},
    {154, "<lI>If the destination folder does not exist, it will be"},
    {155, "created automatically before extraction.</lI></ul>"},
    {160, "%s is not the next volume of this archive"},
    {601, "Cannot create %s: a folder on its path is a link"},
    {602, "Link %s skipped: links are not made here"},
    {603, "Link %s skipped: it leads outside the destination"},
    {604, "Link %s skipped: its target is not valid"},
    {605, "Control characters in names were replaced with \"_\""},
    {610, "%s is a device name on Windows: extracted as %s"},
    {611, "%s: a \":\" would name an NTFS stream: extracted as %s"},
    {612, "%s and %s are one file on Windows"},
    {613, "%s is the short name of %s: not extracted"},
    {614, "No room for a second copy of %s: it is overwritten in place"},
    {620, "Running %s"},
    {621, "The program ended with exit code %s"},
    {622, "Cannot start %s"},
    {623, "No password is given for %s"},
    {624, "%s exists and is kept"},
    {625, "Exit code %s"},
    {626, "%s is not found and is skipped"},
};
}  // namespace

void LoadStringTableText(int id, char* out, int outSize) {
  // The output is emptied first, so an id that is not found leaves "". outSize must be at least 1.
  out[0] = 0;
  for (const Entry& e : kTable) {
    if (e.id != id) continue;
    // strncpy does not add a terminator when the text fills the limit, which is why the last byte
    // is set. For example, with outSize 256 a 300-character text keeps 255 characters.
    std::strncpy(out, e.text, static_cast<size_t>(outSize) - 1);
    out[outSize - 1] = 0;
    return;
  }
}
