// Function checksums. A local checksum summarises a function's own parameters and body; parameters and
// locals enter by their order of first appearance, never by name, so that functions equal up to those
// names get equal checksums. Types, constants and variables are summarised once per computation and
// chained in wherever they occur. The final checksum adds what the callees contribute: Tarjan's search
// over the call edges finds the cycles first, each cycle is summarised as a unit (its members sorted
// by local checksum, its inner calls and the calls leaving it), and the finishing walks down the calls.

#include "krav_xform/dom_core/utility/fcnchecksum.hpp"

#include <algorithm>
#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <cstring>
#include <iostream>
#include <new>
#include <vector>

#include "voxr/base/assert.hpp"
#include "voxr/base/deepstack.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/const/const.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/iterator/orderedcfgnodeiterator.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/obj/scopeiterator.hpp"
#include "voxr/type/symbolicsize.hpp"
#include "voxr/type/type.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {
constexpr const char* kFile = "dom_core/utility/fcnchecksum";
// Multiplied by an operand slot or statement index and added to the op code, so that one operation
// feeds different numbers in different places: op code 5 in slot 2 gives 5 + 2 * 162 = 329.
constexpr unsigned kOffset = 162;
// Auxiliary words below this are small numbers (flags, kinds), above it IR objects.
constexpr std::uintptr_t kSmallAuxWord = 1u << 16;
// Constant flag: the value does not take part in the checksum.
constexpr std::uint32_t kConstValueNotSummed = 0x8000;

// The object lies in the pool and also gets the pool for its own storage, so plain delete does not
// fit it: destroyMap runs the destructor and recycles the memory as two steps.
template <class T> T* make(MemPool* aPool) {
    return new (aPool) T(aPool);
}

// 64 bits, least significant half first.
void feed64(MD5& aInto, std::uint64_t aBits) {
    // The value 0x100000002 feeds 2 and then 1. Mask and shift make this order independent of the
    // machine's byte order.
    aInto.update(static_cast<unsigned int>(aBits & 0xffffffffu));
    aInto.update(static_cast<unsigned int>(aBits >> 32));
}

// Feeds the bit pattern, so 0.0 and -0.0 count as different values. The memcpy reads the bits
// without breaking the aliasing rules.
void feedDouble(MD5& aInto, double aValue) {
    std::uint64_t bits;
    std::memcpy(&bits, &aValue, sizeof bits);
    feed64(aInto, bits);
}

// Feeds the 16 digest bytes, not the pointer. Whatever is added to aFrom afterwards is missing
// from aInto, so aFrom has to be complete before it is chained.
void chain(MD5& aInto, MD5* aFrom) {
    aInto.update(aFrom->digest(), 16);
}

int offsetCode(int aCode, unsigned aOffset) {
    // Wraps for very large bodies instead of overflowing.
    return static_cast<int>(static_cast<unsigned>(aCode) + aOffset);
}

// Counterpart of newDigest: the digest was built in pool memory, so its destructor is run by hand
// before the memory goes back.
void deleteDigest(MD5* aDigest) {
    if (!aDigest)
        return;
    aDigest->~MD5();
    mempool_recycle(aDigest);
}

// Orders by digest bytes rather than by address, since addresses can change from run to run and
// would carry that into the sorted cycles and edges.
bool digestLess(MD5* aA, MD5* aB) {
    return std::memcmp(aA->digest(), aB->digest(), 16) < 0;
}

// Serves the arrays as well as the maps. It frees the container alone, so the digests and arrays
// it points to have to be freed first, while they can still be reached through it.
template <class M> void destroyMap(M* aMap) {
    if (!aMap)
        return;
    aMap->~M();
    mempool_recycle(aMap);
}

// Keeps no results of its own: the caches, the search stack and the checksums all live in the
// context, so a temporary object is enough for a single call.
class Computation {
  public:
    explicit Computation(FcnChecksumContext& aCtx) : fCtx(aCtx), fPool(aCtx.fPool) {}

    MD5* newDigest() { return new (fPool) MD5(); }

    // ---- local checksums
    void localChecksum(Fcn* aFcn, IdMap<Fcn*, MD5*>* aInto) {
        // A function listed twice is summarised once, and a listed function never gets a second
        // digest in the table for functions outside the list.
        if (fCtx.fLocalChecksums->containsKey(aFcn) || aInto->containsKey(aFcn))
            return;
        MD5* l = newDigest();
        // The current function and the variable counter are context state that varChecksum reads,
        // so they are put back at the end for whoever was using them.
        Fcn* saved = fCtx.fCurrentFcn;
        const int savedCounter = fCtx.fVarCounter;
        fCtx.fCurrentFcn = aFcn;
        // Functions outside the list never feed their own name here, even when names are asked
        // for.
        if (fCtx.fIncludeName && aInto == fCtx.fLocalChecksums)
            l->update(aFcn->name());
        // Numbering restarts for each function. The variables of the io scope are visited before
        // the body and take the first numbers: with a and b in that scope and a local t used in
        // the body, they get 0, 1 and 2, whatever they are called.
        fCtx.fVarCounter = 0;
        Scope* io = aFcn->ioScope();
        for (Symbol* sym = io ? io->head() : nullptr; sym; sym = sym->next())
            if (Var* v = Var::cast(sym))
                chain(*l, varChecksum(v, aFcn));
        bodyChecksum(aFcn, *l);
        l->digest();
        // Stored only when complete; the digests of the variables, types and constants met on the
        // way stay in their own tables for later functions.
        aInto->put(aFcn, l);
        fCtx.fCurrentFcn = saved;
        fCtx.fVarCounter = savedCounter;
    }

