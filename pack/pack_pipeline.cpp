// The compression pipeline: reading and chunking on the calling thread,
// filters and coders on workers, ordered output through the sink.
#include "pack/pack_pipeline.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "base/crc32.h"
#include "base/memory.h"
#include "pack/filter_encoder.h"
#include "pack/lz_encoder.h"
#include "pack/pack_sample.h"
#include "pack/ppm_encoder.h"
#include "platform/platform.h"

namespace {

// Entry data is read in pieces of this size; filters are chosen per piece
// of an entry (pieces start at multiples of it in the entry).
const uint32_t kPieceSize = 1u << 20;
// Chunks: the unit of parallel work.  The history is the stream before a
// chunk that its LZ coder may refer to (the decoder's window is 4 MB; a
// shorter history saves the time of indexing it at the fast levels).
const uint32_t kChunkSize = 4u << 20;
const uint32_t kHistory[kPackMaxLevel + 1] = {0, 1u << 20, 2u << 20, (4u << 20) - 1, (4u << 20) - 1,
                                              (4u << 20) - 1};
// Reading stops while this many chunks' worth of entry data waits in memory
// (plus a few per thread); it goes on regardless when nothing else could
// make progress.
const int kHeldChunks = 6;
// And while this many entries wait to go out (each holds its header).
const size_t kMaxQueued = 1024;

enum Coding { kCodingLz, kCodingPpm };
enum Decision { kUndecided, kCompress, kStore };
enum JobKind { kJobFilter, kJobLz, kJobPpm };

struct Stream;
struct Chunk;

// One buffer of a stored entry's data.
struct Piece {
  uint8_t* data;
  uint32_t size;
};

struct Item {
  void* tag = nullptr;
  bool file = false;
  int64_t size = 0;
  int64_t read = 0;         // bytes read so far
  bool readDone = false;
  uint32_t crc = 0xFFFFFFFFu;
  bool direct = false;      // stored without a stream
  std::deque<Piece> pieces; // direct: data read and not yet written
  Stream* stream = nullptr;
  int coding = kCodingLz;
  bool hasImage = false;
  PackImageLayout image;
  // The item's parts in its stream's chunks, in order, and how many went out.
  std::vector<std::pair<Chunk*, int>> parts;
  size_t partsWritten = 0;
  bool begun = false;
};

struct Segment {
  Item* item;
  uint64_t itemOffset;  // where the segment starts in its entry
  uint32_t offset;      // and in the chunk
  uint32_t size;
  bool itemStarts;
  bool itemEnds;
  size_t packedEnd = 0;  // end of the segment's packed bytes in the chunk's output
};

struct Record {
  uint32_t offset;  // in the chunk
  uint8_t flags;
  std::vector<uint8_t> body;
};

struct Chunk {
  Stream* stream = nullptr;
  int coding = kCodingLz;
  uint64_t streamOffset = 0;
  uint8_t* raw = nullptr;
  uint8_t* coded = nullptr;  // raw with the filtered blocks transformed (null: none)
  uint32_t size = 0;
  uint32_t capacity = 0;
  std::vector<Segment> segments;
  std::vector<PackFilterBlock> blocks;  // chosen by the filter job, in order
  std::vector<uint32_t> blockSegment;   // the segment of each block
  std::vector<Record> records;
  std::vector<Chunk*> history;  // earlier chunks the coder reads
  std::vector<uint8_t> packed;
  bool closed = false;
  bool filterSubmitted = false, filtered = false;
  bool numbered = false;
  bool codeSubmitted = false, codeDone = false;
  int readers = 0;      // jobs that will read this chunk's bytes as history
  int partsLeft = 0;    // item parts not yet written
  bool failed = false;  // the coder had no memory

  const uint8_t* Data() const { return coded != nullptr ? coded : raw; }
};

struct Stream {
  bool solid = false;
  bool closed = false;
  uint64_t size = 0;
  uint32_t history = 0;
  std::deque<Chunk*> chunks;  // alive, in stream order
  Chunk* open = nullptr;
  uint64_t sideBytes = 0;     // bytes of stored entries read while `open` is open
  int decision = kUndecided;
  uint64_t decisionEnd = 0;   // the decision covers the chunks below this stream offset (0: not fixed yet)
  bool wroteCompressed = false;
  bool forceDecision = false;
  // Filters defined in the decoder: the number of each type, -1 when none.
  int numbers[8];
  int defined = 0;
  // PPM: one model for the stream; its chunks are coded one after another.
  PpmEncoder* ppm = nullptr;
  bool ppmUsed = false;          // a PPM block was started in this stream
  bool ppmRunning = false;
  std::deque<Chunk*> ppmWaiting;
  std::vector<uint8_t> ppmOut;   // the range coder appends here
  int items = 0;                 // items not yet written
};

struct Job {
  int kind;
  Chunk* chunk;
};

struct Worker {
  PackPipelineState* owner = nullptr;
  OsThread thread = nullptr;
  LzEncoder* lz = nullptr;
  std::vector<uint8_t> scratch;
};

}  // namespace

