#include "crypt/secure_zero.h"

void SecureZero(void* data, size_t size) {
  // Stores through a volatile pointer are observable, so they survive even
  // when the buffer is never read again.
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  while (size-- > 0) *p++ = 0;
}
