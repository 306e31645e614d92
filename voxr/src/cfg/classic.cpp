/*
 * Stores object operands beside a node instead of in its slots, in a context-wide table keyed by
 * node address, and clones node definitions with operand and result types attached. Setting such
 * an operand empties the node's ordinary slot at that index, and the combined lookup tries the
 * ordinary slot before the table. Each record carries the graph and serial of its node, which are
 * compared on lookup because an address can be reused. Typed definitions live in the context's
 * pool and are recognized by a flag bit.
 */
#include "voxr/cfg/classic.hpp"

#include "../base/ctxinternals.hpp"

#include <new>
#include <unordered_map>
#include <vector>

#include "voxr/base/ctx.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace CG {

namespace {

// Flag of a definition made by cg_node_def_clone_with_types (the call flag is bit 28).
constexpr std::uint32_t kTypedDefFlag = 1u << 27;

struct TypedNodeDef : CG_NodeDef {
    const CG_NodeDef* fBase = nullptr;
    Type** fInTypes = nullptr;
    Type** fOutTypes = nullptr;
    int fNumInTypes = 0;
    int fNumOutTypes = 0;
};

using ClassicOperands = ClassicOperandRecord;

// The table of aNode's context; null for a node outside any graph.
std::unordered_map<const void*, ClassicOperands>* table(const Node* aNode) {
    CG_Ctx* ctx = aNode ? aNode->ctx() : nullptr;
    return ctx ? &ctx->internals().classicOperands : nullptr;
}

// The record of aNode, dropping one left by a node that was at this address before.
ClassicOperands* find(const Node* aNode) {
    auto* t = table(aNode);
    // Most contexts hold no record: every node's destruction asks.
    if (!t || t->empty())
        return nullptr;
    auto it = t->find(aNode);
    if (it == t->end())
        return nullptr;
    // Address, graph and serial must agree; a mismatch erases the record, so even a read may
    // change the table.
    if (it->second.fCfg != aNode->cfg() || it->second.fSerial != aNode->serial()) {
        t->erase(it);
        return nullptr;
    }
    return &it->second;
}

const TypedNodeDef* typed(const CG_NodeDef* aDef) {
    // The flag is the sole evidence that the downcast is valid, so it must not be set on a plain
    // CG_NodeDef.
    return aDef && (aDef->fFlags & kTypedDefFlag) ? static_cast<const TypedNodeDef*>(aDef) : nullptr;
}

Type** copyTypes(CG_Ctx* aCtx, Type* const* aTypes, int aCount) {
    if (aCount <= 0)
        return nullptr;
    Type** out = static_cast<Type**>(mempool_alloc_fast(cg_ctx_pool(aCtx), sizeof(Type*) * aCount));
    for (int i = 0; i < aCount; ++i)
        out[i] = aTypes ? aTypes[i] : nullptr;
    return out;
}

} // namespace

void cg_node_set_in_data_classic(Node* aNode, int aIndex, CG_Obj* aObj) {
    if (!aNode || aIndex < 0)
        return;
    // A node left in the slot would hide aObj from cg_node_in_obj. For an index past the end the
    // slots grow first: with 2 slots, storing at index 4 makes 5. Storing null grows no node
    // slots.
    if (aNode->inData(aIndex))
        aNode->setInData(aIndex, nullptr);
    else if (aIndex >= aNode->numInData() && aObj)
        aNode->setNumInData(aIndex + 1);
    ClassicOperands* rec = find(aNode);
    if (!rec) {
        if (!aObj || !table(aNode))
            return;
        rec = &(*table(aNode))[aNode];
        // Without this stamp the next find() would take the new record for a stale one and erase
        // it.
        rec->fCfg = aNode->cfg();
        rec->fSerial = aNode->serial();
    }
    if (static_cast<int>(rec->fSlots.size()) <= aIndex)
        rec->fSlots.resize(aIndex + 1, nullptr);
    rec->fSlots[aIndex] = aObj;
    aNode->markCfgDirty();
}

CG_Obj* cg_node_in_data_classic(const Node* aNode, int aIndex) {
    const ClassicOperands* rec = aNode ? find(aNode) : nullptr;
    if (!rec || aIndex < 0 || aIndex >= static_cast<int>(rec->fSlots.size()))
        return nullptr;
    return rec->fSlots[aIndex];
}

CG_Obj* cg_node_in_obj(const Node* aNode, int aIndex) {
    if (Node* n = aNode ? aNode->inData(aIndex) : nullptr)
        return n;
    return cg_node_in_data_classic(aNode, aIndex);
}

void cg_node_clear_classic_inputs(Node* aNode) {
    if (aNode && find(aNode))
        table(aNode)->erase(aNode);
}

// Counts records, not operands: one whose slots were all set back to null still counts until it is
// cleared.
int cg_classic_operand_records(const CG_Ctx* aCtx) {
    return aCtx ? static_cast<int>(aCtx->internals().classicOperands.size()) : 0;
}

CG_NodeDef* cg_node_def_clone_with_types(CG_Ctx* aCtx, const CG_NodeDef* aBase, Type* const* aInTypes,
                                         int aNumIn, Type* const* aOutTypes, int aNumOut) {
    const TypedNodeDef* prior = typed(aBase);
    TypedNodeDef* d = new (cg_ctx_pool(aCtx)) TypedNodeDef();
    // Copies just the base part, and must come before the flag is set because it overwrites
    // fFlags.
    static_cast<CG_NodeDef&>(*d) = *aBase;
    d->fFlags |= kTypedDefFlag;
    // Cloning a typed definition links to that definition's own base, so fBase stays one step
    // deep. Its types are not inherited; they come from the arguments alone.
    d->fBase = prior ? prior->fBase : aBase;
    d->fInTypes = copyTypes(aCtx, aInTypes, aNumIn);
    d->fNumInTypes = aNumIn > 0 ? aNumIn : 0;
    d->fOutTypes = copyTypes(aCtx, aOutTypes, aNumOut);
    d->fNumOutTypes = aNumOut > 0 ? aNumOut : 0;
    return d;
}

const CG_NodeDef* cg_node_def_typed_base(const CG_NodeDef* aDef) {
    const TypedNodeDef* t = typed(aDef);
    return t ? t->fBase : nullptr;
}

// Null can mean an untyped definition, an index out of range or an entry that was given as null.
Type* cg_node_def_in_type(const CG_NodeDef* aDef, int aIndex) {
    const TypedNodeDef* t = typed(aDef);
    return t && aIndex >= 0 && aIndex < t->fNumInTypes ? t->fInTypes[aIndex] : nullptr;
}

Type* cg_node_def_out_type(const CG_NodeDef* aDef, int aIndex) {
    const TypedNodeDef* t = typed(aDef);
    return t && aIndex >= 0 && aIndex < t->fNumOutTypes ? t->fOutTypes[aIndex] : nullptr;
}

void cg_cfg_chain(Cfg* aCfg) {
    if (aCfg)
        aCfg->markChained(true);
}

void cg_cfg_unchain(Cfg* aCfg) {
    if (aCfg)
        aCfg->markChained(false);
}

} // namespace CG