struct PackPipelineState {
  PackCompression settings;
  PackPipelineSink* sink = nullptr;
  int lzLevel = kPackDefaultLevel;
  int ppmOrder = 6, ppmMegabytes = 64;
  uint32_t history = 0;
  uint32_t chunkSize = kChunkSize;
  uint64_t heldLimit = 0;
  uint64_t held = 0;  // bytes of entry data in memory

  std::deque<Item*> queue;  // items in archive order, not yet written
  std::vector<Stream*> streams;  // alive, in order of creation
  Stream* solidStream = nullptr;
  std::vector<PpmEncoder*> ppmFree;
  int ppmCount = 0;

  // Shared with the workers, under `lock`.
  OsLock lock = nullptr;
  OsSemaphore work = nullptr;
  OsSemaphore done = nullptr;
  std::deque<Job> pending;
  std::vector<Job> finished;
  bool stopping = false;
  int outstanding = 0;  // jobs submitted and not yet collected
  std::vector<Worker*> workers;

  bool failed = false;
  bool outOfMemory = false;

  ~PackPipelineState();
  void Submit(int kind, Chunk* chunk);
  void RunJob(Worker* w, const Job& job);
  void RunFilter(Worker* w, Chunk* c);
  void RunLz(Worker* w, Chunk* c);
  void RunPpm(Chunk* c);

  bool Pump(bool wait, bool* progress = nullptr);
  bool Throttle();
  void Collect(const Job& job);
  void NumberFilters(Stream* st);
  void SubmitReady(Stream* st);
  void SubmitPpm();
  void Decide(Stream* st);
  bool WriteReady(bool* progress);
  bool WriteItem(Item* item, bool* progress, bool* complete);
  void Release(Stream* st);
  void FreeData(Chunk* c);

  Stream* NewStream(bool solid);
  Chunk* OpenChunk(Stream* st, int coding, uint64_t expected);
  void CloseChunk(Stream* st);
  void CloseStream(Stream* st);
  void Append(Item* item, const uint8_t* data, uint32_t size);
  uint8_t* Allocate(uint32_t size);
  void Free(uint8_t* p, uint32_t size);
};

namespace {

void WorkerMain(void* argument) {
  Worker* w = static_cast<Worker*>(argument);
  PackPipelineState* s = w->owner;
  for (;;) {
    OsSemaphoreWait(s->work);
    OsAcquire(s->lock);
    if (s->stopping) {
      OsRelease(s->lock);
      return;
    }
    Job job = s->pending.front();
    s->pending.pop_front();
    OsRelease(s->lock);
    s->RunJob(w, job);
    OsAcquire(s->lock);
    s->finished.push_back(job);
    OsRelease(s->lock);
    OsSemaphorePost(s->done, 1);
  }
}

}  // namespace

PackPipelineState::~PackPipelineState() {
  if (lock != nullptr) {
    OsAcquire(lock);
    stopping = true;
    OsRelease(lock);
  }
  if (work != nullptr) OsSemaphorePost(work, int(workers.size()));
  for (Worker* w : workers) {
    OsJoinThread(w->thread);
    delete w->lz;
    delete w;
  }
  for (Item* item : queue) {
    for (Piece& p : item->pieces) Free(p.data, p.size);
    delete item;
  }
  for (Stream* st : streams) {
    for (Chunk* c : st->chunks) {
      FreeData(c);
      delete c;
    }
    if (st->open != nullptr && std::find(st->chunks.begin(), st->chunks.end(), st->open) == st->chunks.end()) {
      FreeData(st->open);
      delete st->open;
    }
    delete st->ppm;
    delete st;
  }
  for (PpmEncoder* e : ppmFree) delete e;
  OsDestroySemaphore(work);
  OsDestroySemaphore(done);
  OsDestroyLock(lock);
}

