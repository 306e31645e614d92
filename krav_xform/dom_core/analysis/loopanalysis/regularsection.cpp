// Regular sections, their per-variable lists and sets, and the algebra of whole sets. See
// regularsection.hpp.
#include "krav_xform/analysis/regularsection.hpp"

#include <cstdio>

#include "voxr/base/assert.hpp"

namespace CG::analysis {

namespace {
constexpr const char* kFile = "dom_core/analysis/loopanalysis/regularsection";
constexpr const char* kSetFile = "dom_core/analysis/loopanalysis/regularsectionset";
} // namespace

// ---------------------------------------------------------------- sections

RegularSection::RegularSection(RegularSectionImpl* aImpl, MemPool* aPool) : fPool(aPool) { fImpl.reset(aImpl); }

// A deep copy: the access descriptor is cloned into the pool of the source, so the two sections
// can be changed or deleted independently of each other.
RegularSection::RegularSection(const RegularSection& aOther) : fPool(aOther.fPool) {
    fImpl.reset(new (fPool) RegularSectionImpl(aOther.accessDesc()->clone(fPool)));
}

// The new section comes from this section's own pool, so one that was built without a pool cannot
// be cloned and yields null. The caller owns the result.
RegularSection* RegularSection::clone() const {
    if (!fPool) {
        client_assertion_failed(kFile, 40, "fPool");
        return nullptr;
    }
    return new (fPool) RegularSection(*this);
}

void RegularSection::toStringBuf(StringBuffer& aBuf, unsigned aIndent, bool aCompact) const {
    accessDesc()->toStringBuf(aBuf, aIndent, aCompact);
}

std::string RegularSection::toString(bool aCompact) const {
    StringBuffer b;
    toStringBuf(b, 0, aCompact);
    return b.asString();
}

void RegularSection::dump() const { accessDesc()->dump(); }

// A debugging aid that gives up silently when the path is null or the file cannot be opened. An
// existing file is overwritten.
void RegularSection::dumpToFile(const char* aPath) const {
    StringBuffer b;
    toStringBuf(b, 0, false);
    FILE* f = aPath ? std::fopen(aPath, "w") : nullptr;
    if (!f)
        return;
    std::fprintf(f, "%s\n", b.c_str());
    std::fclose(f);
}

// ---------------------------------------------------------------- lists

RegularSectionList::~RegularSectionList() {
    // The list owns its sections. The header cell marks the end of the walk, and only the values
    // are deleted here, so reading the next link from the current cell stays valid.
    for (auto* c = first(); c != header(); c = c->next())
        poolDelete(c->value());
}

// ---------------------------------------------------------------- sets

RegularSectionSet::~RegularSectionSet() {
    for (RegularSectionList* list : values())
        poolDelete(list);
}

// Replaces the contents by clones, one section at a time. A variable whose source list is null or
// empty gets no entry here, because entries are created only by addSectionForVar().
// Self-assignment is refused since clear() would delete the very sections about to be copied.
RegularSectionSet& RegularSectionSet::operator=(const RegularSectionSet& aSrc) {
    if (&aSrc == this) {
        client_assertion_failed(kSetFile, 60, "&aSrc != this");
        return *this;
    }
    clear();
    for (ConstMapIterator<Var*, RegularSectionList*> it(&aSrc); it.hasCurrent(); it.advance())
        if (RegularSectionList* list = it.currentValue())
            for (auto* c = list->first(); c != list->header(); c = c->next())
                addSectionForVar(it.currentKey(), c->value()->clone());
    return *this;
}

RegularSectionSet* RegularSectionSet::deepCopy(MemPool* aPool) const {
    auto* copy = new (aPool) RegularSectionSet(aPool);
    *copy = *this;
    return copy;
}

// Takes ownership of aSection, which is later deleted with its list. The list is created on first
// use, also when the key is present with a null value.
void RegularSectionSet::addSectionForVar(Var* aVar, RegularSection* aSection) {
    RegularSectionList* list = get(aVar);
    if (!list) {
        list = new (pool()) RegularSectionList(pool());
        put(aVar, list);
    }
    list->append(aSection);
}

// Deletes the list together with its sections, then drops the key. A key that maps to null is left
// in place; removeEntries() is the one that removes such keys too.
void RegularSectionSet::clearSectionsForVar(Var* aVar) {
    RegularSectionList* list = get(aVar);
    if (!list)
        return;
    poolDelete(list);
    remove(aVar);
}

void RegularSectionSet::clear() {
    for (RegularSectionList* list : values())
        poolDelete(list);
    removeAll();
}

// Adds to whatever aKeys already holds, so the keys of several sets can be gathered by repeated
// calls. Variables with a null list are included.
void RegularSectionSet::collectKeys(IdSet<Var*>& aKeys) const {
    for (Var* v : keys())
        aKeys.put(v);
}

// Walks the given keys and not the map, so entries can be removed during the loop. Names that are
// not in the set are ignored.
void RegularSectionSet::removeEntries(IdSet<Var*>& aKeys) {
    for (Var* v : aKeys.keys())
        if (containsKey(v)) {
            poolDelete(get(v));
            remove(v);
        }
}

// Reduces each variable to its first must-access section and drops variables that have none: a
// list of may X, must Y, must Z becomes just Y. The survivors are worked out in a separate map
// first, because the set cannot lose entries while it is being iterated.
void RegularSectionSet::removeMayAccessEntries() {
    IdMap<Var*, RegularSectionList*> kept(pool());
    for (ConstMapIterator<Var*, RegularSectionList*> it(this); it.hasCurrent(); it.advance()) {
        RegularSectionList* fresh = nullptr;
        if (RegularSectionList* list = it.currentValue())
            for (auto* c = list->first(); c != list->header(); c = c->next())
                if (c->value()->mustAccess()) {
                    fresh = new (pool()) RegularSectionList(pool());
                    // A clone is needed because the old list deletes its sections when it is
                    // replaced below.
                    fresh->append(c->value()->clone());
                    break;
                }
        kept.put(it.currentKey(), fresh);
    }
    for (auto& e : kept.entries()) {
        if (!e.fValue) {
            clearSectionsForVar(e.fKey);
            continue;
        }
        RegularSectionList* old = get(e.fKey);
        if (!old)
            client_assertion_failed(kSetFile, 140, "oldList");
        poolDelete(old);
        // The entry is updated in place; the list built above now belongs to this set.
        getEntry(e.fKey)->fValue = e.fValue;
    }
}

bool RegularSectionSet::interesting() const {
    for (RegularSectionList* list : values())
        if (list && list->size() > 0)
            return true;
    return false;
}

// A set without any section writes nothing, not even braces. In compact form commas separate the
// sections of one variable and semicolons the variables: two sections for one variable and one for
// another read as {a, b; c}.
void RegularSectionSet::toStringBuf(StringBuffer& aBuf, unsigned aIndent, bool aCompact) const {
    if (!interesting())
        return;
    if (aCompact)
        aBuf.append("{");
    bool firstEntry = true;
    for (RegularSectionList* list : values()) {
        if (aCompact && !firstEntry)
            aBuf.append("; ");
        firstEntry = false;
        if (!list)
            continue;
        for (auto* c = list->first(); c != list->header(); c = c->next()) {
            if (c != list->first())
                aBuf.append(", ");
            c->value()->toStringBuf(aBuf, aIndent, aCompact);
        }
    }
    if (aCompact)
        aBuf.append("}");
}

std::string RegularSectionSet::toString(bool aCompact) const {
    StringBuffer b;
    toStringBuf(b, 0, aCompact);
    return b.asString();
}

void RegularSectionSet::dump() const {
    StringBuffer b;
    toStringBuf(b, 0, false);
    std::fputs(b.c_str(), stderr);
}

// ---------------------------------------------------------------- set algebra

bool RegularSectionSet::refuseSelf(const RegularSectionSet& aOther, const char* aText) const {
    // The assigning operations delete and rebuild this set's lists while iterating aOther, so with
    // both being one set they would destroy what they read. A true result tells the caller to
    // leave the set unchanged.
    if (&aOther != this)
        return false;
    client_assertion_failed(kSetFile, 200, aText);
    return true;
}

void RegularSectionSet::expand(ForLoopDesc* aLoop, RegularSectionBuilder& aBuilder) {
    // The values are replaced in place: the map itself does not change.
    for (MapIterator<Var*, RegularSectionList*> it(this); it.hasCurrent(); it.advance()) {
        RegularSectionList* old = it.currentValue();
        if (!old)
            continue;
        // The new list is filled before the old one is deleted, since the builder reads the old
        // sections while expanding them.
        auto* fresh = new (pool()) RegularSectionList(pool());
        for (auto* c = old->first(); c != old->header(); c = c->next())
            fresh->append(aBuilder.expand(*c->value(), aLoop));
        it.currentEntry()->fValue = fresh;
        poolDelete(old);
    }
}

// Folds a list into one section from left to right, deleting each intermediate result. The list is
// left unchanged. The caller owns the result, which for a single section is a plain clone; a null
// or empty list gives null.
RegularSection* RegularSectionSet::intersectList(RegularSectionList* aList, RegularSectionBuilder& aBuilder) {
    if (!aList || aList->isEmpty())
        return nullptr;
    RegularSection* acc = aList->first()->value()->clone();
    for (auto* c = aList->first()->next(); c != aList->header(); c = c->next()) {
        RegularSection* next = aBuilder.intersect(*acc, *c->value());
        poolDelete(acc);
        acc = next;
    }
    return acc;
}

// The same fold as intersectList(), with the flavor choosing the operation at each step. With the
// strong flavor the order of the list can matter, because an inexact step may keep its first
// operand.
RegularSection* RegularSectionSet::unionList(RegularSectionList* aList, RegularSectionBuilder& aBuilder,
                                             UnionFlav aFlav) {
    if (!aList || aList->isEmpty())
        return nullptr;
    RegularSection* acc = aList->first()->value()->clone();
    for (auto* c = aList->first()->next(); c != aList->header(); c = c->next()) {
        RegularSection* next = aFlav == StrongUnionFlav ? aBuilder.strongUnion(*acc, *c->value())
                                                        : aBuilder.weakUnion(*acc, *c->value());
        poolDelete(acc);
        acc = next;
    }
    return acc;
}

// A variable survives only if both sets have a list for it, and it then ends with a single
// section: the intersection of the two folded lists. One that is missing on either side is
// dropped, as nothing is common to both.
void RegularSectionSet::intersectAssign(const RegularSectionSet& aOther, RegularSectionBuilder& aBuilder) {
    if (refuseSelf(aOther, "&aOther != this"))
        return;
    IdSet<Var*> keep(pool());
    for (ConstMapIterator<Var*, RegularSectionList*> it(&aOther); it.hasCurrent(); it.advance()) {
        Var* var = it.currentKey();
        RegularSectionList* otherList = it.currentValue();
        RegularSectionList* mine = get(var);
        if (mine && otherList) {
            keep.put(var);
            RegularSection* x = intersectList(otherList, aBuilder);
            // This set's list must be folded before clearSectionsForVar() deletes it.
            RegularSection* y = intersectList(mine, aBuilder);
            RegularSection* r = aBuilder.intersect(*x, *y);
            poolDelete(x);
            poolDelete(y);
            clearSectionsForVar(var);
            addSectionForVar(var, r);
        } else if (mine) {
            poolDelete(mine);
            remove(var);
        }
    }
    // Variables that aOther does not mention were not visited above. They are collected first and
    // removed afterwards, so that keys() is not changed while it is walked.
    IdSet<Var*> drop(pool());
    for (Var* v : keys())
        if (!keep.containsKey(v))
            drop.put(v);
    removeEntries(drop);
}

// Merges aOther into this set one variable at a time, leaving a single section for each variable
// it has sections for. Variables that occur only in this set keep their lists as they are,
// including lists of several sections.
void RegularSectionSet::unionAssignHelper(const RegularSectionSet& aOther, RegularSectionBuilder& aBuilder,
                                          UnionFlav aFlav) {
    for (ConstMapIterator<Var*, RegularSectionList*> it(&aOther); it.hasCurrent(); it.advance()) {
        Var* var = it.currentKey();
        RegularSection* u = unionList(it.currentValue(), aBuilder, aFlav);
        if (!u)
            continue;
        // If this set has nothing for the variable, the folded section of aOther moves in
        // directly. Otherwise both folded operands are temporaries and are deleted once combined.
        RegularSection* r = u;
        if (RegularSection* t = unionList(get(var), aBuilder, aFlav)) {
            // This set's section is the first operand, which is the one strongUnionItems() falls
            // back on when the union is not exact.
            r = aFlav == StrongUnionFlav ? aBuilder.strongUnion(*t, *u) : aBuilder.weakUnion(*t, *u);
            poolDelete(t);
            poolDelete(u);
        }
        clearSectionsForVar(var);
        addSectionForVar(var, r);
    }
}

void RegularSectionSet::strongUnionAssign(const RegularSectionSet& aOther, RegularSectionBuilder& aBuilder) {
    if (refuseSelf(aOther, "&aOther != this"))
        return;
    unionAssignHelper(aOther, aBuilder, StrongUnionFlav);
}

void RegularSectionSet::weakUnionAssign(const RegularSectionSet& aOther, RegularSectionBuilder& aBuilder) {
    if (refuseSelf(aOther, "&aOther != this"))
        return;
    unionAssignHelper(aOther, aBuilder, WeakUnionFlav);
}

} // namespace CG::analysis