    // A variable of aFcn is known by its number, any other variable by its name. The number is
    // drawn only on the first visit; later uses find the cached digest, so each use of a variable
    // feeds the same bytes.
    MD5* varChecksum(Var* aVar, Fcn* aFcn) {
        MD5* v = nullptr;
        if (fCtx.fVarChecksums->get(aVar, v))
            return v;
        v = newDigest();
        if (!aFcn || (!aFcn->isIoVar(aVar) && !aFcn->isLocalVar(aVar))) {
            v->update(aVar->name());
        } else {
            v->update(fCtx.fVarCounter++);
            // Only parameters and locals feed their initial value; a variable known by name does
            // not.
            if (Const* init = aVar->initialValue())
                auxChecksum(init, 0, *v);
        }
        chain(*v, typeChecksum(aVar->type()));
        v->digest();
        fCtx.fVarChecksums->put(aVar, v);
        return v;
    }

    // Cached by type object, so a type met in many expressions is walked once. Two type objects of
    // equal content still get equal digests, each in its own entry.
    MD5* typeChecksum(Type* aType) {
        MD5* t = nullptr;
        if (fCtx.fTypeChecksums->get(aType, t))
            return t;
        t = newDigest();
        cg_type_update_md5(aType, *t);
        t->digest();
        fCtx.fTypeChecksums->put(aType, t);
        return t;
    }

    // A function used as a constant feeds its type, flags and name but no value; what its body
    // contributes is added later by finishFcn. A constant flagged as not summed keeps type, flags
    // and name as well.
    MD5* constChecksum(Const* aConst) {
        MD5* c = nullptr;
        if (fCtx.fConstChecksums->get(aConst, c))
            return c;
        c = newDigest();
        cg_type_update_md5(aConst->type(), *c);
        c->update(static_cast<unsigned int>(aConst->flags()));
        if (aConst->name())
            c->update(aConst->name());
        if (!Fcn::isa(aConst) && !aConst->flagsTest(kConstValueNotSummed)) {
            // The exact text of the value: equal values give equal text, whatever their representation.
            const std::string text = aConst->toString();
            // The length goes first, so that the text is marked off from what is fed before it.
            c->update(static_cast<int>(text.size()));
            c->update(text.c_str());
        }
        c->digest();
        fCtx.fConstChecksums->put(aConst, c);
        return c;
    }

    // Handles the objects found in auxiliary words and also the initial values of variables. The
    // offset matters only for nodes. Variables must not come here: they would hit the assertion,
    // so exprChecksum takes them out beforehand.
    void auxChecksum(CG_Obj* aObj, unsigned aOffset, MD5& aInto) {
        switch (cg_obj_id(aObj)) {
        case CG_TYPE:
            cg_type_update_md5(static_cast<Type*>(aObj), aInto);
            return;
        case CG_CONST:
            chain(aInto, constChecksum(static_cast<Const*>(aObj)));
            return;
        case CG_NODE:
            if (Expr* e = Expr::cast(static_cast<Node*>(aObj)))
                exprChecksum(e, aOffset, aInto);
            else
                stmtChecksum(static_cast<Stmt*>(static_cast<Node*>(aObj)), aOffset, aInto);
            return;
        default:
            client_assertion_failed(kFile, 150, "false");
        }
    }