uint8_t* PackPipelineState::Allocate(uint32_t size) {
  uint8_t* p = static_cast<uint8_t*>(MemAlloc(size));
  if (p == nullptr) ::OutOfMemory();
  held += size;
  return p;
}

void PackPipelineState::Free(uint8_t* p, uint32_t size) {
  if (p == nullptr) return;
  MemFree(p);
  held -= size;
}

void PackPipelineState::FreeData(Chunk* c) {
  Free(c->raw, c->capacity);
  Free(c->coded, c->capacity);
  c->raw = c->coded = nullptr;
}

void PackPipelineState::Submit(int kind, Chunk* chunk) {
  OsAcquire(lock);
  pending.push_back(Job{kind, chunk});
  outstanding++;
  OsRelease(lock);
  OsSemaphorePost(work, 1);
}

// ---- Jobs (on the workers) ---------------------------------------------------

void PackPipelineState::RunJob(Worker* w, const Job& job) {
  switch (job.kind) {
    case kJobFilter: RunFilter(w, job.chunk); break;
    case kJobLz: RunLz(w, job.chunk); break;
    default: RunPpm(job.chunk); break;
  }
}

// Chooses the filtered blocks of each segment (in pieces that start at
// multiples of kPieceSize in the entry) and transforms them into `coded`.
void PackPipelineState::RunFilter(Worker* w, Chunk* c) {
  for (size_t si = 0; si < c->segments.size(); si++) {
    const Segment& seg = c->segments[si];
    uint64_t end = seg.itemOffset + seg.size;
    for (uint64_t at = seg.itemOffset; at < end;) {
      uint64_t next = std::min<uint64_t>(end, (at / kPieceSize + 1) * kPieceSize);
      PackChooseFilters(c->raw + seg.offset + (at - seg.itemOffset), size_t(next - at), at, &c->blocks,
                        seg.item->hasImage ? &seg.item->image : nullptr);
      c->blockSegment.resize(c->blocks.size(), uint32_t(si));
      at = next;
    }
  }
  // Only the transforms chosen above are produced.
  size_t kept = 0;
  for (size_t b = 0; b < c->blocks.size(); b++) {
    PackFilterType t = c->blocks[b].type;
    if (t != kPackFilterE8 && t != kPackFilterE8E9 && t != kPackFilterDelta && t != kPackFilterAudio &&
        t != kPackFilterRgb)
      continue;
    c->blocks[kept] = c->blocks[b];
    c->blockSegment[kept] = c->blockSegment[b];
    kept++;
  }
  c->blocks.resize(kept);
  c->blockSegment.resize(kept);
  if (kept == 0) return;
  c->coded = static_cast<uint8_t*>(MemAlloc(c->capacity));
  if (c->coded == nullptr) ::OutOfMemory();
  memcpy(c->coded, c->raw, c->size);
  for (size_t b = 0; b < c->blocks.size(); b++) {
    const PackFilterBlock& block = c->blocks[b];
    const Segment& seg = c->segments[c->blockSegment[b]];
    uint8_t* p = c->coded + seg.offset + (block.offset - seg.itemOffset);
    if (block.type == kPackFilterE8 || block.type == kPackFilterE8E9) {
      // The decoder passes the block's position in the entry as its offset.
      PackX86Encode(p, block.size, uint32_t(block.offset), block.type == kPackFilterE8E9);
      continue;
    }
    w->scratch.resize(block.size);
    if (block.type == kPackFilterRgb)
      PackRgbEncode(p, block.size, block.channels, block.posR, w->scratch.data());
    else if (block.type == kPackFilterDelta)
      PackDeltaEncode(p, block.size, block.channels, w->scratch.data());
    else
      PackAudioEncode(p, block.size, block.channels, w->scratch.data());
    memcpy(p, w->scratch.data(), block.size);
  }
}

