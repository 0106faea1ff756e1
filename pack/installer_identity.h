// The identity an installer shows: its icon, side picture, version
// information and requested elevation, written into a copy of the module's
// resources (see pe_resources.h) before the archive is joined to it.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pack/pe_resources.h"

// The module's icon group and picture, as resources/resource_ids.h numbers them.
constexpr uint32_t kModuleIconGroup = 100;
constexpr uint32_t kModulePicture = 101;
constexpr uint32_t kModulePictureLarge = 102;  // for high DPI, added when given

struct InstallerIdentity {
  std::vector<uint8_t> icon;     // an .ico file, empty to keep the module's
  std::vector<uint8_t> picture;  // a .bmp file, empty to keep the module's
  std::vector<uint8_t> pictureLarge;  // a larger .bmp for high DPI, or empty
  // Version strings (key, value) in the order given; empty to keep the
  // module's version resource.
  std::vector<std::pair<std::string, std::u16string>> version;
  bool admin = false;  // requestedExecutionLevel requireAdministrator
  // How messages name the icon and picture files.
  std::string iconName = "the icon file", pictureName = "the picture file",
              pictureLargeName = "the large picture file";
  bool Empty() const { return icon.empty() && picture.empty() && pictureLarge.empty() && version.empty() && !admin; }
};

// The version keys --version-info takes (the standard string names);
// returns the canonical spelling of key (matched without regard to case),
// or nullptr when it is none of them.
const char* CanonicalVersionKey(const char* key);
// "1", "1.2", "1.2.3" or "1.2.3.4", each part 0..65535, as the two 32-bit
// halves of a fixed version; false when text is not such a version.
bool ParseVersionNumber(const std::u16string& text, uint32_t* high, uint32_t* low);

// True when resources are those of our installer module (its start dialog
// and its manifest's name).
bool IsInstallerModule(const std::vector<PeResource>& resources);

// Applies identity to resources; false with *error set when an input is
// not what it should be (the error names the input).
bool ApplyInstallerIdentity(const InstallerIdentity& identity, std::vector<PeResource>* resources,
                            std::string* error);

// A VS_VERSIONINFO block with the given strings, language neutral and
// Unicode; the fixed part carries FileVersion and ProductVersion (each
// falls back to the other, then to 0).
std::vector<uint8_t> BuildVersionResource(const std::vector<std::pair<std::string, std::u16string>>& strings);
// The strings of a VS_VERSIONINFO block (first string table); false when
// the block is damaged.
bool ReadVersionStrings(const std::vector<uint8_t>& block, std::vector<std::pair<std::u16string, std::u16string>>* out);
