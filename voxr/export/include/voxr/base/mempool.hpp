#pragma once
// Memory pools: arenas from which the IR and the objects tied to it take their memory. A block knows
// its pool, so a block is given back without naming the pool, and destroying a pool releases every
// block still in it at once.
//
// Small blocks are carved from large chunks and reused through per-size free lists; large blocks come
// from the system one by one. Blocks are aligned to 16 bytes and uninitialised.

#include <cstddef>
#include <cstdint>
#include <new>

// True in a build under the address sanitizer: there every block is an allocation of its own and freed
// memory goes back at once, so what the pool keeps, maps or reuses differs from a plain build.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kMempoolSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kMempoolSanitized = true;
#else
inline constexpr bool kMempoolSanitized = false;
#endif
#else
inline constexpr bool kMempoolSanitized = false;
#endif

struct MemPool;
struct MemPoolCache;
struct CG_Ctx;

// A new, empty pool; the label only names it in reports.
MemPool* mempool_create(const char* aLabel = nullptr);
// A new, empty pool labelled "FILE:LINE"; aFile must outlive the pool (a literal of the source).
MemPool* mempool_create_at(const char* aFile, int aLine);
// Releases the pool and every block still in it. A null pool is ignored.
void mempool_destroy(MemPool* aPool);
// Releases every block as mempool_destroy does but keeps the record, now of an empty pool of no owner,
// for mempool_revive: an owner that makes and drops pools by the thousand (a context, a pool per
// function's graph) keeps their records instead of a table of the pools it made, and a record given
// back twice is still there to be told from its own pools.
void mempool_retire(MemPool* aPool);
// As mempool_retire, but a plain pool of a cache keeps one of its chunks of at most aMostBytes for the
// pool it becomes again, which then starts in it: a context's analyses make and drop their pools
// function after function, each taking its chunks from the cache and giving them back. A pool that held
// no more than the largest plain chunk keeps its largest chunk, a larger one a chunk of the first size.
// Such a record holds the chunk (mempool_held_bytes) and stays of its owner, in no list; the bytes
// kept, 0 when it kept none (the record is then as mempool_retire leaves it).
std::size_t mempool_retire_keeping_a_chunk(MemPool* aPool, std::size_t aMostBytes);
// The retired record as a new, empty pool labelled as mempool_create_at labels.
MemPool* mempool_revive(MemPool* aRetired, const char* aFile, int aLine);
// A block of at least aBytes bytes. A size that cannot be met (the all-ones request that an overflowing
// element count turns into) is reported and then thrown as std::bad_alloc: never a short block.
void* mempool_alloc_fast(MemPool* aPool, unsigned long long aBytes);
// Gives a block back to the pool it came from. A null block is ignored.
void mempool_recycle(const void* aBlock);
// Blocks for objects that know their pool and their size when they go (the nodes and edges of a graph):
// they have no header, so they take only their bytes rounded to 8 and are aligned to 8. A sized block
// goes back with mempool_recycle_sized, given the same pool and size; mempool_of, mempool_block_bytes
// and mempool_recycle do not apply to it. Recycling one twice is reported as long as the block's second
// word held no value of the free mark's (no pointer does) while it was in use.
void* mempool_alloc_sized(MemPool* aPool, unsigned long long aBytes);
void mempool_recycle_sized(MemPool* aPool, const void* aBlock, unsigned long long aBytes);
// Bytes a sized block of aBytes takes in its pool.
unsigned long long mempool_sized_block_bytes(unsigned long long aBytes);
// The pool a block came from.
MemPool* mempool_of(const void* aBlock);
// The bytes of a pool's record, which starts its home (see mempool_of_home_first).
inline constexpr std::size_t kMempoolRecordBytes = 136;
// The pool of a block its home holds first, made without a header (a function's graph record): the
// record lies just before it.
inline MemPool* mempool_of_home_first(const void* aBlock) {
    return reinterpret_cast<MemPool*>(const_cast<char*>(static_cast<const char*>(aBlock)) - kMempoolRecordBytes);
}
// Bytes the block takes in its pool, with its header and rounding (0 for a null block).
unsigned long long mempool_block_bytes(const void* aBlock);
// Bytes in blocks handed out and not yet given back.
unsigned long long mempool_total(const MemPool* aPool);
// Largest mempool_total the pool has reached.
unsigned long long mempool_peak(const MemPool* aPool);
// Number of blocks handed out and not yet given back.
unsigned long long mempool_live_blocks(const MemPool* aPool);
// Bytes the blocks handed out take in the pool, with their headers and rounding.
unsigned long long mempool_used_bytes(const MemPool* aPool);
// Bytes the pool holds from the system for blocks: its chunks and the room of its home after its own
// record (blocks in use, free ones and room not carved yet), and its large blocks.
unsigned long long mempool_held_bytes(const MemPool* aPool);
// The part of mempool_held_bytes that the pool mapped itself (huge chunks of a large pool): memory the
// allocator's statistics do not see.
unsigned long long mempool_mapped_bytes(const MemPool* aPool);
// Gives back every block of the pool at once; the pool stays usable.
void mempool_reset(MemPool* aPool);
const char* mempool_label(const MemPool* aPool);