void PackPipelineState::RunLz(Worker* w, Chunk* c) {
  if (w->lz == nullptr) w->lz = new LzEncoder(lzLevel);
  LzEncoder& e = *w->lz;
  e.Restart();
  // The stream before the chunk, as the decoder's window holds it.
  uint64_t from = c->streamOffset > history ? c->streamOffset - history : 0;
  for (Chunk* h : c->history) {
    uint64_t start = std::max(from, h->streamOffset);
    uint64_t end = h->streamOffset + h->size;
    if (start < end) e.Prime(h->Data() + (start - h->streamOffset), size_t(end - start));
  }
  const uint8_t* data = c->Data();
  e.SetLiteralOnly(PackLooksIncompressible(data, c->size));
  size_t record = 0;
  for (size_t i = 0; i < c->segments.size(); i++) {
    Segment& seg = c->segments[i];
    if (i > 0) e.Begin(true);
    for (; record < c->records.size() && c->records[record].offset < seg.offset + seg.size; record++) {
      const Record& r = c->records[record];
      e.AddFilterRecord(r.offset - seg.offset, r.flags, r.body.data(), uint32_t(r.body.size()));
    }
    e.Encode(data + seg.offset, seg.size, false, &c->packed);
    int how = !seg.itemEnds ? LzEncoder::kEndBlock
              : i + 1 < c->segments.size() ? LzEncoder::kEndEntry
                                             : LzEncoder::kEndEntryNewTables;
    e.Finish(how, &c->packed);
    seg.packedEnd = c->packed.size();
  }
}

void PackPipelineState::RunPpm(Chunk* c) {
  Stream* st = c->stream;
  PpmEncoder& e = *st->ppm;
  for (Segment& seg : c->segments) {
    const uint8_t* data = c->raw + seg.offset;
    if (seg.itemStarts) {
      if (!st->ppmUsed) e.Reset();
      st->ppmUsed = true;
      // The escape character is picked from the entry's first chunk.
      if (!e.Begin(&st->ppmOut, data, seg.size)) {
        c->failed = true;
        return;
      }
    }
    e.Feed(data, seg.size);
    if (seg.itemEnds) e.End();
    c->packed.insert(c->packed.end(), st->ppmOut.begin(), st->ppmOut.end());
    st->ppmOut.clear();
    seg.packedEnd = c->packed.size();
  }
}

// ---- Streams and chunks (calling thread) ---------------------------------------

Stream* PackPipelineState::NewStream(bool solid) {
  Stream* st = new Stream;
  st->solid = solid;
  st->history = history;
  for (int& n : st->numbers) n = -1;
  streams.push_back(st);
  return st;
}

// expected: bytes known to be on their way (the rest of the entry).  The
// buffer starts at that size and grows towards the chunk size only in a
// solid stream, where more entries may follow.
Chunk* PackPipelineState::OpenChunk(Stream* st, int coding, uint64_t expected) {
  Chunk* c = new Chunk;
  c->stream = st;
  c->coding = coding;
  c->streamOffset = st->size;
  c->capacity = uint32_t(std::min<uint64_t>(chunkSize, std::max<uint64_t>(expected, st->solid ? 65536 : 1)));
  c->raw = Allocate(c->capacity);
  st->open = c;
  st->sideBytes = 0;
  st->chunks.push_back(c);
  // The earlier chunks whose bytes lie within the history.
  if (coding == kCodingLz && st->history > 0) {
    uint64_t from = c->streamOffset > st->history ? c->streamOffset - st->history : 0;
    for (Chunk* h : st->chunks)
      if (h != c && h->streamOffset + h->size > from) {
        c->history.push_back(h);
        h->readers++;
      }
  }
  return c;
}

void PackPipelineState::CloseChunk(Stream* st) {
  Chunk* c = st->open;
  if (c == nullptr) return;
  st->open = nullptr;
  c->closed = true;
  if (c->coding == kCodingLz && settings.method.filters && st->decision != kStore) {
    c->filterSubmitted = true;
    Submit(kJobFilter, c);
  } else {
    c->filtered = true;
  }
  NumberFilters(st);
  SubmitReady(st);
}

void PackPipelineState::CloseStream(Stream* st) {
  CloseChunk(st);
  st->closed = true;
}

