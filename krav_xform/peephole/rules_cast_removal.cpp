// Towers of wrapping integer casts shortened to the casts that change a value. Along the tower the
// bits above each width that occurs end up as copies of the sign bit, as zeros, or cut off; the tower
// keeps at most a cast to the signed type at which sign extension starts, one to the unsigned type at
// which zero extension starts, and the conversion to its own result type. The plan is made on the
// tower as it stands and applied only when every cast it keeps exists.

#include <algorithm>
#include <map>
#include <vector>

#include "krav_xform/peephole/peepholeutil.hpp"
#include "voxr/cfg/core.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/type/type.hpp"

namespace CG::peephole {

namespace {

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

// The tower from its bottom operand (index 0) up to aTop, when every cast of it converts integers as C
// does and the bottom is an integer too.
bool integerTower(CastExpr* aTop, std::vector<Expr*>& aNodes, std::vector<IntView>& aViews) {
    Expr* cur = aTop;
    while (CastExpr* c = CastExpr::cast(cur)) {
        IntView v;
        if (!intView(c, v) || !wrapsLikeC(c))
            return false;
        aNodes.push_back(c);
        aViews.push_back(v);
        cur = c->expr();
    }
    IntView v;
    if (!cur || !intView(cur, v))
        return false;
    aNodes.push_back(cur);
    aViews.push_back(v);
    std::reverse(aNodes.begin(), aNodes.end());
    std::reverse(aViews.begin(), aViews.end());
    return true;
}

// The casts of the tower under aTop to keep, bottom up (index 0 is the bottom operand, always kept), or
// false when the tower needs every cast it has or a cast the plan wants is missing.
bool planIntegerCastList(const std::vector<IntView>& aViews, std::vector<int>& aKeep) {
    const int n = static_cast<int>(aViews.size());
    std::map<int, char> effects;
    for (const IntView& v : aViews)
        effects.emplace(v.fBits, '-');
    for (int i = 1; i < n; ++i) {
        const int p = aViews[i - 1].fBits;
        const int q = aViews[i].fBits;
        if (q < p) {
            for (auto& [w, e] : effects)
                if (w >= q)
                    e = 't';
        } else if (q > p) {
            char mark = 's';
            if (!aViews[i - 1].fSigned)
                mark = 'z';
            else
                for (const auto& [w, e] : effects)
                    if (w < p && e == 'z')
                        mark = 'z';
            for (auto& [w, e] : effects)
                if (w >= p && w < q)
                    e = mark;
        }
    }
    int signAt = -1;
    int zeroAt = -1;
    for (const auto& [w, e] : effects) {
        if (e == 's' && signAt < 0)
            signAt = w;
        if (e == 'z' && zeroAt < 0)
            zeroAt = w;
    }
    int cur = 0;
    aKeep.assign(1, 0);
    // The first node from cur up of that width and signedness; the casts passed over go.
    auto place = [&](int aBits, bool aSigned) {
        for (int j = cur; j < n; ++j)
            if (aViews[j].fBits == aBits && aViews[j].fSigned == aSigned) {
                if (j != cur)
                    aKeep.push_back(j);
                cur = j;
                return true;
            }
        return false;
    };
    if (signAt >= 0 && !place(signAt, true))
        return false;
    if (zeroAt >= 0 && !place(zeroAt, false))
        return false;
    const IntView& r = aViews[n - 1];
    if ((aViews[cur].fBits != r.fBits || aViews[cur].fSigned != r.fSigned) && !place(r.fBits, r.fSigned))
        return false;
    return static_cast<int>(aKeep.size()) < n;
}

} // namespace

Expr* cast_removal_optimization(PHC_Env* aEnv, Expr* aExpr) {
    (void)aEnv;
    CastExpr* top = CastExpr::cast(aExpr);
    Node* consumer = top ? top->outData() : nullptr;
    if (!consumer || CastExpr::isa(consumer))
        return nullptr;
    const int slot = top->outDataDstIndex();
    if (slot < 0 || consumer->inData(slot) != top)
        return nullptr;
    std::vector<Expr*> nodes;
    std::vector<IntView> views;
    if (!integerTower(top, nodes, views) || nodes.size() < 3)
        return nullptr;
    std::vector<int> keep;
    if (!planIntegerCastList(views, keep))
        return nullptr;
    // The consumer keeps seeing the top's own type, not only one of its width and signedness.
    const int last = static_cast<int>(nodes.size()) - 1;
    if (keep.back() != last && !nodes[keep.back()]->type()->equals(top->type(), true)) {
        keep.push_back(last);
        if (static_cast<int>(keep.size()) == last + 1)
            return nullptr;
    }
    std::vector<bool> kept(nodes.size(), false);
    for (int k : keep)
        kept[k] = true;
    for (std::size_t i = 1; i < nodes.size(); ++i)
        if (!kept[i])
            PeepholeTools::deleteShallow(nodes[i]);
    for (std::size_t k = 1; k < keep.size(); ++k)
        CastExpr::cast(nodes[keep[k]])->setExpr(nodes[keep[k - 1]]);
    Expr* result = nodes[keep.back()];
    if (result != top)
        consumer->setInData(slot, result);
    return result;
}

} // namespace CG::peephole
