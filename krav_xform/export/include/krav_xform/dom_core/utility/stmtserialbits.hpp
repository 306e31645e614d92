#pragma once
// A set of statements as bits by serial, for a walk that asks of every statement whether it was noted.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "voxr/cfg/node.hpp"

namespace CG {

class StmtSerialBits {
  public:
    // Exactly the given statements, in one fill: the statements are listed first because a graph's
    // serials run far past its nodes after a few passes.
    void assign(const std::vector<const Stmt*>& aStmts) { assign(aStmts.begin(), aStmts.end()); }
    template <class It> void assign(It aBegin, It aEnd) {
        unsigned top = 0;
        for (It it = aBegin; it != aEnd; ++it)
            top = std::max(top, (*it)->serial());
        fBits.assign(aBegin == aEnd ? 0 : top / 64 + 1, 0);
        for (It it = aBegin; it != aEnd; ++it)
            fBits[(*it)->serial() / 64] |= std::uint64_t(1) << ((*it)->serial() % 64);
    }
    bool has(const Stmt* aStmt) const {
        const unsigned serial = aStmt->serial();
        return serial / 64 < fBits.size() && (fBits[serial / 64] >> (serial % 64) & 1);
    }
    void release() { std::vector<std::uint64_t>().swap(fBits); }

  private:
    std::vector<std::uint64_t> fBits;
};

} // namespace CG
