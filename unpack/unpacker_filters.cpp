// Filter records of the Unpacker.  This file must provide ReadFilterRecordLz
// and ReadFilterRecordPpm (parse a record and queue its invocation),
// ResetFilters, FiltersPending and WriteBufferFiltered (the flush that runs
// pending filters over the window) and FreeFilters, owning the FilterState
// that filterState points to (defined filters, pending invocations, lengths,
// the machine).  Until then a filter record ends decoding as damaged data,
// which the caller sees as a CRC error.
#include "unpack/unpacker.h"

bool Unpacker::ReadFilterRecordLz() { return false; }

bool Unpacker::ReadFilterRecordPpm() { return false; }

void Unpacker::ResetFilters() {}

bool Unpacker::FiltersPending() const { return false; }

void Unpacker::WriteBufferFiltered() {
  WriteArea(flushedPos, windowPos);
  flushedPos = windowPos;
}

void Unpacker::FreeFilters() {}