    // The attributes a node class keeps beside its operands, in a fixed order.
    void classAttributes(Expr* aExpr, MD5& aInto) {
        // The math modes are fed for every expression, whatever its class, so two additions that
        // differ only in overflow or rounding behaviour get different checksums.
        const MathModes& m = aExpr->mathModes();
        aInto.update(static_cast<int>(m.fOverflow));
        aInto.update(static_cast<int>(m.fRounding));
        aInto.update(m.fBreakOnOverflow);
        aInto.update(m.fBreakOnDivByZero);
        // Only the first matching cast feeds its data. A new class derived from one tested here
        // has to be tested before its base, or inside the base's branch as the two range checks
        // are.
        if (VarExpr* v = VarExpr::cast(aExpr)) {
            aInto.update(0);
            if (v->var())
                chain(aInto, varChecksum(v->var(), fCtx.fCurrentFcn));
        } else if (ConstExpr* c = ConstExpr::cast(aExpr)) {
            if (c->value())
                chain(aInto, constChecksum(c->value()));
        } else if (SizeofExpr* s = SizeofExpr::cast(aExpr)) {
            cg_type_update_md5(s->typeArg(), aInto);
        } else if (SymbolicSizeExpr* s = SymbolicSizeExpr::cast(aExpr)) {
            const SymbolicSize* size = s->symbolicSize();
            aInto.update(size && size->name() ? size->name() : "");
            // A missing size feeds 64 one bits, which keeps it apart from a size of 0.
            feed64(aInto, size ? static_cast<std::uint64_t>(size->value().toInt64()) : ~std::uint64_t{0});
        } else if (CheckExpr* k = CheckExpr::cast(aExpr)) {
            aInto.update(k->checkKind());
            if (StaticBoundsCheckExpr* b = StaticBoundsCheckExpr::cast(aExpr)) {
                feed64(aInto, static_cast<std::uint64_t>(b->getLoBound()));
                feed64(aInto, static_cast<std::uint64_t>(b->getHiBound()));
            } else if (DesignRangeCheckExpr* r = DesignRangeCheckExpr::cast(aExpr)) {
                feedDouble(aInto, r->getMinValue());
                feedDouble(aInto, r->getMaxValue());
            }
        } else if (MultiOutputCallExpr* call = MultiOutputCallExpr::cast(aExpr)) {
            aInto.update(call->numOutputs());
        } else if (AbstractMatrixCatExpr* cat = AbstractMatrixCatExpr::cast(aExpr)) {
            aInto.update(cat->dimension());
        } else if (DivideExpr* d = DivideExpr::cast(aExpr)) {
            aInto.update(d->divExceptionProtectionMode());
        } else if (StructMemberExpr* sm = StructMemberExpr::cast(aExpr)) {
            aInto.update(sm->fieldIndex());
        }
    }

    // Feeds the node itself first (op code with its slot offset, type, attributes, auxiliary
    // words, flags) and then its operands from left to right. The slot offset tells a - b from b -
    // a even before the operands' own contents do.
    void exprChecksum(Expr* aExpr, unsigned aOffset, MD5& aInto) {
        KRAV_ON_DEEP_STACK(exprChecksum(aExpr, aOffset, aInto));
        aInto.update(offsetCode(aExpr->op(), aOffset));
        chain(aInto, typeChecksum(aExpr->type()));
        classAttributes(aExpr, aInto);
        for (int i = 0; i < aExpr->numAux(); ++i) {
            void* word = aExpr->getAux(i);
            // Auxiliary words hold either a number or a pointer. A word below 65536, a null one
            // included, is fed as it is; taking it for an object would read memory at that
            // address.
            if (reinterpret_cast<std::uintptr_t>(word) < kSmallAuxWord) {
                aInto.update(static_cast<int>(reinterpret_cast<std::uintptr_t>(word)));
                continue;
            }
            CG_Obj* obj = static_cast<CG_Obj*>(word);
            if (obj->id() == CG_VAR) {
                // A variable's digest carries no slot offset, so the slot index is fed in front of
                // it.
                aInto.update(i);
                chain(aInto, varChecksum(static_cast<Var*>(obj), fCtx.fCurrentFcn));
            } else {
                auxChecksum(obj, kOffset * static_cast<unsigned>(i), aInto);
            }
        }
        aInto.update(static_cast<unsigned int>(aExpr->flags()));
        for (int j = 0; j < aExpr->numInData(); ++j)
            if (Expr* operand = Expr::cast(aExpr->inData(j)))
                exprChecksum(operand, kOffset * static_cast<unsigned>(j), aInto);
            else
                aInto.update(-1); // an empty slot
    }

    // Statements feed neither type nor auxiliary words. A literal text is fed as it stands, so
    // names written inside it do count, unlike the names of the parameters and locals.
    void stmtChecksum(Stmt* aStmt, unsigned aOffset, MD5& aInto) {
        aInto.update(offsetCode(aStmt->op(), aOffset));
        if (LiteralTextStmt* t = LiteralTextStmt::cast(aStmt))
            aInto.update(t->text());
        for (int j = 0; j < aStmt->numInData(); ++j)
            if (Expr* operand = Expr::cast(aStmt->inData(j)))
                exprChecksum(operand, kOffset * static_cast<unsigned>(j), aInto);
            else
                aInto.update(-1);
    }

