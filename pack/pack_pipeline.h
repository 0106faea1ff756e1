// PackPipeline: the archive writer's compression on several threads.
//
// Entries arrive one by one (AddFile reads an entry's data and returns; its
// compression goes on in the background) and leave in the same order
// through a sink, the archive writer, which writes headers and data.
//
// The data of a non-solid entry, or of the solid run of a solid archive, is
// a stream.  A stream is cut into chunks at fixed positions (and where the
// method changes from one entry to the next), and every chunk is coded on
// its own by a worker:
//   - LZ chunks start with a table block of their own, use no distance the
//     decoder held before them, and refer back into the stream bytes before
//     them, which the worker puts in the window first.  The chunk before
//     ends with "new tables follow" (inside an entry) or with "the next
//     entry starts with new tables".
//   - PPM chunks of one stream continue one model and run one after the
//     other.
// Filters are chosen and applied per chunk by workers too; the main thread
// numbers them in stream order.  Since the cuts depend on the data and the
// settings only, the archive is the same whatever the number of threads.
//
// Entries that would not get smaller are stored: an entry whose first piece
// looks incompressible is stored without trying; a stream whose first chunk
// (or whole length, when shorter) does not get smaller is stored whole.
#pragma once
#include <cstdint>

#include "pack/pack_method.h"
#include "pack/pack_output.h"

struct PackCompression {
  PackMethodSettings method;  // kind (store, lz, ppm, auto), level, filters, PPM order and memory
  int threads = 1;            // compression threads, 1 to kPackMaxThreads
  bool solid = false;
  // Test aid: the size of the chunks streams are cut into (0: 4 MB).
  uint32_t chunkSize = 0;
};

const int kPackMaxThreads = 64;

// How an entry is written.
struct PackItemResult {
  bool stored = true;
  PackMethodKind kind = kPackMethodKindStore;  // lz or ppm when compressed
  bool solidContinue = false;  // a compressed entry that continues the solid stream before it
};

// The receiving end, called on the thread that calls the pipeline, in the
// order the items were added.  Each returns false on a failure, which ends
// the pipeline's work.
struct PackPipelineSink {
  virtual ~PackPipelineSink() {}
  virtual bool PipelineBegin(void* tag, const PackItemResult& result) = 0;
  virtual bool PipelineData(const uint8_t* data, int64_t size) = 0;
  virtual bool PipelineEnd(uint32_t crc) = 0;
  // An item without data (a folder entry), written whole.
  virtual bool PipelineOther(void* tag) = 0;
  // Another `bytes` of entry data went out.
  virtual void PipelineProgress(int64_t bytes) = 0;
};

struct PackPipelineState;

class PackPipeline {
 public:
  PackPipeline(const PackCompression& settings, PackPipelineSink* sink);
  ~PackPipeline();
  PackPipeline(const PackPipeline&) = delete;
  PackPipeline& operator=(const PackPipeline&) = delete;

  // Starts the workers; false when they cannot be started.
  bool Start();

  enum AddResult {
    kAdded = 0,
    kAddedPadded = 1,  // the input ended early; the rest was taken as zero bytes
    kReadError = 2,    // the input failed (read error or break)
    kFailed = 3,       // the sink failed, or a coder ran out of memory
  };
  // Reads `size` bytes of the entry from input and queues them.  tag is
  // handed back to the sink with the entry's turn.
  AddResult AddFile(void* tag, int64_t size, PackInput* input);
  bool AddOther(void* tag);
  // Writes everything queued so far.  A solid stream goes on afterwards
  // with a new chunk.
  bool Drain();
  // True after a coder ran out of memory.
  bool OutOfMemory() const;

 private:
  PackPipelineState* s;
};
