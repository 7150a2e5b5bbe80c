// Slab storage for tree nodes. A thread cuts blocks from its current slab by
// moving a cursor; every slab counts its live blocks, and the thread holds a
// large share of that count while the slab is current, so that frees (from any
// thread) need one atomic step per run of frees in one slab and allocations
// none. The slab is freed, or kept in the shared pool of spares, when the
// count reaches zero.
//
// Under AddressSanitizer blocks come from the allocator, one by one, so that
// misuse of freed nodes is still reported.
#include "parser/syntax/node_arena.hpp"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define VANDREL_NODE_ARENA_DIRECT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANDREL_NODE_ARENA_DIRECT 1
#endif
#endif

namespace vandrel::parser::node_arena {

#if defined(VANDREL_NODE_ARENA_DIRECT)

void* allocate(std::size_t size) { return ::operator new(size); }
void free(void* block) noexcept { ::operator delete(block); }
void trim() noexcept {}

#else

namespace {

constexpr std::size_t kSlabSize = std::size_t{64} * 1024; // also the slab alignment
constexpr std::align_val_t kSlabAlign{kSlabSize};
// The current slab's count starts here instead of at zero; the share left
// when the owner moves on is given back then.
constexpr std::uint32_t kOwnerShare = std::uint32_t{1} << 30;
// Empty slabs kept for reuse, shared by all threads (16 MiB: the tree of a
// large module). A file whose tree outgrows the spares pays for mapping and
// unmapping its slabs on every parse, which costs more than the parse
// itself. Shared rather than per thread: trees are often freed by threads
// that never build one (readers, index workers), and spares kept per thread
// would grow with the number of threads that ever dropped a tree and never
// be reused. `trim` hands the pool back to the allocator.
constexpr std::size_t kMaxSpareSlabs = 256;

struct Slab {
  std::atomic<std::uint32_t> live;
};
// Blocks start past the header, on their own cache line.
constexpr std::size_t kHeaderSize = 64;
static_assert(sizeof(Slab) <= kHeaderSize);

// Trivially destructible, so that it stays usable while the thread exits;
// the closer below hands everything back then.
struct ThreadArena {
  char* cursor = nullptr;
  char* limit = nullptr;
  Slab* current = nullptr;
  std::uint32_t handed_out = 0; // blocks cut from `current`
  // Frees of blocks of `pending_slab` not yet taken off its count: a tree is
  // freed slab by slab, so one atomic step serves a run of frees. At most one
  // slab per thread waits for its release this way.
  Slab* pending_slab = nullptr;
  std::uint32_t pending_frees = 0;
  bool armed = false;  // the closer is registered for this thread
  bool closed = false; // the thread is exiting
};
thread_local ThreadArena arena;

void delete_slab(Slab* s) {
  s->~Slab();
  ::operator delete(static_cast<void*>(s), kSlabAlign);
}

// The shared pool; a slab is taken or given back once per 64 KiB of tree.
struct SparePool {
  std::mutex mutex;
  Slab* slabs[kMaxSpareSlabs] = {};
  std::size_t count = 0;
};
SparePool& spares() {
  static SparePool* pool = new SparePool(); // never destroyed: threads may free slabs during exit
  return *pool;
}

Slab* take_spare() {
  SparePool& pool = spares();
  std::lock_guard lock(pool.mutex);
  return pool.count > 0 ? pool.slabs[--pool.count] : nullptr;
}

// Every block of `s` is free: keep it as a spare or hand it back.
void release_slab(Slab* s) {
  {
    SparePool& pool = spares();
    std::lock_guard lock(pool.mutex);
    if (pool.count < kMaxSpareSlabs) {
      pool.slabs[pool.count++] = s;
      return;
    }
  }
  delete_slab(s);
}

// Takes `count` frees off the count of `s`.
void settle(Slab* s, std::uint32_t count) {
  if (s->live.fetch_sub(count, std::memory_order_acq_rel) == count) release_slab(s);
}

void settle_pending(ThreadArena& a) {
  Slab* s = a.pending_slab;
  if (!s) return;
  a.pending_slab = nullptr;
  settle(s, a.pending_frees);
}

// Drops the owner's share of the current slab.
void retire_current(ThreadArena& a) {
  Slab* s = a.current;
  if (!s) return;
  a.current = nullptr;
  a.cursor = a.limit = nullptr;
  settle(s, kOwnerShare - a.handed_out);
}

struct Closer {
  ~Closer() {
    ThreadArena& a = arena;
    a.closed = true;
    settle_pending(a);
    retire_current(a);
  }
};
thread_local Closer closer;

void start_slab(ThreadArena& a) {
  if (!a.armed) {
    a.armed = true;
    static_cast<void>(&closer); // registers its destructor for this thread
  }
  retire_current(a);
  void* memory = take_spare();
  if (memory == nullptr) memory = ::operator new(kSlabSize, kSlabAlign);
  Slab* s = ::new (memory) Slab{kOwnerShare};
  a.current = s;
  a.handed_out = 0;
  a.cursor = static_cast<char*>(memory) + kHeaderSize;
  a.limit = static_cast<char*>(memory) + kSlabSize;
}

} // namespace

void* allocate(std::size_t size) {
  size = (size + alignof(void*) - 1) & ~(alignof(void*) - 1);
  ThreadArena& a = arena;
  if (static_cast<std::size_t>(a.limit - a.cursor) < size) start_slab(a);
  void* block = a.cursor;
  a.cursor += size;
  ++a.handed_out;
  return block;
}

void free(void* block) noexcept {
  auto* s = reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(block) & ~(kSlabSize - 1));
  ThreadArena& a = arena;
  if (s == a.pending_slab) {
    ++a.pending_frees;
    return;
  }
  if (a.closed) {
    settle(s, 1);
    return;
  }
  if (!a.armed) {
    a.armed = true;
    static_cast<void>(&closer); // registers its destructor for this thread
  }
  settle_pending(a);
  a.pending_slab = s;
  a.pending_frees = 1;
}

void trim() noexcept {
  ThreadArena& a = arena;
  settle_pending(a);
  while (Slab* s = take_spare()) delete_slab(s);
}

#endif

} // namespace vandrel::parser::node_arena