    void bodyChecksum(Fcn* aFcn, MD5& aInto) {
        if (!aFcn) {
            client_assertion_failed(kFile, 240, "fcn != 0");
            return;
        }
        // A function without a body adds nothing here; its local checksum then rests on the
        // variables of its io scope and, if asked for, its name.
        Cfg* cfg = aFcn->cfg();
        if (!cfg)
            return;
        Array<Stmt*>* order = cfg->topological(fPool);
        // All statements are numbered before the first one is fed, because a branch may lead to a
        // statement that comes later in the order.
        IdMap<Stmt*, int> number(fPool);
        for (int i = 0; i < order->size(); ++i)
            number.put(order->get(i), i);
        for (int i = 0; i < order->size(); ++i) {
            Stmt* s = order->get(i);
            // The start and end mark the body's ends; an initialisation is code like any statement.
            if (!StartStmt::isa(s) && !EndStmt::isa(s))
                stmtChecksum(s, kOffset * static_cast<unsigned>(i), aInto);
            // Branch targets are fed as positions, never as pointers: an if at position 3 leading
            // to 4 and 7 feeds 4 and 7. A single way out is not fed. A successor that is null or
            // not in the order feeds 0.
            if (s->numOutEdges() > 1)
                for (int j = 0; j < s->numOutEdges(); ++j) {
                    int k = 0;
                    Stmt* succ = s->succ(j);
                    aInto.update(succ && number.get(succ, k) ? k : 0);
                }
        }
        // The array belongs to this call, while the statements in it belong to the graph and are
        // left alone.
        order->~Array<Stmt*>();
        mempool_recycle(order);
    }

    // ---- call edges
    // The functions the body refers to, in the ordered node walk: statements in order, each one's
    // operand trees in post-order.
    GrowableArray<Fcn*>* callees(Fcn* aFcn) {
        // Worked out once per function and kept in the context, which frees the arrays. A function
        // referred to twice stands in the list twice, and the users of the list count it twice.
        GrowableArray<Fcn*>* out = nullptr;
        if (fCtx.fCallees->get(aFcn, out))
            return out;
        out = make<GrowableArray<Fcn*>>(fPool);
        for (OrderedCfgNodeIterator<ConstExpr> it(aFcn->cfg()); it.hasCurrent(); it.advance())
            if (Fcn* f = Fcn::cast(it.current()->value()))
                out->append(f);
        fCtx.fCallees->put(aFcn, out);
        return out;
    }

    // Null when neither table has the function; edgeChecksums relies on cycleSearch having filled
    // the gaps for all members before.
    MD5* anyLocal(Fcn* aFcn) {
        MD5* l = nullptr;
        if (fCtx.fLocalChecksums->get(aFcn, l) || fCtx.fOutsideLocalChecksums->get(aFcn, l))
            return l;
        return nullptr;
    }

    // ---- cycle search
    int cycleSearch(Fcn* aFcn, bool aRoot) {
        KRAV_ON_DEEP_STACK(cycleSearch(aFcn, aRoot));
        // Marked on entry. A visited function that is no longer on the stack belongs to a finished
        // cycle or stands alone, and the loop below skips it.
        aFcn->markVisited();
        // A new root starts with an empty stack, so its index is 0. The visited marks are kept,
        // which is why functions reached from earlier roots are not searched again.
        if (aRoot) {
            fCtx.fFcnStack->clear();
            fCtx.fLowLinks->clear();
            fCtx.fStackIndex->removeAll();
        }
        const int x = fCtx.fFcnStack->size();
        fCtx.fFcnStack->append(aFcn);
        // The low link starts as the function's own index and falls when a call leads to something
        // lower on the stack.
        fCtx.fLowLinks->setAndGrow(x, x);
        fCtx.fStackIndex->put(aFcn, static_cast<unsigned>(x));
        GrowableArray<Fcn*>* calls = callees(aFcn);
        for (int i = 0; i < calls->size(); ++i) {
            Fcn* c = calls->get(i);
            // Without a body there are no calls out, so such a callee cannot close a cycle.
            if (!c->cfg())
                continue;
            int w;
            unsigned onStack = 0;
            if (fCtx.fStackIndex->get(c, onStack))
                w = static_cast<int>(onStack);
            else if (c->visited())
                continue;
            else
                w = cycleSearch(c, false);
            // Suppose a (0) calls b (1), b calls c (2) and c calls b. The low link of c falls to
            // 1, b keeps 1 and takes b and c off as a cycle of two. The entry of b can still be
            // read after that, as the low links are not shrunk, and min(0, 1) leaves a at 0.
            fCtx.fLowLinks->get(x) = std::min(fCtx.fLowLinks->get(x), fCtx.fLowLinks->get(w));
        }
        // Not the lowest member of its cycle: it stays on the stack until that member takes the
        // whole cycle off. The caller needs the index to read the low link.
        if (fCtx.fLowLinks->get(x) != x)
            return x;
        const int topIndex = fCtx.fFcnStack->size() - 1;
        const int sccSize = topIndex - x + 1;
        if (!(sccSize > 0))
            client_assertion_failed(kFile, 330, "sccSize > 0");
        // A function standing alone is entered in no cycle table, even if it calls itself;
        // finishFcn deals with that case.
        if (sccSize == 1) {
            if (!(topIndex == x))
                client_assertion_failed(kFile, 333, "topIndex == fcnStackIndex");
            fCtx.fFcnStack->removeAt(topIndex);
            fCtx.fStackIndex->remove(aFcn);
            return x;
        }
        // A member outside the list has no local checksum of its own; it gets one here so that the
        // cycle's order and inner edges are defined, but it stays out of the results.
        std::vector<std::pair<MD5*, Fcn*>> members;
        for (int k = topIndex; k >= x; --k) {
            Fcn* m = fCtx.fFcnStack->get(k);
            if (!anyLocal(m))
                localChecksum(m, fCtx.fOutsideLocalChecksums);
            members.emplace_back(anyLocal(m), m);
        }
        // The stack order depends on where the search entered the cycle, so the positions are
        // taken from the checksums instead.
        std::sort(members.begin(), members.end(),
                  [](const auto& aA, const auto& aB) { return digestLess(aA.first, aB.first); });
        MD5* s = newDigest();
        // The size counts all members, but only listed ones chain their local checksum. Positions
        // are recorded for both kinds.
        s->update(sccSize);
        for (int k = 0; k < sccSize; ++k) {
            if (fCtx.fLocalChecksums->containsKey(members[k].second))
                chain(*s, members[k].first);
            fCtx.fCyclePositions->put(members[k].second, k);
        }
        GrowableArray<Fcn*> memberList(fPool);
        for (int k = topIndex; k >= x; --k) {
            Fcn* m = fCtx.fFcnStack->get(k);
            // All members share this one digest object, and its address identifies the cycle.
            // Entries have to be complete before edgeChecksums runs, as it finds inner calls by
            // comparing these pointers.
            fCtx.fCycleOfFcn->put(m, s);
            fCtx.fFcnStack->removeAt(k);
            fCtx.fStackIndex->remove(m);
            memberList.append(m);
        }
        edgeChecksums(s, memberList);
        return x;
    }

