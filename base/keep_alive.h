// The keep-alive check that long operations call so that the window stays
// responsive and a cancel is seen.
#pragma once

// From 100 ms after its first call on: ends the process as a user break
// when dialogState is not 0, else handles at most one pending message.
void KeepAlive();

// Tests only: forget the remembered start time.
void ResetKeepAliveForTests();