// Adds entry bytes to the item's stream, opening chunks as they fill.
void PackPipelineState::Append(Item* item, const uint8_t* data, uint32_t size) {
  Stream* st = item->stream;
  while (size > 0) {
    Chunk* c = st->open;
    if (c != nullptr && c->coding == item->coding && c->size == c->capacity && c->capacity < chunkSize) {
      // Room for the rest of this entry, at least double, at most a chunk.
      uint64_t want = std::max<uint64_t>(uint64_t(c->capacity) * 2, uint64_t(c->size) + uint64_t(item->size - item->read));
      uint32_t grown = uint32_t(std::min<uint64_t>(chunkSize, want));
      uint8_t* p = static_cast<uint8_t*>(MemRealloc(c->raw, grown));
      if (p == nullptr) ::OutOfMemory();
      held += grown - c->capacity;
      c->raw = p;
      c->capacity = grown;
    }
    if (c != nullptr && (c->coding != item->coding || c->size == c->capacity)) {
      CloseChunk(st);
      c = nullptr;
    }
    if (c == nullptr) c = OpenChunk(st, item->coding, uint64_t(item->size - item->read));
    uint32_t n = std::min(size, c->capacity - c->size);
    memcpy(c->raw + c->size, data, n);
    uint64_t itemOffset = uint64_t(item->read);
    if (!c->segments.empty() && c->segments.back().item == item) {
      c->segments.back().size += n;
    } else {
      Segment seg;
      seg.item = item;
      seg.itemOffset = itemOffset;
      seg.offset = c->size;
      seg.size = n;
      seg.itemStarts = itemOffset == 0;
      seg.itemEnds = false;
      c->segments.push_back(seg);
      item->parts.push_back({c, int(c->segments.size() - 1)});
      c->partsLeft++;
    }
    item->read += n;
    c->segments.back().itemEnds = item->read == item->size;
    c->size += n;
    st->size += n;
    data += n;
    size -= n;
    if (c->size == chunkSize) CloseChunk(st);
  }
}

// Numbers the filters of the stream's chunks in order, as far as their
// filter jobs are done: the decoder defines a filter at its first use and
// refers to it by number afterwards.
void PackPipelineState::NumberFilters(Stream* st) {
  for (Chunk* c : st->chunks) {
    if (c->numbered) continue;
    if (!c->filtered) return;
    for (size_t b = 0; b < c->blocks.size(); b++) {
      const PackFilterBlock& block = c->blocks[b];
      const Segment& seg = c->segments[c->blockSegment[b]];
      PackFilterRecord r;
      r.hasNumber = true;
      int& number = st->numbers[block.type & 7];
      bool fresh = number < 0;
      r.number = uint32_t((fresh ? st->defined : number) + 1);
      if (fresh) r.program = &PackStandardProgram(block.type);
      r.start = 0;
      r.hasLength = true;
      r.length = block.size;
      if (block.type == kPackFilterDelta || block.type == kPackFilterAudio) {
        r.registerMask = 1;
        r.registers[0] = block.channels;
      } else if (block.type == kPackFilterRgb) {
        r.registerMask = 3;
        r.registers[0] = block.channels + 3;
        r.registers[1] = block.posR;
      }
      Record record;
      record.offset = seg.offset + uint32_t(block.offset - seg.itemOffset);
      record.flags = PackFilterRecordBody(r, &record.body);
      c->records.push_back(record);
      if (fresh) number = st->defined++;
    }
    c->numbered = true;
  }
}

// Submits the coding of the stream's chunks whose inputs are ready: their
// own filters numbered, and the chunks of their history filtered.
void PackPipelineState::SubmitReady(Stream* st) {
  for (Chunk* c : st->chunks) {
    if (!c->closed || c->codeSubmitted || !c->numbered) continue;
    if (st->decision == kStore) continue;
    if (c->coding == kCodingPpm) {
      c->codeSubmitted = true;
      st->ppmWaiting.push_back(c);
      continue;
    }
    bool ready = true;
    for (Chunk* h : c->history) ready = ready && h->filtered;
    if (!ready) continue;
    c->codeSubmitted = true;
    Submit(kJobLz, c);
  }
  SubmitPpm();
}

// PPM chunks run one at a time per stream, on a model taken from a pool of
// at most one per thread (the models are large).
void PackPipelineState::SubmitPpm() {
  for (Stream* st : streams) {
    if (st->ppmRunning || st->ppmWaiting.empty()) continue;
    if (st->ppm == nullptr) {
      if (!ppmFree.empty()) {
        st->ppm = ppmFree.back();
        ppmFree.pop_back();
      } else if (ppmCount < settings.threads) {
        PpmOptions options;
        options.order = ppmOrder;
        options.memoryMegabytes = ppmMegabytes;
        st->ppm = new PpmEncoder(options);
        ppmCount++;
      } else {
        return;  // later streams wait for a model too, so the order holds
      }
    }
    Chunk* c = st->ppmWaiting.front();
    st->ppmWaiting.pop_front();
    st->ppmRunning = true;
    Submit(kJobPpm, c);
  }
}