    void edgeChecksums(MD5* aCycle, GrowableArray<Fcn*>& aMembers) {
        // Sorts each call of the members into one of two kinds: inner calls become digests of
        // caller and callee, fed to the cycle at once, while calls leaving the cycle are only
        // noted for cycleExitChecksum, since their callees have no final checksum yet.
        auto* exits = make<FcnChecksumContext::CycleExits>(fPool);
        std::vector<MD5*> edges;
        for (int i = 0; i < aMembers.size(); ++i) {
            Fcn* m = aMembers.get(i);
            GrowableArray<Fcn*>* calls = callees(m);
            for (int k = 0; k < calls->size(); ++k) {
                Fcn* c = calls->get(k);
                MD5* cycle = nullptr;
                if (fCtx.fCycleOfFcn->get(c, cycle) && cycle == aCycle) {
                    MD5* e = newDigest();
                    // Caller before callee, so a call from m to c differs from one from c to m.
                    chain(*e, anyLocal(m));
                    chain(*e, anyLocal(c));
                    e->digest();
                    edges.push_back(e);
                } else {
                    exits->append(Pair<Fcn*, Fcn*>(m, c));
                }
            }
        }
        fCtx.fCycleExits->put(aCycle, exits);
        // Sorted so that the order in which the members were taken off the stack has no effect on
        // the cycle's digest.
        std::sort(edges.begin(), edges.end(), digestLess);
        for (MD5* e : edges) {
            chain(*aCycle, e);
            deleteDigest(e);
        }
    }

    // ---- finishing
    void finishFcn(Fcn* aFcn) {
        KRAV_ON_DEEP_STACK(finishFcn(aFcn));
        // Makes each function finish once and ends the recursion when a function calls itself.
        if (aFcn->visited())
            return;
        aFcn->markVisited();
        MD5* f = nullptr;
        if (!fCtx.fFinalChecksums->get(aFcn, f))
            return; // not listed: it contributes its name where it is called
        MD5* s = nullptr;
        fCtx.fCycleOfFcn->get(aFcn, s);
        // The first member reached finishes the calls leaving the whole cycle; finish adds the
        // resulting digest to the listed members at the end.
        if (s && !fCtx.fCycleExitChecksums->containsKey(s)) {
            cycleExitChecksum(s, nullptr);
            return;
        }
        GrowableArray<Fcn*>* calls = callees(aFcn);
        for (int i = 0; i < calls->size(); ++i) {
            Fcn* c = calls->get(i);
            MD5* calleeCycle = nullptr;
            if (!c->cfg()) {
                f->update(c->name());
            } else if (fCtx.fCycleOfFcn->get(c, calleeCycle)) {
                // Calls inside the cycle are already part of its digest through edgeChecksums.
                if (calleeCycle == s)
                    continue;
                cycleExitChecksum(calleeCycle, f);
                // The cycle's digest is the same whichever member is called; this adds whether the
                // called one is listed.
                f->update(fCtx.fLocalChecksums->containsKey(c));
            } else {
                // The callee is finished before it is chained, so changes travel up: if a calls b
                // and b calls c, a change in c alters b's final checksum and through it a's.
                finishFcn(c);
                MD5* g = nullptr;
                if (fCtx.fFinalChecksums->get(c, g)) {
                    // Equal pointers mean that the function calls itself. Chaining its own digest
                    // would feed it a half-built state of itself.
                    if (g != f)
                        chain(*f, g);
                } else {
                    f->update(c->name());
                }
            }
        }
    }

