#pragma once
// The owner of every host array the interpreter creates or keeps. An array in the pool has been made
// persistent with the host and is destroyed by destroy(); the pool's destructor leaves its arrays alone
// (owners call destroy() first).

#include "qy/qyarray.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/util_prim/map/set.hpp"

namespace CGI {

class QyArrayPool {
  public:
    explicit QyArrayPool(MemPool* aPool);
    ~QyArrayPool() {}
    QyArrayPool(const QyArrayPool&) = default;
    QyArrayPool& operator=(const QyArrayPool&) = default;

    void add(qyArray_tag* aArray);
    // Moves aArray from aFrom's set into this one; persistence is not touched.
    void acquire(QyArrayPool* aFrom, qyArray_tag* aArray);
    bool contains(qyArray_tag* aArray) const;
    // The caller takes ownership.
    void remove(qyArray_tag* aArray);
    // Destroyed even when it was not in the pool.
    void destroy(qyArray_tag* aArray);
    void destroy();
    MemPool* pool() const { return fPool; }

  private:
    MemPool* fPool;
    CG::IdSet<qyArray_tag*>* fArrays;
};

} // namespace CGI
