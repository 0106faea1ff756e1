// Threads, locks and semaphores on Linux (POSIX threads).
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#include <new>
#include "platform/platform.h"

// Heap record behind an OsThread: Trampoline reads body and argument on the new thread, and only
// OsJoinThread frees it, after the thread has ended.
struct OsThreadData {
  pthread_t thread;
  void (*body)(void*);
  void* argument;
};

struct OsLockData {
  pthread_mutex_t mutex;
};

// A semaphore made of a mutex, a condition and a count (unnamed POSIX
// semaphores would do as well; this keeps to one primitive family).
struct OsSemaphoreData {
  pthread_mutex_t mutex;
  pthread_cond_t condition;
  // Units available; it never goes below zero, since OsSemaphoreWait takes one only while holding
  // the mutex and after seeing it nonzero.
  long count;
};

namespace {

// Adapts the void(void*) body to the pthread start signature; no result is passed back.
void* Trampoline(void* data) {
  OsThreadData* t = static_cast<OsThreadData*>(data);
  t->body(t->argument);
  return nullptr;
}

}  // namespace

OsThread OsStartThread(void (*body)(void*), void* argument) {
  OsThreadData* t = new (std::nothrow) OsThreadData;
  if (t == nullptr) return nullptr;
  // Both fields are set before pthread_create, as the new thread may read them at once.
  t->body = body;
  t->argument = argument;
  if (pthread_create(&t->thread, nullptr, Trampoline, t) != 0) {
    delete t;
    return nullptr;
  }
  return t;
}

void OsJoinThread(OsThread thread) {
  if (thread == nullptr) return;
  pthread_join(thread->thread, nullptr);
  delete thread;
}

OsLock OsCreateLock() {
  OsLockData* lock = new (std::nothrow) OsLockData;
  if (lock != nullptr && pthread_mutex_init(&lock->mutex, nullptr) != 0) {
    delete lock;
    lock = nullptr;
  }
  return lock;
}

void OsDestroyLock(OsLock lock) {
  if (lock == nullptr) return;
  pthread_mutex_destroy(&lock->mutex);
  delete lock;
}

void OsAcquire(OsLock lock) { pthread_mutex_lock(&lock->mutex); }
void OsRelease(OsLock lock) { pthread_mutex_unlock(&lock->mutex); }

OsSemaphore OsCreateSemaphore() {
  OsSemaphoreData* s = new (std::nothrow) OsSemaphoreData;
  if (s == nullptr) return nullptr;
  s->count = 0;
  if (pthread_mutex_init(&s->mutex, nullptr) != 0) {
    delete s;
    return nullptr;
  }
  if (pthread_cond_init(&s->condition, nullptr) != 0) {
    pthread_mutex_destroy(&s->mutex);
    delete s;
    return nullptr;
  }
  return s;
}

void OsDestroySemaphore(OsSemaphore s) {
  if (s == nullptr) return;
  pthread_cond_destroy(&s->condition);
  pthread_mutex_destroy(&s->mutex);
  delete s;
}

void OsSemaphoreWait(OsSemaphore s) {
  // The count is tested again after each wake-up, since a wait can end spuriously or another
  // waiter can take the unit first.
  pthread_mutex_lock(&s->mutex);
  while (s->count == 0) pthread_cond_wait(&s->condition, &s->mutex);
  s->count--;
  pthread_mutex_unlock(&s->mutex);
}

void OsSemaphorePost(OsSemaphore s, int count) {
  // Zero or negative counts change nothing.
  if (count <= 0) return;
  pthread_mutex_lock(&s->mutex);
  s->count += count;
  // One unit wakes one waiter; more wake all, and those that find the count spent sleep again:
  // posting 3 with 5 waiting lets 3 through.
  if (count == 1)
    pthread_cond_signal(&s->condition);
  else
    pthread_cond_broadcast(&s->condition);
  pthread_mutex_unlock(&s->mutex);
}

int OsProcessorCount() {
  // The affinity mask counts what a container or taskset leaves us.
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  // Fallback when the affinity mask cannot be read; the result is at least 1.
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? int(n) : 1;
}