    void cycleExitChecksum(MD5* aCycle, MD5* aInto) {
        MD5* x = nullptr;
        // Each cycle is worked out once; later callers only chain the stored digest. aInto may be
        // null when just the entry in the table is wanted.
        if (fCtx.fCycleExitChecksums->get(aCycle, x)) {
            if (aInto)
                chain(*aInto, x);
            return;
        }
        x = newDigest();
        // Recorded before the exits are finished: a call chain back into this cycle finds it.
        fCtx.fCycleExitChecksums->put(aCycle, x);
        chain(*x, aCycle);
        FcnChecksumContext::CycleExits* exits = nullptr;
        fCtx.fCycleExits->get(aCycle, exits);
        for (int i = 0; exits && i < exits->size(); ++i) {
            Fcn* m = exits->get(i).first();
            Fcn* c = exits->get(i).second();
            finishFcn(c);
            MD5* g = nullptr;
            MD5* mFinal = nullptr;
            // Null for a member outside the list, which has no final checksum to add to; the call
            // still counts for the cycle.
            fCtx.fFinalChecksums->get(m, mFinal);
            if (fCtx.fFinalChecksums->get(c, g)) {
                if (mFinal)
                    chain(*mFinal, g);
                chain(*x, g);
            } else {
                if (mFinal)
                    mFinal->update(c->name());
                x->update(c->name());
            }
        }
        x->digest();
        if (aInto)
            chain(*aInto, x);
    }

    void finish() {
        GrowableArray<Fcn*> order(fPool);
        // The keys are unique, so a function listed twice is finished once.
        for (Fcn* fcn : fCtx.fLocalChecksums->keys())
            order.append(fcn);
        for (int i = 0; i < order.size(); ++i) {
            Fcn* fcn = order.get(i);
            MD5* f = newDigest();
            // Every final digest has to exist before the first finishFcn call, because that method
            // takes a missing entry to mean that the function is not listed. The visited marks
            // left by the cycle search are cleared here for the same reason of a fresh walk.
            chain(*f, fCtx.fLocalChecksums->get(fcn));
            MD5* s = nullptr;
            if (fCtx.fCycleOfFcn->get(fcn, s)) {
                chain(*f, s);
                // Members share the cycle's digest; the position tells them apart within it.
                f->update(fCtx.fCyclePositions->get(fcn));
            }
            fCtx.fFinalChecksums->put(fcn, f);
            fcn->markNotVisited();
        }
        for (int i = 0; i < order.size(); ++i)
            finishFcn(order.get(i));
        for (int i = 0; i < order.size(); ++i) {
            Fcn* fcn = order.get(i);
            MD5* s = nullptr;
            if (fCtx.fCycleOfFcn->get(fcn, s)) {
                MD5* x = nullptr;
                if (!fCtx.fCycleExitChecksums->get(s, x)) {
                    cycleExitChecksum(s, nullptr);
                    x = fCtx.fCycleExitChecksums->get(s);
                }
                chain(*fCtx.fFinalChecksums->get(fcn), x);
            }
            fcn->markNotVisited();
        }
    }

  private:
    FcnChecksumContext& fCtx;
    MemPool* fPool;
};

} // namespace

FcnChecksumContext::FcnChecksumContext(MemPool* aPool, int aNumFcns) : fPool(aPool) {
    fLocalChecksums = make<IdMap<Fcn*, MD5*>>(aPool);
    fFinalChecksums = make<IdMap<Fcn*, MD5*>>(aPool);
    fConstChecksums = make<IdMap<Const*, MD5*>>(aPool);
    fTypeChecksums = make<IdMap<Type*, MD5*>>(aPool);
    fVarChecksums = make<IdMap<Var*, MD5*>>(aPool);
    fStackIndex = make<IdMap<Fcn*, unsigned int>>(aPool);
    fFcnStack = make<GrowableArray<Fcn*>>(aPool);
    // Space for the listed functions is set aside up front; callees outside the list go on the
    // same stack, which can grow past it.
    fFcnStack->reserve(aNumFcns + 2);
    fLowLinks = make<GrowableArray<int>>(aPool);
    fLowLinks->reserve(aNumFcns + 2);
    fCycleOfFcn = make<IdMap<Fcn*, MD5*>>(aPool);
    fCyclePositions = make<IdMap<Fcn*, int>>(aPool);
    fCycleExits = make<IdMap<MD5*, CycleExits*>>(aPool);
    fCycleExitChecksums = make<IdMap<MD5*, MD5*>>(aPool);
    fCurrentFcn = nullptr;
    fOutsideLocalChecksums = make<IdMap<Fcn*, MD5*>>(aPool);
    fCallees = make<IdMap<Fcn*, GrowableArray<Fcn*>*>>(aPool);
}

