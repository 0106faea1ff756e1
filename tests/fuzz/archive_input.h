// Helpers of the targets that take archives with a head byte of their own
// (volumes, service): the header CRCs set right, so that mutations of
// header fields reach the code behind the CRC check, and the volume
// separator of multi-volume inputs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzzarchive {

// Volumes of an input are joined by this separator (seed generator and
// the volumes target).
const char kVolumeSeparator[] = "\x00ZETVOL\x00";
const size_t kVolumeSeparatorSize = sizeof(kVolumeSeparator) - 1;

// From the first marker on, sets the CRC of every plain header to the
// value the reader computes, walking the blocks by their sizes; stops at
// the end, at a header it cannot size, and after the main header of an
// archive with encrypted headers.  Headers with an old-style comment
// (flag 0x0008) keep their CRC.
void FixHeaderCrcs(uint8_t* data, size_t size);

// Splits data at every separator.
std::vector<std::vector<uint8_t>> SplitVolumes(const uint8_t* data, size_t size);

}  // namespace fuzzarchive
