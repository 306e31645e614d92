#pragma once
// Pools whose homes have room for their first blocks, for the owners inside the IR library that know
// their pools start small and most stay so (a function's graph).

#include "voxr/base/mempool.hpp"

// A new, empty pool labelled as mempool_create_at labels, whose home holds its first blocks up to a
// small function's graph: such a graph then costs one allocation of the system.
MemPool* mempool_create_roomy_at(const char* aFile, int aLine);
// Whether the pool was made so (a retired record stays as it was made).
bool mempool_roomy(const MemPool* aPool);

// A pool of aCtx as cg_pool_create_ makes, but roomy: for the graph of a function.
MemPool* cg_graph_pool_create(CG_Ctx* aCtx, const char* aFile, int aLine);
// The bytes of one pool's record (a plain pool's whole home).
unsigned long long mempool_record_bytes();
// What aCtx keeps of the pools it was given back: their records and homes, and the addresses of those
// it let go.
unsigned long long cg_ctx_retired_bytes(const CG_Ctx* aCtx);