FcnChecksumContext::~FcnChecksumContext() {
    // Digests handed to a caller have been removed from these tables before, so only what is left
    // is freed.
    for (IdMap<Fcn*, MD5*>* m : {fLocalChecksums, fFinalChecksums, fOutsideLocalChecksums})
        for (MD5* d : m->values())
            deleteDigest(d);
    for (MD5* d : fTypeChecksums->values())
        deleteDigest(d);
    for (MD5* d : fConstChecksums->values())
        deleteDigest(d);
    for (MD5* d : fVarChecksums->values())
        deleteDigest(d);
    // Every cycle gets its exit checksum in the finishing; a cycle without one is freed here too.
    for (MD5* s : fCycleExits->keys())
        if (!fCycleExitChecksums->containsKey(s))
            deleteDigest(s);
    for (auto& e : fCycleExitChecksums->entries()) {
        deleteDigest(e.fKey);
        deleteDigest(e.fValue);
    }
    // The arrays inside the tables go before the tables that lead to them.
    for (CycleExits* exits : fCycleExits->values())
        destroyMap(exits);
    for (GrowableArray<Fcn*>* calls : fCallees->values())
        destroyMap(calls);
    destroyMap(fLocalChecksums);
    destroyMap(fFinalChecksums);
    destroyMap(fConstChecksums);
    destroyMap(fTypeChecksums);
    destroyMap(fVarChecksums);
    destroyMap(fStackIndex);
    destroyMap(fFcnStack);
    destroyMap(fLowLinks);
    destroyMap(fCycleOfFcn);
    destroyMap(fCyclePositions);
    destroyMap(fCycleExits);
    destroyMap(fCycleExitChecksums);
    destroyMap(fOutsideLocalChecksums);
    destroyMap(fCallees);
}

// Runs in fixed stages: local checksums, cycle search, finishing, handing out. aChecksums gets one
// entry per entry of aFcns, in the same order, and the caller owns the digests.
void cg_compute_functions_cfg_md5_checksums(GrowableArray<Fcn*>* aFcns, GrowableArray<MD5*>* aChecksums,
                                            MemPool* aPool, bool aIncludeName) {
    const int n = aFcns->size();
    FcnChecksumContext ctx(aPool, n);
    ctx.fIncludeName = aIncludeName;
    Computation c(ctx);
    for (int i = 0; i < n; ++i) {
        c.localChecksum(aFcns->get(i), ctx.fLocalChecksums);
        aFcns->get(i)->markNotVisited();
    }
    // Every function not reached from an earlier one becomes a root, so unconnected parts of the
    // call graph are searched too.
    for (int i = 0; i < n; ++i)
        if (!aFcns->get(i)->visited())
            c.cycleSearch(aFcns->get(i), true);
    for (int i = 0; i < n; ++i)
        aFcns->get(i)->markNotVisited();
    c.finish();
    for (int i = 0; i < n; ++i) {
        MD5* f = nullptr;
        if (ctx.fFinalChecksums->get(aFcns->get(i), f)) {
            f->digest();
            // Removing the entry passes the digest to the caller, as the context would otherwise
            // free it. For a list f, g, f the third entry finds nothing and gets null.
            ctx.fFinalChecksums->remove(aFcns->get(i));
        }
        aChecksums->append(f);
    }
    for (int i = 0; i < n; ++i)
        aFcns->get(i)->markNotVisited();
}

// Leaves out the cycle search and the finishing, so the bodies of callees do not count. The caller
// owns the returned digest, which is taken out of the context before that is destroyed.
MD5* cg_fcn_local_md5_checksum(Fcn* aFcn, MemPool* aPool, bool aIncludeName) {
    FcnChecksumContext ctx(aPool, 1);
    ctx.fIncludeName = aIncludeName;
    Computation(ctx).localChecksum(aFcn, ctx.fLocalChecksums);
    MD5* l = ctx.fLocalChecksums->get(aFcn);
    ctx.fLocalChecksums->remove(aFcn);
    return l;
}

// Feeds the functions' own names too, so two functions with the same body but different names are
// told apart.
void cg_rename_functions_with_cfg_md5_checksums(GrowableArray<Fcn*>* aFcns, GrowableArray<MD5*>* aChecksums,
                                                MemPool* aPool) {
    cg_compute_functions_cfg_md5_checksums(aFcns, aChecksums, aPool, true);
}

// Leaves the functions' own names out, which lets equal bodies under different names meet in one
// checksum.
void cg_util_functions_sanity_md5_checksums(GrowableArray<Fcn*>* aFcns, GrowableArray<MD5*>* aChecksums,
                                            MemPool* aPool) {
    cg_compute_functions_cfg_md5_checksums(aFcns, aChecksums, aPool, false);
}

// ---------------------------------------------------------------- the sanity report

