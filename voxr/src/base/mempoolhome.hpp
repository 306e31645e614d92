#pragma once
// Pools whose homes have room for their first blocks, for the owners inside the IR library that know
// their pools start small and most stay so (a function's graph).

#include "voxr/base/mempool.hpp"

#include <cstddef>

// The room a roomy home is made with for a request of aRoom bytes: 0 (no idea) and anything above the
// largest home give the largest, enough for a graph of some twenty nodes; others are rounded up to a
// step of kRoomStep, so that retired homes fall in few classes.
constexpr std::size_t kRoomStep = 16;
constexpr std::size_t kNumRoomClasses = 79;
std::size_t mempool_roomy_room(std::size_t aRoom);
// The class of a room that mempool_roomy_room gave, below kNumRoomClasses.
constexpr std::size_t mempool_room_class(std::size_t aRoom) {
    return (aRoom + kRoomStep - 1) / kRoomStep - 1;
}

// A new, empty pool labelled as mempool_create_at labels, whose home holds its first blocks up to a
// small function's graph: such a graph then costs one allocation of the system. aRoom as for
// mempool_roomy_room.
MemPool* mempool_create_roomy_at(const char* aFile, int aLine, std::size_t aRoom = 0);
// The first block of a fresh roomy pool, aBytes (at most a sized block's largest) right after the
// record, without a header: its owner finds the pool from its address (mempool_of_home_first). It goes
// back with the pool only.
void* mempool_alloc_home_first(MemPool* aPool, std::size_t aBytes);
// Whether the pool was made so (a retired record stays as it was made).
bool mempool_roomy(const MemPool* aPool);
// The room for blocks in its home after its record (0 for a plain pool).
std::size_t mempool_home_room(const MemPool* aPool);

// A pool of aCtx as cg_pool_create_ makes, but roomy: for the graph of a function. aRoom as for
// mempool_roomy_room: a home of today's room without it.
MemPool* cg_graph_pool_create(CG_Ctx* aCtx, const char* aFile, int aLine, std::size_t aRoom = 0);
// The bytes of one pool's record (a plain pool's whole home).
unsigned long long mempool_record_bytes();
// What aCtx keeps of the pools it was given back: their records and homes, and the addresses of those
// it let go.
unsigned long long cg_ctx_retired_bytes(const CG_Ctx* aCtx);

// For tests: starts the pool's counts of blocks in use (all, and those with a header) at these, as if
// that many blocks had been handed out, to reach the ends of the counts' fields. Gone with a reset.
void mempool_preset_counts_for_test(MemPool* aPool, unsigned long long aLiveBlocks, unsigned long long aHeaded);
// For tests: the records pools keep of their (tally, cache) pairs (see mempool_tally_gone).
std::size_t mempool_owner_records_for_test();
