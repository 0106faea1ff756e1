// Key and IV derivation from a password and an 8-byte salt, with the
// process-wide key cache.
#pragma once
#include <cstdint>
#include "crypt/aes.h"

// password: ANSI byte string of at most 127 bytes.  Does nothing when the
// password is empty or skip is true.
void SetupDecryptionKey(AesDecryptor* aes, const char* password, const uint8_t* salt,
                        bool preserveInput, bool skip);