namespace {

// Numbered copies of one function, foo_1 and foo_2, share the base foo; fcn_a and fcn_b, foo_12 and
// foo_13 keep their own names as bases, and so does a name of fewer than two characters.
std::string baseName(const std::string& aName) {
    // The length test comes first, as n - 2 would wrap around for shorter names. The name _1 is
    // long enough and has an empty base.
    const std::size_t n = aName.size();
    const bool numbered = n >= 2 && aName[n - 2] == '_' && aName[n - 1] >= '0' && aName[n - 1] <= '9';
    return numbered ? aName.substr(0, n - 2) : aName;
}

// The names must differ. The report keeps to this by testing for equality before it calls here.
bool sameBaseName(const std::string& aS1, const std::string& aS2) {
    if (!(aS1.compare(aS2) != 0))
        client_assertion_failed(kFile, 560, "s1.compare(s2) != 0");
    return baseName(aS1) == baseName(aS2);
}

bool isMultiWord(const std::string& aName) {
    return aName.find("MultiWord") != std::string::npos;
}

} // namespace

// Groups the functions of the scope tree twice: by checksum, to find one body under several names,
// and by name, to find one name with several bodies. Numbered copies with the same base name do
// not count as different names.
std::string cg_fcn_checksum_sanity_report(Scope* aScope) {
    MemPool* pool = aScope->pool();
    GrowableArray<Fcn*> fcns(pool);
    GrowableArray<MD5*> sums(pool);
    for (ScopeChildTreeIterator it(aScope); it.hasCurrent(); it.advance())
        for (Symbol* s = it.current()->head(); s; s = s->next())
            if (Fcn* f = Fcn::cast(s))
                fcns.append(f);
    cg_compute_functions_cfg_md5_checksums(&fcns, &sums, pool, false);

    auto nameOf = [&](int aIndex) {
        const char* n = fcns.get(aIndex)->name();
        return std::string(n ? n : "");
    };
    boost::unordered_map<std::string, std::vector<std::string>> bodyGroups;
    boost::unordered_map<std::string, int> duplicateCounts;
    boost::unordered_map<std::string, int> nameCounts;
    for (int i = 0; i < fcns.size(); ++i) {
        // A function listed twice has its checksum at its first place only.
        if (!sums.get(i))
            continue;
        const char* text = sums.get(i)->digestToString(pool);
        const std::string key(text);
        mempool_recycle(text);
        const std::string name = nameOf(i);
        auto group = bodyGroups.find(key);
        if (group == bodyGroups.end()) {
            // A name containing MultiWord never opens a group, but it can join one that another
            // name opened.
            if (!isMultiWord(name))
                bodyGroups[key].push_back(name);
            continue;
        }
        std::vector<std::string>& names = group->second;
        // The name is added once if any name in the group equals it or has another base. Equal
        // names are kept on purpose, as the next loop counts them. The break has to follow the
        // push_back, which may invalidate the loop's iterators.
        for (const std::string& other : names)
            if (other == name || !sameBaseName(other, name)) {
                names.push_back(name);
                break;
            }
    }
    for (auto& group : bodyGroups) {
        boost::unordered_set<std::string> seen;
        for (const std::string& name : group.second)
            if (!seen.insert(name).second) {
                auto d = duplicateCounts.find(name);
                // The first repeat sets 2 and each further one adds 1, across all groups: foo
                // twice in one group and twice in another gives 3.
                if (d == duplicateCounts.end())
                    duplicateCounts[name] = 2;
                else
                    ++d->second;
            }
        // From here on a group holds each name once, so its size is the number of different names.
        group.second.assign(seen.begin(), seen.end());
    }
    for (int i = 0; i < fcns.size(); ++i) {
        const std::string name = nameOf(i);
        auto c = nameCounts.find(name);
        if (c == nameCounts.end()) {
            // A MultiWord name is never entered, so it cannot appear in the second half of the
            // report.
            if (!isMultiWord(name))
                nameCounts[name] = 1;
        } else {
            ++c->second;
        }
    }
    for (auto& c : nameCounts) {
        auto d = duplicateCounts.find(c.first);
        if (d != duplicateCounts.end())
            c.second = c.second + 1 - d->second;
    }

    // A report without findings is exactly this line break; FcnChecksumSanityChecker compares
    // against it, so the two have to change together.
    std::string report = "\n";
    int k = 0;
    for (const auto& group : bodyGroups) {
        if (group.second.size() < 2)
            continue;
        report += "Different Name Same Body group " + std::to_string(++k) + ": ";
        for (std::size_t i = 0; i < group.second.size(); ++i)
            report += (i ? ", " : "") + group.second[i];
        report += ".\n";
    }
    k = 0;
    for (const auto& c : nameCounts)
        if (c.second >= 2)
            report += "Same Name Different Body group " + std::to_string(++k) + ": " + c.first +
                      ", occurrence: " + std::to_string(c.second) + ".\n";
    return report;
}

// Mode 1 raises an assertion carrying the report if there are findings, mode 2 prints the report
// even without any. Other modes still compute it but show nothing.
void FcnChecksumSanityChecker(Scope* aScope, int aMode) {
    const std::string report = cg_fcn_checksum_sanity_report(aScope);
    if (aMode == 1) {
        if (report != "\n")
            client_assertion_failed(kFile, 640, report.c_str());
    } else if (aMode == 2) {
        std::cout << report;
    }
}

} // namespace CG
