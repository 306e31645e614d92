// Towers of wrapping integer casts shortened to the casts that change a value. Along the tower the
// bits above each width that occurs end up as copies of the sign bit, as zeros, or cut off; the tower
// keeps at most a cast to the signed type at which sign extension starts, one to the unsigned type at
// which zero extension starts, and the conversion to its own result type. The plan is made on the
// tower as it stands and applied only when every cast it keeps exists.

#include <algorithm>

#include "krav_xform/peephole/peepholeutil.hpp"
#include "voxr/cfg/core.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/type/type.hpp"

namespace CG::peephole {

namespace {

// Taller towers are left as they are: the plan works on arrays of the walk's own stack.
constexpr int kMaxTower = 32;

// A cast as C converts integers: wrapping, no overflow request.
bool wrapsLikeC(const Expr* aExpr) {
    const MathModes& m = aExpr->mathModes();
    return !m.saturates() && !m.fBreakOnOverflow && !(aExpr->flags() & Node::kOverflowCheck);
}

struct IntView {
    int fBits = 0;
    bool fSigned = false;
};

bool intView(const Expr* aExpr, IntView& aView) {
    const IntegerType* t = aExpr ? IntegerType::cast(aExpr->type()) : nullptr;
    if (!t || t->numBits() < 1)
        return false;
    aView = {t->numBits(), t->isSigned()};
    return true;
}

struct Tower {
    int fSize = 0;
    Expr* fNodes[kMaxTower + 1];
    IntView fViews[kMaxTower + 1];
};

// The tower from its bottom operand (index 0) up to aTop, when every cast of it converts integers as C
// does and the bottom is an integer too.
bool integerTower(CastExpr* aTop, Tower& aTower) {
    Expr* cur = aTop;
    int n = 0;
    while (CastExpr* c = CastExpr::cast(cur)) {
        if (n == kMaxTower || !intView(c, aTower.fViews[n]) || !wrapsLikeC(c))
            return false;
        aTower.fNodes[n++] = c;
        cur = c->expr();
    }
    if (!cur || !intView(cur, aTower.fViews[n]))
        return false;
    aTower.fNodes[n++] = cur;
    std::reverse(aTower.fNodes, aTower.fNodes + n);
    std::reverse(aTower.fViews, aTower.fViews + n);
    aTower.fSize = n;
    return true;
}

// The nodes of the tower to keep, bottom up (index 0, the bottom operand, always), or false when the
// tower needs every cast it has or a cast the plan wants is missing. Each width that occurs carries the
// effect on the bits above it: '-' none yet, 's' sign copies, 'z' zeros, 't' cut off.
bool planIntegerCastList(const Tower& aTower, int* aKeep, int& aNumKeep) {
    const int n = aTower.fSize;
    const IntView* views = aTower.fViews;
    int widths[kMaxTower + 1];
    char effects[kMaxTower + 1];
    int numWidths = 0;
    for (int i = 0; i < n; ++i) {
        int k = 0;
        while (k < numWidths && widths[k] != views[i].fBits)
            ++k;
        if (k == numWidths) {
            widths[numWidths] = views[i].fBits;
            effects[numWidths++] = '-';
        }
    }
    for (int i = 1; i < n; ++i) {
        const int p = views[i - 1].fBits;
        const int q = views[i].fBits;
        if (q < p) {
            for (int k = 0; k < numWidths; ++k)
                if (widths[k] >= q)
                    effects[k] = 't';
        } else if (q > p) {
            char mark = views[i - 1].fSigned ? 's' : 'z';
            for (int k = 0; k < numWidths && mark == 's'; ++k)
                if (widths[k] < p && effects[k] == 'z')
                    mark = 'z';
            for (int k = 0; k < numWidths; ++k)
                if (widths[k] >= p && widths[k] < q)
                    effects[k] = mark;
        }
    }
    int signAt = -1;
    int zeroAt = -1;
    for (int k = 0; k < numWidths; ++k) {
        if (effects[k] == 's' && (signAt < 0 || widths[k] < signAt))
            signAt = widths[k];
        if (effects[k] == 'z' && (zeroAt < 0 || widths[k] < zeroAt))
            zeroAt = widths[k];
    }
    int cur = 0;
    aNumKeep = 0;
    aKeep[aNumKeep++] = 0;
    // The first node from cur up of that width and signedness; the casts passed over go.
    auto place = [&](int aBits, bool aSigned) {
        for (int j = cur; j < n; ++j)
            if (views[j].fBits == aBits && views[j].fSigned == aSigned) {
                if (j != cur)
                    aKeep[aNumKeep++] = j;
                cur = j;
                return true;
            }
        return false;
    };
    if (signAt >= 0 && !place(signAt, true))
        return false;
    if (zeroAt >= 0 && !place(zeroAt, false))
        return false;
    const IntView& r = views[n - 1];
    if ((views[cur].fBits != r.fBits || views[cur].fSigned != r.fSigned) && !place(r.fBits, r.fSigned))
        return false;
    return aNumKeep < n;
}

} // namespace

Expr* cast_removal_optimization(PHC_Env* aEnv, Expr* aExpr) {
    (void)aEnv;
    CastExpr* top = CastExpr::cast(aExpr);
    // A tower has two casts at least, and only its top is treated.
    if (!top || !CastExpr::isa(top->expr()))
        return nullptr;
    Node* consumer = top->outData();
    if (!consumer || CastExpr::isa(consumer))
        return nullptr;
    const int slot = top->outDataDstIndex();
    if (slot < 0 || consumer->inData(slot) != top)
        return nullptr;
    Tower tower;
    if (!integerTower(top, tower))
        return nullptr;
    int keep[kMaxTower + 2];
    int numKeep = 0;
    if (!planIntegerCastList(tower, keep, numKeep))
        return nullptr;
    // The consumer keeps seeing the top's own type, not only one of its width and signedness.
    const int last = tower.fSize - 1;
    if (keep[numKeep - 1] != last && !tower.fNodes[keep[numKeep - 1]]->type()->equals(top->type(), true)) {
        keep[numKeep++] = last;
        if (numKeep == tower.fSize)
            return nullptr;
    }
    bool kept[kMaxTower + 1] = {};
    for (int k = 0; k < numKeep; ++k)
        kept[keep[k]] = true;
    for (int i = 1; i < tower.fSize; ++i)
        if (!kept[i])
            PeepholeTools::deleteShallow(tower.fNodes[i]);
    for (int k = 1; k < numKeep; ++k)
        CastExpr::cast(tower.fNodes[keep[k]])->setExpr(tower.fNodes[keep[k - 1]]);
    Expr* result = tower.fNodes[keep[numKeep - 1]];
    if (result != top)
        consumer->setInData(slot, result);
    return result;
}

} // namespace CG::peephole