void PackPipelineState::Collect(const Job& job) {
  Chunk* c = job.chunk;
  Stream* st = c->stream;
  if (job.kind == kJobFilter) {
    c->filtered = true;
    if (c->coded != nullptr) held += c->capacity;
    NumberFilters(st);
    SubmitReady(st);
    return;
  }
  c->codeDone = true;
  if (c->failed) {
    failed = true;
    outOfMemory = true;
  }
  for (Chunk* h : c->history) h->readers--;
  c->history.clear();
  if (job.kind == kJobPpm) {
    st->ppmRunning = false;
    if (st->closed && st->ppmWaiting.empty() && st->open == nullptr) {
      bool more = false;
      for (Chunk* x : st->chunks) more = more || (x->coding == kCodingPpm && !x->codeDone);
      if (!more && st->ppm != nullptr) {
        ppmFree.push_back(st->ppm);
        st->ppm = nullptr;
      }
    }
    SubmitPpm();
  }
}

// A stream is stored when its first chunk, or all of it when shorter, does
// not get smaller.  The chunks that decide are fixed by the data alone:
// those below the end of the first chunk.
void PackPipelineState::Decide(Stream* st) {
  if (st->decision != kUndecided || st->chunks.empty()) return;
  Chunk* first = st->chunks.front();
  if (st->decisionEnd == 0) {
    if (!first->closed && !st->forceDecision) return;
    st->decisionEnd = first->streamOffset + first->size;
  }
  uint64_t raw = 0, packed = 0;
  for (Chunk* c : st->chunks) {
    if (c->streamOffset >= st->decisionEnd) break;
    if (!c->codeDone) return;
    raw += c->size;
    packed += c->packed.size();
  }
  st->decision = packed < raw ? kCompress : kStore;
  // Entries that come later go out stored on their own.
  if (st->decision == kStore) CloseChunk(st);
}

// ---- Output (calling thread) ---------------------------------------------------

bool PackPipelineState::WriteItem(Item* item, bool* progress, bool* complete) {
  *complete = false;
  if (!item->file) {
    if (!sink->PipelineOther(item->tag)) return false;
    *progress = *complete = true;
    return true;
  }
  Stream* st = item->stream;
  if (!item->direct && st == nullptr) return true;  // its first piece is not read yet
  bool stored = item->direct || st->decision == kStore;
  if (!item->direct && st->decision == kUndecided) return true;
  if (!item->begun) {
    PackItemResult r;
    r.stored = stored;
    if (!stored) {
      r.kind = item->coding == kCodingPpm ? kPackMethodKindPpm : kPackMethodKindLz;
      r.solidContinue = st->solid && st->wroteCompressed;
      st->wroteCompressed = true;
    }
    if (!sink->PipelineBegin(item->tag, r)) return false;
    item->begun = true;
    *progress = true;
  }
  if (item->direct) {
    while (!item->pieces.empty()) {
      Piece p = item->pieces.front();
      item->pieces.pop_front();
      bool ok = sink->PipelineData(p.data, p.size);
      sink->PipelineProgress(p.size);
      Free(p.data, p.size);
      *progress = true;
      if (!ok) return false;
    }
    if (!item->readDone) return true;
  } else {
    while (item->partsWritten < item->parts.size()) {
      Chunk* c = item->parts[item->partsWritten].first;
      int index = item->parts[item->partsWritten].second;
      const Segment& seg = c->segments[size_t(index)];
      if (stored) {
        // A segment is complete once its chunk is closed or its entry read.
        if (!c->closed && item->read < item->size) return true;
        if (!sink->PipelineData(c->raw + seg.offset, seg.size)) return false;
      } else {
        if (!c->codeDone) return true;
        size_t from = index == 0 ? 0 : c->segments[size_t(index) - 1].packedEnd;
        if (seg.packedEnd > from && !sink->PipelineData(c->packed.data() + from, int64_t(seg.packedEnd - from)))
          return false;
      }
      sink->PipelineProgress(seg.size);
      item->partsWritten++;
      c->partsLeft--;
      *progress = true;
    }
    if (!item->readDone) return true;
  }
  if (!sink->PipelineEnd(~item->crc)) return false;
  if (st != nullptr) st->items--;
  *progress = *complete = true;
  return true;
}

bool PackPipelineState::WriteReady(bool* progress) {
  while (!queue.empty()) {
    Item* item = queue.front();
    bool complete = false;
    if (!WriteItem(item, progress, &complete)) return false;
    if (!complete) return true;
    queue.pop_front();
    delete item;
  }
  return true;
}

