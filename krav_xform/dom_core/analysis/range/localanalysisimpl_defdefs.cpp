// The value before a whole definition where the use-def engine handed its earlier definitions as
// intervals of the whole definitions' order (UseDefParams::DefDefSets) rather than as a list: each
// definition's value is united into the nodes of a tree over that order that its intervals fall into,
// and each whole definition's value is then what lies on its way to the root. On a deep nest a list each
// would hold about as many definitions as loops enclose it.

#include <algorithm>
#include <memory>
#include <vector>

#include "krav_xform/analysis/cg_range.hpp"
#include "krav_xform/dom_core/analysis/range/localanalysiscfginfo.hpp"
#include "krav_xform/dom_core/analysis/range/localanalysisimpl.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/var/var.hpp"

namespace CG::analysis::range {

namespace {
constexpr const char* kFile = "dom_core/analysis/range/localanalysisimpl_defdefs";

// A fixed number of records in blocks of 4,096 (about 100 KB of ranges): the tree finds room among the
// blocks the iteration's tables left free, where one table of its whole size took fresh pages.
template <class T> class BlockArray {
  public:
    explicit BlockArray(std::size_t aSize) {
        fBlocks.reserve((aSize + kBlock - 1) / kBlock);
        for (std::size_t at = 0; at < aSize; at += kBlock)
            fBlocks.emplace_back(new T[std::min(kBlock, aSize - at)]());
    }
    T& operator[](std::size_t aAt) { return fBlocks[aAt >> kShift][aAt & (kBlock - 1)]; }

  private:
    static constexpr unsigned kShift = 12;
    static constexpr std::size_t kBlock = std::size_t{1} << kShift;
    std::vector<std::unique_ptr<T[]>> fBlocks;
};
} // namespace

void LocalAnalysisImpl::placeDefDefSets(const DefDefSets& aSets) {
    fSetPlaceOfDef.assign(static_cast<std::size_t>(std::max(0, fNumDefs)), -1);
    for (std::size_t p = 0; p < aSets.later.size(); ++p)
        if (VarExpr* x = VarExpr::cast(aSets.later[p]))
            if (const int i = fCfgInfo->defIndexOrNone(x); i >= 0 && i < fNumDefs)
                fSetPlaceOfDef[static_cast<std::size_t>(i)] = static_cast<int>(p);
}

int LocalAnalysisImpl::defDefSetPlace(VarExpr* aDef, const DefDefSets& aSets) {
    if (fSetPlaceOfDef.empty())
        placeDefDefSets(aSets);
    const int i = fCfgInfo->defIndexOrNone(aDef);
    if (i >= 0 && i < fNumDefs)
        return fSetPlaceOfDef[static_cast<std::size_t>(i)];
    // Not one the analysis numbered: looked for (nothing asks for one while the analysis runs).
    for (std::size_t p = 0; p < aSets.later.size(); ++p)
        if (aSets.later[p] == aDef)
            return static_cast<int>(p);
    return -1;
}

RangeValue LocalAnalysisImpl::computeUseRangeOfDefFromChains(VarExpr* aDef) {
    if (!fCfgInfo)
        return unitedDefDefs(aDef, UseDef::NodeIterator());
    const UseDef& ud = fCfgInfo->getUseDef();
    const DefDefSets* sets = ud.defDefSets();
    const int p = sets ? defDefSetPlace(aDef, *sets) : -1;
    if (p < 0)
        return unitedDefDefs(aDef, fCfgInfo->defDefsOf(aDef));
    // While the analysis runs only a write through a reshape or of the sizes asks for a whole
    // definition's value before it: its definitions are found in the sets, linked in the list's order.
    const std::vector<Node*> earlier = sets->earlierOf(static_cast<unsigned>(p));
    std::vector<UseDef::NodeList> linked(earlier.size());
    for (std::size_t k = 0; k < earlier.size(); ++k)
        linked[k] = {earlier[k], k + 1 < earlier.size() ? &linked[k + 1] : nullptr};
    return unitedDefDefs(aDef, UseDef::NodeIterator(linked.empty() ? nullptr : linked.data()));
}

RangeValue LocalAnalysisImpl::useOfDefInSets(VarExpr* aDef, int aIndex, const Chain& aDefDefs) {
    if (aIndex >= 0 && static_cast<std::size_t>(aIndex) < fSetPlaceOfDef.size())
        if (const int p = fSetPlaceOfDef[static_cast<std::size_t>(aIndex)]; p >= 0)
            return fSetUseOfDefs[static_cast<std::size_t>(p)];
    return unitedDefDefs(aDef, aDefDefs);
}

void LocalAnalysisImpl::uniteDefDefSets() {
    uniteOverDefDefSets();
    if (fSetUseOfDefs.empty() || !LocalAnalysisCfgInfo::RangeAnalysisUseDefParams::checksDefDefSets())
        return;
    const DefDefSets& sets = *fCfgInfo->getUseDef().defDefSets();
    for (std::size_t p = 0; p < sets.later.size(); ++p) {
        VarExpr* x = VarExpr::cast(sets.later[p]);
        const int i = x ? fCfgInfo->defIndexOrNone(x) : -1;
        if (i >= 0 && i < fNumDefs && !fSetUseOfDefs[p].equals(computeUseRangeOfDefFromChains(x)))
            client_assertion_failed(kFile, 1, "the value before a whole definition is the union over its list");
    }
}

void LocalAnalysisImpl::makeResultTables() {
    if (!fResultTablesDue)
        return;
    fResultTablesDue = false;
    // The tree's evaluations may have made the first one already.
    if (fVarResults.empty())
        fVarResults.assign(fSlotNumbers, 0);
    if (fUseValues.empty())
        fUseValues.assign(fSlotNumbers - static_cast<std::size_t>(fSlotDefs), RangeValue());
    fUseOfDefs.assign(static_cast<std::size_t>(fNumDefs), RangeValue());
}

void LocalAnalysisImpl::uniteOverDefDefSets() {
    std::vector<RangeValue>().swap(fSetUseOfDefs);
    fSetPlaceOfDef.clear();
    const DefDefSets* sets = fCfgInfo ? fCfgInfo->getUseDef().defDefSets() : nullptr;
    if (!sets)
        return;
    placeDefDefSets(*sets);
    const std::size_t m = sets->later.size();
    std::vector<char> wanted(m, 0);
    for (int p : fSetPlaceOfDef)
        if (p >= 0)
            wanted[static_cast<std::size_t>(p)] = 1;
    // Leaf p of the tree is at m + p, node k's parent at k / 2 (any m: the union is the same in any
    // order and grouping). A definition whose value is no number (or none) marks its nodes: the whole
    // definitions below them are united one by one, in the list's order, as before.
    // The flags apart from the ranges: a node takes 25 bytes, not 32.
    enum : unsigned char { kAny = 1, kOther = 2 };
    BlockArray<Range> accs(2 * m);
    std::vector<unsigned char> tags(2 * m, 0);
    for (std::size_t i = 0; i < sets->earlier.size(); ++i) {
        const unsigned from = sets->spanStart[i], to = sets->spanStart[i + 1];
        // A whole definition it reaches gives the variable it is valued for (the start's definition is
        // no variable expression).
        VarExpr* at = VarExpr::cast(sets->later[sets->spans[from].first]);
        if (!at)
            for (unsigned s = from; s < to && !at; ++s)
                for (unsigned k = sets->spans[s].first; k < sets->spans[s].second && !at; ++k)
                    at = VarExpr::cast(sets->later[k]);
        if (!at)
            continue;
        // A definition valued from its slot or the start's values (one the interpreter values may ask
        // for others' on the way: its whole definitions go one by one).
        Node* e = sets->earlier[i];
        VarExpr* ex = VarExpr::cast(e);
        const int ei = ex ? fCfgInfo->defIndexOrNone(ex) : -1;
        const bool plain = (ei >= 0 && static_cast<std::size_t>(ei) < fDefValues.size()) || StartStmt::isa(e);
        RangeValue r;
        if (plain) {
            UseDef::NodeList one{e, nullptr};
            fRawDefDefs = true;
            r = unitedDefDefs(at, UseDef::NodeIterator(&one));
            fRawDefDefs = false;
        }
        const bool number = plain && !r.isInvalid() && r.isPrim();
        const Range x = number ? r.getRange() : Range();
        auto add = [&](std::size_t aNode) {
            unsigned char& q = tags[aNode];
            if (!number) {
                q |= kOther;
            } else {
                accs[aNode] = (q & kAny) ? Range::r_union(accs[aNode], x) : x;
                q |= kAny;
            }
        };
        for (unsigned s = from; s < to; ++s)
            for (std::size_t lo = sets->spans[s].first + m, hi = sets->spans[s].second + m; lo < hi;
                 lo /= 2, hi /= 2) {
                if (lo & 1)
                    add(lo++);
                if (hi & 1)
                    add(--hi);
            }
    }
    // Down from the root: a node's parent comes before it.
    for (std::size_t k = 2; k < 2 * m; ++k) {
        const unsigned char up = tags[k / 2];
        unsigned char& q = tags[k];
        if (up & kAny)
            accs[k] = (q & kAny) ? Range::r_union(accs[k], accs[k / 2]) : accs[k / 2];
        q |= up;
    }
    fSetUseOfDefs.assign(m, RangeValue());
    std::vector<unsigned> nextOther(m + 1, static_cast<unsigned>(m));
    bool anyOther = false;
    for (std::size_t p = m; p-- > 0;) {
        const bool other = (tags[m + p] & kOther) != 0;
        nextOther[p] = other && wanted[p] ? static_cast<unsigned>(p) : nextOther[p + 1];
        if (!wanted[p] || other) {
            anyOther = anyOther || (other && wanted[p]);
            continue;
        }
        Var* v = static_cast<VarExpr*>(sets->later[p])->var();
        fSetUseOfDefs[p] =
            withGlobalRangeOf(v, (tags[m + p] & kAny) ? fFactory->createPrim(accs[m + p]) : undefinedVarRange(v));
    }
    if (!anyOther)
        return;
    // The marked ones: their definitions, latest first as in a list, found by the next marked one in
    // each interval.
    std::vector<std::pair<unsigned, unsigned>> pairs; // (place, definition)
    for (std::size_t i = 0; i < sets->earlier.size(); ++i)
        for (unsigned s = sets->spanStart[i]; s < sets->spanStart[i + 1]; ++s)
            for (unsigned p = nextOther[sets->spans[s].first]; p < sets->spans[s].second;
                 p = nextOther[p + 1])
                pairs.emplace_back(p, static_cast<unsigned>(i));
    std::vector<unsigned> start(m + 1, 0), order(pairs.size());
    for (const auto& pr : pairs)
        ++start[pr.first + 1];
    for (std::size_t p = 0; p < m; ++p)
        start[p + 1] += start[p];
    {
        std::vector<unsigned> fill(start.begin(), start.end() - 1);
        for (const auto& pr : pairs)
            order[fill[pr.first]++] = pr.second;
    }
    std::vector<UseDef::NodeList> linked;
    for (std::size_t p = 0; p < m; ++p) {
        if (!wanted[p] || !(tags[m + p] & kOther))
            continue;
        // A definition whose intervals overlap is in the list once.
        linked.clear();
        for (unsigned k = start[p + 1]; k-- > start[p];)
            if (k + 1 == start[p + 1] || order[k] != order[k + 1])
                linked.push_back({sets->earlier[order[k]], nullptr});
        for (std::size_t k = 0; k + 1 < linked.size(); ++k)
            linked[k].next = &linked[k + 1];
        fSetUseOfDefs[p] = unitedDefDefs(static_cast<VarExpr*>(sets->later[p]),
                                         UseDef::NodeIterator(linked.empty() ? nullptr : linked.data()));
    }
}

} // namespace CG::analysis::range
