// Threads, locks and semaphores on Windows.  Only what Windows XP offers:
// critical sections and kernel semaphores (no condition variables).
#include <windows.h>
#include <process.h>
#include <new>
#include "platform/platform.h"

// Wraps Windows threads, critical sections and kernel semaphores behind opaque handles, each a
// heap-allocated record from the structs here. OsStartThread hands its record to the new thread,
// whose trampoline reads only body and argument, and OsJoinThread waits, closes the handle and
// frees that record. Create functions return null when allocation or the system call fails, and
// join and destroy ignore null.
struct OsThreadData {
  HANDLE handle;
  void (*body)(void*);
  void* argument;
};

struct OsLockData {
  CRITICAL_SECTION section;
};

struct OsSemaphoreData {
  HANDLE handle;
};

namespace {

// _beginthreadex rather than CreateThread: the C runtime's per-thread data
// is set up and released with the thread.
unsigned __stdcall Trampoline(void* data) {
  OsThreadData* t = static_cast<OsThreadData*>(data);
  t->body(t->argument);
  return 0;
}

}  // namespace

OsThread OsStartThread(void (*body)(void*), void* argument) {
  OsThreadData* t = new (std::nothrow) OsThreadData;
  if (t == nullptr) return nullptr;
  t->body = body;
  t->argument = argument;
  uintptr_t h = _beginthreadex(nullptr, 0, Trampoline, t, 0, nullptr);
  if (h == 0) {
    delete t;
    return nullptr;
  }
  // The trampoline never reads the handle, so it may be stored after the thread is already
  // running.
  t->handle = reinterpret_cast<HANDLE>(h);
  return t;
}

void OsJoinThread(OsThread thread) {
  if (thread == nullptr) return;
  WaitForSingleObject(thread->handle, INFINITE);
  CloseHandle(thread->handle);
  delete thread;
}

OsLock OsCreateLock() {
  OsLockData* lock = new (std::nothrow) OsLockData;
  if (lock != nullptr) InitializeCriticalSection(&lock->section);
  return lock;
}

void OsDestroyLock(OsLock lock) {
  if (lock == nullptr) return;
  DeleteCriticalSection(&lock->section);
  delete lock;
}

void OsAcquire(OsLock lock) { EnterCriticalSection(&lock->section); }
void OsRelease(OsLock lock) { LeaveCriticalSection(&lock->section); }

OsSemaphore OsCreateSemaphore() {
  OsSemaphoreData* s = new (std::nothrow) OsSemaphoreData;
  if (s == nullptr) return nullptr;
  // The count starts at zero, so a wait blocks until a post.
  s->handle = CreateSemaphoreA(nullptr, 0, 0x7FFFFFFF, nullptr);
  if (s->handle == nullptr) {
    delete s;
    return nullptr;
  }
  return s;
}

void OsDestroySemaphore(OsSemaphore s) {
  if (s == nullptr) return;
  CloseHandle(s->handle);
  delete s;
}

void OsSemaphoreWait(OsSemaphore s) { WaitForSingleObject(s->handle, INFINITE); }

void OsSemaphorePost(OsSemaphore s, int count) {
  // Counts of zero or less post nothing.
  if (count > 0) ReleaseSemaphore(s->handle, count, nullptr);
}

int OsProcessorCount() {
  DWORD_PTR process = 0, system = 0;
  int n = 0;
  // Each pass clears the lowest set bit, so mask 0b1011 counts 3.
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
    for (; process != 0; process &= process - 1) n++;
  // Falls back when the call fails or the mask is empty.
  if (n == 0) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    n = int(info.dwNumberOfProcessors);
  }
  return n > 0 ? n : 1;
}