// Frees what no one needs any more: chunk bytes once coded (or written, in
// a stored stream), read by the chunks that take them as history, and too
// far back for any chunk still to come; then finished chunks and streams.
void PackPipelineState::Release(Stream* st) {
  for (Chunk* c : st->chunks) {
    if (c->raw == nullptr || !c->closed) continue;
    bool needed = c->readers > 0 || !c->filtered || (c->codeSubmitted && !c->codeDone);
    if (st->decision == kUndecided) needed = true;
    if (st->decision == kStore) needed = needed || c->partsLeft > 0;
    if (st->decision == kCompress && !c->codeDone) needed = true;
    bool reachable = !st->closed && c->streamOffset + c->size + st->history > st->size;
    if (st->decision == kCompress && c->coding == kCodingLz && reachable) needed = true;
    if (st->decision == kCompress && c->coding == kCodingPpm && reachable && st->solid) needed = true;
    if (!needed) FreeData(c);
  }
  while (!st->chunks.empty()) {
    Chunk* c = st->chunks.front();
    if (c->raw != nullptr || c->partsLeft > 0 || c == st->open || c->readers > 0) break;
    if (c->codeSubmitted && !c->codeDone) break;
    if (c->filterSubmitted && !c->filtered) break;
    st->chunks.pop_front();
    delete c;
  }
}

// One round: takes finished jobs, decides streams, writes what is ready and
// frees what is done.  With wait, sleeps until a job finishes when nothing
// could be done.  False when the sink failed or a coder ran out of memory.
bool PackPipelineState::Pump(bool wait, bool* progressOut) {
  for (;;) {
    std::vector<Job> jobs;
    OsAcquire(lock);
    jobs.swap(finished);
    OsRelease(lock);
    outstanding -= int(jobs.size());
    for (const Job& job : jobs) Collect(job);
    for (Stream* st : streams) Decide(st);
    bool progress = !jobs.empty();
    if (!failed && !WriteReady(&progress)) failed = true;
    for (size_t i = 0; i < streams.size();) {
      Stream* st = streams[i];
      Release(st);
      if (st->closed && st->chunks.empty() && st->items == 0 && st->open == nullptr && !st->ppmRunning) {
        if (st->ppm != nullptr) ppmFree.push_back(st->ppm);
        if (st == solidStream) solidStream = nullptr;
        delete st;
        streams.erase(streams.begin() + long(i));
        SubmitPpm();
        continue;
      }
      i++;
    }
    if (failed) return false;
    if (progressOut != nullptr) *progressOut = *progressOut || progress;
    if (!wait || progress || outstanding == 0) return true;
    OsSemaphoreWait(done);
  }
}

// Waits while too much is queued: entry data in memory or entries waiting
// to go out.  Goes on when nothing could move (the limits are soft).
bool PackPipelineState::Throttle() {
  while (held >= heldLimit || queue.size() >= kMaxQueued) {
    bool progress = false;
    if (!Pump(true, &progress)) return false;
    if (!progress && outstanding == 0) break;
  }
  return true;
}

// ---- PackPipeline -------------------------------------------------------------

PackPipeline::PackPipeline(const PackCompression& settings, PackPipelineSink* sink) : s(new PackPipelineState) {
  s->settings = settings;
  s->sink = sink;
  int threads = settings.threads < 1 ? 1 : settings.threads > kPackMaxThreads ? kPackMaxThreads : settings.threads;
  s->settings.threads = threads;
  int level = settings.method.level;
  if (level > kPackMaxLevel) level = kPackMaxLevel;
  if (level <= 0 || settings.method.kind == kPackMethodKindStore) {
    level = 0;
    s->settings.method.kind = kPackMethodKindStore;
  }
  s->settings.method.level = level;
  s->lzLevel = level < LzEncoder::kMinLevel ? LzEncoder::kMinLevel : level;
  PackPpmParameters(s->settings.method, &s->ppmOrder, &s->ppmMegabytes);
  s->history = kHistory[level];
  if (settings.chunkSize > 0) {
    // Tests cut small chunks; two of them make history enough.
    s->chunkSize = std::max<uint32_t>(settings.chunkSize, 4096);
    s->history = std::min<uint32_t>(s->history, 2 * s->chunkSize);
  }
  s->heldLimit = uint64_t(kHeldChunks + 2 * threads) * s->chunkSize;
}

PackPipeline::~PackPipeline() { delete s; }