// Pools of one owner form a list (a context lists all of its pools, its own first). The walk starts at
// the first pool: mempool_list_next(first, current) is the pool after current, null after the last.
void mempool_list_insert_after(MemPool* aPosition, MemPool* aPool);
void mempool_list_unlink(MemPool* aPool);
// Whether the pool is in a list of pools.
bool mempool_listed(const MemPool* aPool);
MemPool* mempool_list_next(MemPool* aFirst, MemPool* aCurrent);
// A running sum of the bytes in use over several pools (those of one context), and its high-water mark,
// kept as blocks come and go so that asking costs nothing. A pool adds to at most one tally; setting it
// moves the pool's bytes from the old tally to the new one (null: none).
struct MemPoolTally {
    unsigned long long total = 0;
    unsigned long long peak = 0;
    void* owner = nullptr; // whose pools they are (a context), or null
};
void mempool_set_tally(MemPool* aPool, MemPoolTally* aTally);
// Both at once, as mempool_set_tally and mempool_set_cache one after the other.
void mempool_set_tally_and_cache(MemPool* aPool, MemPoolTally* aTally, MemPoolCache* aCache);
MemPoolTally* mempool_tally(const MemPool* aPool);
// Before a tally goes: no pool adds to it any longer (its owner destroyed them), and what the pools
// kept to find it is freed.
void mempool_tally_gone(MemPoolTally* aTally);
// Memory that pools of one owner give back, kept for the next of them up to a bound: the chunks and
// large blocks of a pool that is destroyed (or of a large block given back) go there instead of to
// the system, and a later pool takes them from there, so that an analysis made and dropped again and
// again does not fault in fresh pages each time. A kept large block serves a request of its size step
// or of a step up to half its size; a request that nothing kept serves first gives kept memory of
// other sizes back to the system, so that it does not lie idle beside the new (once such a pool took
// tens of megabytes, a pool that said how much may be kept gives back only the plain lists' while it
// stays, with all that is kept, within what an earlier one took with what was kept then, and an eighth
// more). Large blocks of more than
// a mebibyte go back to the system at once unless the pool said they may be kept (below). A pool uses at
// most one cache (null: none); the cache must outlive its pools. Sanitized builds keep nothing, so that
// their checks see every block.
struct MemPoolCache;
MemPoolCache* mempool_cache_create(unsigned long long aMaxBytes);
void mempool_cache_destroy(MemPoolCache* aCache);
unsigned long long mempool_cache_bytes(const MemPoolCache* aCache);
void mempool_set_cache(MemPool* aPool, MemPoolCache* aCache);
// Gives back what the cache keeps past its bound for the next build of a large analysis (below), for an
// owner that knows no such build follows soon: idle there, it cannot serve the allocator's other requests.
void mempool_cache_give_back_extra(MemPoolCache* aCache);
// A transform over the cache's owner is done: what is kept past the bound goes back unless the pools
// took some of it since the last such call (a build over the same function again uses it).
void mempool_cache_note_transform_done(MemPoolCache* aCache);
// A pool that will hold about aBytes may say so, best before its first block (an analysis of a large
// function does): from a few megabytes on it takes huge chunks from the start, and its cache keeps them,
// past its bound, up to the most such a pool has held, for the next such pool. An analysis built again
// and again over one large function then faults its memory in once. Sanitized builds ignore it.
void mempool_expect_bytes(MemPool* aPool, unsigned long long aBytes);
// What the pool gives back may be kept by its cache past the cache's bound, as a large pool's is, up to
// aBytes: an analysis built again and again over one graph passes the graph's own size, so that its
// next build finds its memory faulted in while no more than the graph's size lies idle. 0: none.
void mempool_keep_up_to(MemPool* aPool, unsigned long long aBytes);
// While the testing hook KRAVPoolInternalLeakDetection is on, destroying the pool with blocks still in
// use appends a line to PoolLeakReport.txt in aDirectory.
void mempool_set_leak_report_log_dir(MemPool* aPool, CG_Ctx* aCtx, const char* aDirectory);

// The pool form of new lives beside the pool itself: wherever a MemPool* can be named with this header,
// `new (pool) T` reaches the pool and never the standard placement form at the pool's own address.
namespace CG {

// What the pool form of new is given besides the pool; this library always passes the default.
struct Allocator {};

} // namespace CG

// A block of aSize bytes from aPool. A pool that cannot give the block yields null, and the new
// expression then runs no constructor and yields null too.
inline void* operator new(std::size_t aSize, MemPool* aPool, CG::Allocator const& = CG::Allocator(),
                          bool = false) noexcept {
    try {
        return mempool_alloc_fast(aPool, aSize);
    } catch (...) {
        return nullptr;
    }
}

// Takes the block back when the constructor of a pool new throws.
inline void operator delete(void* aBlock, MemPool*, CG::Allocator const&, bool) noexcept {
    mempool_recycle(aBlock);
}

