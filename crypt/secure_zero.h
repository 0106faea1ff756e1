// Zeroing of secrets (passwords, keys) that the compiler may not drop as a
// dead store.
#pragma once
#include <cstddef>

void SecureZero(void* data, size_t size);