bool PackPipeline::Start() {
  s->lock = OsCreateLock();
  s->work = OsCreateSemaphore();
  s->done = OsCreateSemaphore();
  if (s->lock == nullptr || s->work == nullptr || s->done == nullptr) return false;
  if (s->settings.method.kind == kPackMethodKindStore) return true;  // nothing to compress
  for (int i = 0; i < s->settings.threads; i++) {
    Worker* w = new Worker;
    w->owner = s;
    w->thread = OsStartThread(WorkerMain, w);
    if (w->thread == nullptr) {
      delete w;
      return !s->workers.empty();
    }
    s->workers.push_back(w);
  }
  return true;
}

bool PackPipeline::OutOfMemory() const { return s->outOfMemory; }

bool PackPipeline::AddOther(void* tag) {
  if (s->failed || !s->Throttle()) return false;
  Item* item = new Item;
  item->tag = tag;
  s->queue.push_back(item);
  return s->Pump(false);
}

PackPipeline::AddResult PackPipeline::AddFile(void* tag, int64_t size, PackInput* input) {
  if (s->failed || !s->Throttle()) return kFailed;
  Item* item = new Item;
  item->tag = tag;
  item->file = true;
  item->size = size;
  s->queue.push_back(item);
  const PackMethodSettings& m = s->settings.method;
  bool padded = false;
  bool first = true;
  while (item->read < size || first) {
    if (!s->Throttle()) return kFailed;
    uint32_t want = uint32_t(std::min<int64_t>(size - item->read, kPieceSize));
    uint8_t* buffer = want > 0 ? s->Allocate(want) : nullptr;
    int64_t got = 0;
    while (got < want) {
      int64_t n = padded ? 0 : input->Read(buffer + got, want - got);
      if (n < 0) {
        s->Free(buffer, want);
        // The item stays queued without its data: the archive is abandoned.
        return kReadError;
      }
      if (n == 0) {
        // The source ended early: keep the archive consistent with its
        // header by padding with zeros.
        padded = true;
        memset(buffer + got, 0, size_t(want - got));
        n = want - got;
      }
      got += n;
    }
    item->crc = Crc32Update(item->crc, buffer, size_t(want));
    if (first) {
      first = false;
      // What becomes of the entry is decided on its first piece.
      bool store = size == 0 || m.kind == kPackMethodKindStore || PackLooksIncompressible(buffer, want);
      Stream* st = nullptr;
      if (!store) {
        if (s->settings.solid) {
          if (s->solidStream == nullptr) s->solidStream = s->NewStream(true);
          st = s->solidStream;
          if (st->decision == kStore) store = true;
        } else {
          st = s->NewStream(false);
        }
      }
      if (store) {
        item->direct = true;
        // Stored data read beside an open chunk counts towards closing it,
        // so that the chunk (and the decision on the stream) does not wait
        // behind an unbounded amount of it.
      } else {
        item->stream = st;
        st->items++;
        bool text = m.kind == kPackMethodKindPpm || (m.kind == kPackMethodKindAuto && PackLooksLikeText(buffer, want));
        item->coding = text ? kCodingPpm : kCodingLz;
        if (item->coding == kCodingLz && m.filters) item->hasImage = PackFindBitmap(buffer, want, &item->image);
      }
    }
    if (item->direct) {
      item->read += want;
      if (want > 0) item->pieces.push_back(Piece{buffer, want});
      if (s->solidStream != nullptr && s->solidStream->open != nullptr) {
        s->solidStream->sideBytes += want;
        if (s->solidStream->sideBytes >= s->chunkSize) s->CloseChunk(s->solidStream);
      }
    } else {
      s->Append(item, buffer, want);
      s->Free(buffer, want);
    }
    if (item->read >= size) break;
    if (!s->Pump(false)) return kFailed;
  }
  item->readDone = true;
  if (item->stream != nullptr && !item->stream->solid) s->CloseStream(item->stream);
  if (!s->Pump(false)) return kFailed;
  return padded ? kAddedPadded : kAdded;
}

bool PackPipeline::Drain() {
  if (s->failed) return false;
  for (Stream* st : s->streams) {
    s->CloseChunk(st);
    st->forceDecision = true;
  }
  while (!s->queue.empty()) {
    bool progress = false;
    if (!s->Pump(true, &progress)) return false;
    if (!progress && s->outstanding == 0) {
      // Nothing runs and nothing went out: PPM chunks waiting for a model
      // are all that could be left.
      s->SubmitPpm();
      if (s->outstanding == 0) return false;
    }
  }
  for (Stream* st : s->streams) st->forceDecision = false;
  return true;
}
