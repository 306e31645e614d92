// Loop analyzer, references: reads the memory references of a loop nest, or of a statement in no
// loop, into access descriptors with affine subscripts, and classifies the leaves of index
// expressions (induction variables, substituted temporaries, loop-invariant terms).
//
// The IR is in core form: an assignment's target is the address written (a variable, an element or
// member reference, or a pointer value), and a read is a dereference of an address. The write walk
// therefore reads the target as the storage at that address: a pointer value as target is a write
// through the pointer, as a dereference of a dereference would be.
#include <cstdio>

#include "krav_xform/analysis/usedef.hpp"
#include "krav_xform/dom_core/analysis/loopanalysis/loopanalyzerimpl.hpp"
#include "krav_xform/dom_core/utility/cg_access_path.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/type/type.hpp"
#include "voxr/var/var.hpp"

namespace CG::analysis {

namespace {
constexpr const char* kFile = "dom_core/analysis/loopanalysis/loopanalyzer";
constexpr int kReadWriteArg = 2;

Type* below(Type* aType) { return AccessPath::belowPointer(aType); }

Expr* viewOperand(Expr* aExpr) {
    if (MatrixReshapeExpr* r = MatrixReshapeExpr::cast(aExpr))
        return r->matrix();
    if (CastExpr* c = CastExpr::cast(aExpr))
        return c->expr();
    return nullptr;
}

// A cast or reshape that shows the same number of elements as its operand holds.
bool isSameSizeView(Expr* aExpr) {
    Expr* op = viewOperand(aExpr);
    MatrixType* to = aExpr ? MatrixType::cast(below(aExpr->type())) : nullptr;
    MatrixType* from = op ? MatrixType::cast(below(op->type())) : nullptr;
    if (!to || !from)
        return false;
    Size64 a = to->numElements(), b = from->numElements();
    return a.isKnown() && b.isKnown() && a == b;
}

// The variable in which the storage at address aExpr lies, through element and member references and
// views: null when the address comes from a pointer value or anything else the walk cannot follow.
Var* varAtAddress(Expr* aExpr) {
    Expr* e = aExpr ? ExprTools::skipCastsAndReshapes(aExpr) : nullptr;
    return e ? ExprTools::getPartiallyReferencedVar(e, true) : nullptr;
}

// The variable read in part by a composite read (matval(@B, j), s.f), and the variable expression the
// read starts from.
VarExpr* compositeBase(Expr* aExpr) {
    Expr* e = aExpr;
    while (MatrixSubExpr::isa(e) || StructMemberExpr::isa(e) || MatrixReshapeExpr::isa(e))
        e = Expr::cast(e->inData(0));
    if (DerefExpr* d = DerefExpr::cast(e))
        e = d->expr();
    while (MatrixRefExpr::isa(e) || MemberRefExpr::isa(e) || MatrixReshapeRefExpr::isa(e))
        e = Expr::cast(e->inData(0));
    VarExpr* v = e != aExpr ? VarExpr::cast(e) : nullptr;
    // Through a pointer the storage read is not the variable's: what the pointer's definitions say
    // does not tell whether it changes.
    return v && v->var() && !PointerType::isa(v->var()->type()) ? v : nullptr;
}

// aExpr is the base operand of a subscript or member expression.
bool isBaseOperand(Expr* aExpr) {
    if (!aExpr) {
        client_assertion_failed(kFile, 1990, "aExpr");
        return false;
    }
    Node* c = aExpr->outData();
    return c && (MatrixSubExpr::isa(c) || StructMemberExpr::isa(c)) && c->inData(0) == aExpr;
}

void makeItemsInscrutable(AccessComponent* aComp, MemPool* aPool) {
    if (!aComp || aComp->type() != MatSubComponentType)
        return;
    IndexingItemArray& items = aComp->castToMatSubComponent()->indices();
    for (int k = 0; k < items.size(); ++k)
        items.set(k, IndexingItem::inscrutableIndexingItem(aPool));
}
} // namespace

// ---------------------------------------------------------------- statements

void LoopAnalyzerImpl::makeAccessMaps() {
    if (fStmtAccessMap)
        return;
    fStmtAccessMap.reset(new (pool()) IdMap<Stmt*, AccessDescList*>(pool()));
    fExprAccessMap.reset(new (pool()) IdMap<Expr*, AccessDesc*>(pool()));
}

void LoopAnalyzerImpl::analyzeReferences(LoopDesc* aLoop) {
    if (!aLoop) {
        client_assertion_failed(kFile, 1010, "aLoop");
        return;
    }
    makeAccessMaps();
    if (aLoop->analyzed())
        return;
    aLoop->setAnalyzed(true);
    bool outermost = fTopLoop == nullptr;
    if (outermost)
        fTopLoop = aLoop;
    for (auto it = aLoop->childLoops().iterator(); it.hasCurrent(); it.advance())
        analyzeReferences(it.current());
    for (Stmt* s : aLoop->loopStmts().elements()) {
        if (fStmtAccessMap->containsKey(s)) {
            client_assertion_failed(kFile, 1030, "!fStmtAccessMap->containsKey(stmt)");
            continue;
        }
        fCurrentLoop = aLoop;
        beginStmt(s);
        readStmt(s);
        endStmt();
    }
    if (aLoop->loopType() == ForLoopType) {
        fCurrentLoop = aLoop;
        computeBoundInfos(static_cast<ForLoopDesc*>(aLoop));
    }
    fCurrentLoop = nullptr;
    if (outermost)
        fTopLoop = nullptr;
}

void LoopAnalyzerImpl::analyzeNonLoopStmtRefs(Stmt* aStmt) {
    if (!aStmt) {
        client_assertion_failed(kFile, 1060, "aStmt");
        return;
    }
    makeAccessMaps();
    if (fStmtAccessMap->get(aStmt))
        return;
    if (loopOf(aStmt) != nullptr) {
        client_assertion_failed(kFile, 1066, "fStmtLoopMap.get(aStmt) == 0");
        return;
    }
    if (fTopLoop)
        client_assertion_failed(kFile, 1067, "fTopLoop == 0");
    if (fCurrentLoop)
        client_assertion_failed(kFile, 1068, "fCurrentLoop == 0");
    beginStmt(aStmt);
    readStmt(aStmt);
    endStmt();
}

void LoopAnalyzerImpl::beginStmt(Stmt* aStmt) {
    if (fTmpAccessList)
        client_assertion_failed(kFile, 1080, "fTmpAccessList == 0");
    fTmpAccessList = new (pool()) AccessDescList(pool());
    if (fStmtAccessMap->get(aStmt))
        client_assertion_failed(kFile, 1082, "!fStmtAccessMap->get(aStmt)");
    fStmtAccessMap->put(aStmt, fTmpAccessList);
}

void LoopAnalyzerImpl::endStmt() {
    if (!fTmpAccessList)
        client_assertion_failed(kFile, 1088, "fTmpAccessList");
    fTmpAccessList = nullptr;
}

void LoopAnalyzerImpl::readStmt(Stmt* aStmt) {
    if (ExprStmt* es = ExprStmt::cast(aStmt)) {
        Expr* e = skip_casts(es->expr());
        if (MultiOutputCallExpr* moc = MultiOutputCallExpr::cast(e)) {
            callWalk(moc, true);
        } else if (AssignExpr* a = AssignExpr::cast(e)) {
            writeWalk(Expr::cast(a->inData(0)));
            readWalk(a->inData(1));
        } else if (VirtualAssignExpr* va = VirtualAssignExpr::cast(e)) {
            writeWalk(va->expr());
        } else {
            readWalk(aStmt);
        }
        return;
    }
    if (ParallelVarClassifierStmt::isa(aStmt))
        return;
    readWalk(aStmt);
}

AccessDescList* LoopAnalyzerImpl::getAccessDescListForStmt(Stmt* aStmt) {
    if (!aStmt) {
        client_assertion_failed(kFile, 1120, "aStmt");
        return nullptr;
    }
    if (!fStmtAccessMap.get()) {
        client_assertion_failed(kFile, 1122, "fStmtAccessMap.get()");
        return nullptr;
    }
    AccessDescList* aList = fStmtAccessMap->get(aStmt);
    if (!aList)
        client_assertion_failed(kFile, 1124, "aList");
    return aList;
}

AccessDesc* LoopAnalyzerImpl::getAccessDescForExpr(Expr* aExpr) {
    if (!aExpr) {
        client_assertion_failed(kFile, 1130, "aExpr");
        return nullptr;
    }
    if (!(MatrixValExpr::isa(aExpr) || MemberValExpr::isa(aExpr) || MatrixRefExpr::isa(aExpr) ||
          MemberRefExpr::isa(aExpr) || DerefExpr::isa(aExpr)))
        client_assertion_failed(kFile, 1132,
                                "aExpr->op() == Op::MATRIX_VAL || aExpr->op() == Op::STRUCT_MEMBER_VAL || "
                                "aExpr->op() == Op::MATRIX_REF || aExpr->op() == Op::STRUCT_MEMBER_REF || "
                                "aExpr->op() == Op::DEREF");
    if (!fExprAccessMap.get()) {
        client_assertion_failed(kFile, 1134, "fExprAccessMap.get()");
        return nullptr;
    }
    return fExprAccessMap->get(aExpr);
}

IndexInfo* LoopAnalyzerImpl::analyzeIndexSubExpr(Expr* aExpr) {
    if (!aExpr) {
        client_assertion_failed(kFile, 1140, "aExpr");
        return nullptr;
    }
    IndexingItemMap map(pool());
    IndexingItem* ii = analyzeIndexSubExpr(aExpr, map);
    if (!ii) {
        client_assertion_failed(kFile, 1143, "ii");
        return new (pool()) IndexInfo(IndexInfo::inscrutable());
    }
    if (ii->type() != ScalarIndexingItem) {
        client_assertion_failed(kFile, 1144, "ii->type() == ScalarIndexingItem");
        return new (pool()) IndexInfo(IndexInfo::inscrutable());
    }
    return new (pool()) IndexInfo(*ii->getScalarIndexInfo());
}

// ---------------------------------------------------------------- walks

void LoopAnalyzerImpl::readWalk(Node* aNode, LeafReads aLeaves) {
    // Operators may nest deeply: their operands are walked from an explicit stack, in operand order.
    // The stack is the analyzer's, shared by the walks that index expressions start inside this one:
    // each works above the entries it found and leaves them as they were.
    if (!aNode)
        return;
    const std::size_t base = fReadStack.size();
    fReadStack.push_back(aNode);
    while (fReadStack.size() > base) {
        Node* n = fReadStack.back();
        fReadStack.pop_back();
        Expr* e = Expr::cast(n);
        if (AbstractCallExpr* call = AbstractCallExpr::cast(n)) {
            callWalk(call, false);
            continue;
        }
        if (e && (MatrixSubExpr::isa(e) || StructMemberExpr::isa(e) || DerefExpr::isa(e) || VarExpr::isa(e))) {
            if (aLeaves == LeafReads::Unrecorded) {
                if (fExprAccessMap && fExprAccessMap->get(e))
                    continue;
                // A variable's value is a leaf the index analysis classifies itself; what a pointer's
                // value reaches (and the pointer read for it) is not.
                Expr* leaf = DerefExpr::isa(e) ? DerefExpr::cast(e)->expr() : e;
                if (VarExpr::isa(leaf))
                    continue;
            }
            accessWalk(e, AccessAttrs{});
            continue;
        }
        for (int i = n->numInData() - 1; i >= 0; --i)
            if (Node* in = n->inData(i))
                fReadStack.push_back(in);
    }
}

// The index analysis takes an operator it does not know, or a dereference of an address, as one
// inscrutable leaf without reading under it: what it read of a matrix or a structure there (w(1) in
// m((x + w(1)) & 3)) is a read of the statement all the same. The values of variables stay with the
// options that record index reads; what a leaf already recorded is not recorded twice.
void LoopAnalyzerImpl::subscriptReads(Expr* aSubscript) {
    if (aSubscript && analyzingStmt())
        readWalk(aSubscript, LeafReads::Unrecorded);
}

void LoopAnalyzerImpl::writeWalk(Expr* aExpr) {
    while (StripExpr::isa(aExpr))
        aExpr = StripExpr::cast(aExpr)->expr();
    if (!aExpr)
        return;
    AccessAttrs write;
    write.fIsWrite = true;
    if (AbstractCallExpr* call = AbstractCallExpr::cast(aExpr)) {
        callWalk(call, false);
    } else if (VarExpr::isa(aExpr) || MatrixSubExpr::isa(aExpr) || StructMemberExpr::isa(aExpr)) {
        accessWalk(aExpr, write);
    } else if (DerefExpr::isa(aExpr) || CastExpr::isa(aExpr) || MatrixReshapeExpr::isa(aExpr)) {
        // A pointer value, or a view of an address: the storage at that address is written.
        accessDeref(aExpr, aExpr, write);
    } else if (MatrixDimsValExpr::isa(aExpr)) {
        write.fIsDimsExpr = true;
        accessWalk(aExpr, write);
    } else {
        for (int i = 0; i < aExpr->numInData(); ++i)
            readWalk(aExpr->inData(i));
    }
}

void LoopAnalyzerImpl::dropComponent(AccessAttrs& aAttrs) {
    poolDelete(aAttrs.fNextComponent);
    aAttrs.fNextComponent = nullptr;
}

void LoopAnalyzerImpl::accessWalk(Expr* aExpr, AccessAttrs aAttrs) {
    for (Expr* x = aExpr; x;) {
        if (MatrixSubExpr* m = MatrixSubExpr::cast(x)) {
            matrixLevel(m, aAttrs);
            return;
        }
        if (StructMemberExpr* s = StructMemberExpr::cast(x)) {
            structLevel(s, aAttrs);
            return;
        }
        if (DerefExpr* d = DerefExpr::cast(x)) {
            accessDeref(d, d->expr(), aAttrs);
            return;
        }
        if (CastExpr::isa(x) || MatrixReshapeExpr::isa(x)) {
            if (!aAttrs.fTopExpr)
                aAttrs.fTopExpr = x;
            if (!isSameSizeView(x)) {
                // A view of storage inside a known variable keeps the reference to it, with its
                // subscripts unknown; anything else is read only for the address it computes.
                if (!varAtAddress(x)) {
                    aAttrs.fTopExpr = nullptr;
                    dropComponent(aAttrs);
                    aAttrs.fIsWrite = false;
                } else {
                    makeItemsInscrutable(aAttrs.fNextComponent, pool());
                }
            }
            x = Expr::cast(x->inData(0));
            continue;
        }
        if (StripExpr* st = StripExpr::cast(x)) {
            if (!ExprTools::isTrivialStripExpr(st) && aAttrs.fNextComponent) {
                aAttrs.fNextComponent->setInscrutable(true);
                makeItemsInscrutable(aAttrs.fNextComponent, pool());
            }
            x = st->expr();
            continue;
        }
        if (MatrixDimsExpr* dims = MatrixDimsExpr::cast(x)) {
            aAttrs.fIsDimsExpr = true;
            x = dims->matrix();
            continue;
        }
        if (VarExpr* v = VarExpr::cast(x)) {
            if (!aAttrs.fTopExpr)
                aAttrs.fTopExpr = x;
            makeDescriptor(v->var(), aAttrs);
            return;
        }
        // The reference ends in a value the walk cannot take apart (a call's result, say).
        dropComponent(aAttrs);
        readWalk(x);
        return;
    }
    dropComponent(aAttrs);
}

void LoopAnalyzerImpl::accessDeref(Expr* aDeref, Expr* aOperand, AccessAttrs aAttrs) {
    VarExpr* v = nullptr;
    bool indirect = false;
    if (VarExpr* ve = VarExpr::cast(aOperand)) {
        v = ve;
    } else if (DerefExpr* inner = DerefExpr::cast(aOperand)) {
        v = VarExpr::cast(inner->expr());
        indirect = true;
    } else if (CastExpr::isa(aOperand) || MatrixReshapeExpr::isa(aOperand)) {
        if (isSameSizeView(aOperand))
            v = VarExpr::cast(viewOperand(aOperand));
        else
            makeItemsInscrutable(aAttrs.fNextComponent, pool());
    }
    if (aAttrs.fIsWrite && (!v || PointerType::isa(v->var() ? v->var()->type() : nullptr)))
        indirect = true;
    MatrixReshapeExpr* reshape = MatrixReshapeExpr::cast(aOperand);
    if (v && (!indirect || (v->var() && v->var()->isAliasSafe()))) {
        if (!aAttrs.fTopExpr)
            aAttrs.fTopExpr = aDeref;
        makeDescriptor(v->var(), aAttrs);
        if (reshape)
            readWalk(reshape->dimensionsExpr());
        return;
    }
    // The operand computes the address: it is read, and what is reached is other memory unless the
    // address lies in a known variable. An address taken from a pointer value lies in none.
    Var* reached = v || DerefExpr::isa(aOperand) ? nullptr : varAtAddress(aOperand);
    if (!reached) {
        if (fOptions->fCreateAccessesForOtherMem) {
            if (!aAttrs.fTopExpr)
                aAttrs.fTopExpr = aDeref;
            makeDescriptor(nullptr, aAttrs);
        }
        aAttrs.fTopExpr = nullptr;
        dropComponent(aAttrs);
        aAttrs.fIsWrite = false;
    }
    accessWalk(aOperand, aAttrs);
    if (reshape)
        readWalk(reshape->dimensionsExpr());
}

void LoopAnalyzerImpl::matrixLevel(MatrixSubExpr* aExpr, AccessAttrs aAttrs) {
    if (!aExpr) {
        client_assertion_failed(kFile, 1400, "matSubExpr");
        return;
    }
    MatSubComponent* c = new (pool()) MatSubComponent(aExpr, pool());
    if (aAttrs.fNextComponent)
        c->setNextComponent(aAttrs.fNextComponent, pool());
    if (!aAttrs.fTopExpr)
        aAttrs.fTopExpr = aExpr;
    aAttrs.fNextComponent = c;
    Expr* matrix = aExpr->matrix();
    if (!c->getMatrixType()) {
        Type* t = matrix ? matrix->type() : nullptr;
        // A class's members are not followed (classes are lowered to structures before the loop
        // passes): the access stays inscrutable, which is the safe answer.
        if (!(UnknownType::isa(t) || PointerType::isa(t) || ClassType::isa(t)))
            client_assertion_failed(kFile, 1410,
                                    "UnknownType::isa(matSubExpr->matrix()->type()) || "
                                    "PointerType::isa(matSubExpr->matrix()->type())");
        c->setInscrutable(true);
    }
    if (aExpr->numDimensions() == 1) {
        MatrixType* mt = c->getMatrixType();
        bool flat = mt && mt->numDimensions() > 1;
        if (!flat) {
            Expr* under = matrix ? ExprTools::skipCastsChecksAndReshapes(matrix) : nullptr;
            MatrixType* ut = under ? MatrixType::cast(below(under->type())) : nullptr;
            flat = ut && ut->numDimensions() >= 2;
        }
        if (flat)
            c->setFlattened();
    }
    for (int d = aExpr->numDimensions() - 1; d >= 0; --d) {
        Expr* sub = aExpr->subscript(d);
        if (!sub) {
            client_assertion_failed(kFile, 1430, "aIndexExpr && matSubComp");
            continue;
        }
        IndexingItemMap map(pool());
        IndexingItem* item = analyzeIndexSubExpr(sub, map);
        if (!item) {
            client_assertion_failed(kFile, 1434, "final");
            continue;
        }
        if (item->type() == ScalarIndexingItem)
            c->indices().addScalar(d, *item->getScalarIndexInfo());
        else
            c->indices().addVector(d, *item->getVectorIndexInfoLB(), *item->getVectorIndexInfoST(),
                                   *item->getVectorIndexInfoUB());
        subscriptReads(sub);
    }
    accessWalk(matrix, aAttrs);
}

void LoopAnalyzerImpl::structLevel(StructMemberExpr* aExpr, AccessAttrs aAttrs) {
    if (!aExpr) {
        client_assertion_failed(kFile, 1450, "structMemberExpr");
        return;
    }
    StructMemberComponent* c = new (pool()) StructMemberComponent(aExpr, pool());
    if (!c->getStructType()) {
        Type* t = aExpr->structure() ? aExpr->structure()->type() : nullptr;
        // A class's members are not followed (classes are lowered to structures before the loop
        // passes): the access stays inscrutable, which is the safe answer.
        if (!(UnknownType::isa(t) || PointerType::isa(t) || ClassType::isa(t)))
            client_assertion_failed(kFile, 1456,
                                    "UnknownType::isa(structMemberExpr->structure()->type()) || "
                                    "PointerType::isa(structMemberExpr->structure()->type())");
        c->setInscrutable(true);
    }
    if (aAttrs.fNextComponent) {
        // The field the component selects (the member's own, or 0 without a structure type).
        int field = 0;
        while (field < c->fields().size() && !c->fields().get(field))
            ++field;
        c->addFieldComponent(field, aAttrs.fNextComponent);
    }
    if (!aAttrs.fTopExpr)
        aAttrs.fTopExpr = aExpr;
    aAttrs.fNextComponent = c;
    accessWalk(aExpr->structure(), aAttrs);
}

void LoopAnalyzerImpl::callWalk(AbstractCallExpr* aCall, bool aMultiOutput) {
    if (aMultiOutput) {
        MultiOutputCallExpr* moc = MultiOutputCallExpr::cast(aCall);
        if (!moc) {
            client_assertion_failed(kFile, 1480, "moc");
            return;
        }
        for (const CallExprTools::Argument& a : CallExprTools::outputs(moc)) {
            if (!a.fActual) {
                client_assertion_failed(kFile, 1484, "actualExpr");
                continue;
            }
            fArgDispositions[a.fActual] = kReadWriteArg;
            writeWalk(a.fActual);
        }
    }
    for (const CallExprTools::Argument& a : CallExprTools::inputs(aCall)) {
        if (!a.fActual) {
            client_assertion_failed(kFile, 1492, "actualExpr");
            continue;
        }
        fArgDispositions[a.fActual] = a.fByReference ? kReadWriteArg : 0;
        readWalk(a.fActual);
    }
}

void LoopAnalyzerImpl::makeDescriptor(Var* aVar, AccessAttrs& aAttrs) {
    if (aVar) {
        Type* t = aVar->type();
        if (t && aVar->isAliasSafe())
            t = below(t);
        bool tracked = !t || fOptions->fCreateAccessesForScalars || !ScalarType::isa(t);
        if (!tracked) {
            dropComponent(aAttrs);
            return;
        }
    } else if (!fOptions->fCreateAccessesForOtherMem) {
        client_assertion_failed(kFile, 1530, "aVar || fOptions->doCreateAccessesForOtherMem()");
    }
    AccessDesc* d = new (pool()) AccessDesc(pool(), aAttrs.fIsWrite);
    if (!aAttrs.fTopExpr) {
        client_assertion_failed(kFile, 1534, "aAccessAttrs.fTopExpr");
        poolDelete(d);
        dropComponent(aAttrs);
        return;
    }
    d->setAccessExpr(aAttrs.fTopExpr);
    fExprAccessMap->put(aAttrs.fTopExpr, d);
    if (aVar)
        d->setBaseVar(aVar);
    else
        d->setUnknownVar();
    if (aAttrs.fNextComponent)
        d->setTopComponent(aAttrs.fNextComponent, pool());
    aAttrs.fNextComponent = nullptr;
    if (aAttrs.fIsDimsExpr)
        d->markDimsExpr();
    auto disp = fArgDispositions.find(aAttrs.fTopExpr);
    if (disp == fArgDispositions.end()) {
        record(d);
        return;
    }
    if (disp->second == 0) {
        d->setIsWrite(false);
        record(d);
        return;
    }
    if (disp->second != kReadWriteArg)
        client_assertion_failed(kFile, 1560, "disp == READWRITE_ARG");
    // The callee may write the argument and reads it.
    d->setIsWrite(true);
    d->setMustAccess(false);
    AccessDesc* read = d->clone(pool());
    read->setIsWrite(false);
    read->setMustAccess(true);
    record(d);
    record(read);
}

void LoopAnalyzerImpl::record(AccessDesc* aDesc) {
    if (!analyzingStmt()) {
        client_assertion_failed(kFile, 1570, "analyzingStmt()");
        poolDelete(aDesc);
        return;
    }
    if (aDesc->isWrite())
        fTmpAccessList->insertBefore(aDesc, fTmpAccessList->first());
    else
        fTmpAccessList->append(aDesc);
}

void LoopAnalyzerImpl::computeBoundInfos(ForLoopDesc* aLoop) {
    AbstractForEntryStmt* f = aLoop->forLoopStmt();
    if (!f)
        return;
    IndexingItemMap map(pool());
    auto info = [&](Expr* aExpr, int aLine, const char* aHas, const char* aScalar) {
        IndexingItem* item = aExpr ? analyzeIndexSubExpr(aExpr, map) : nullptr;
        if (!item) {
            client_assertion_failed(kFile, aLine, aHas);
            return new (pool()) IndexInfo(IndexInfo::inscrutable());
        }
        if (item->type() != ScalarIndexingItem) {
            client_assertion_failed(kFile, aLine + 1, aScalar);
            return new (pool()) IndexInfo(IndexInfo::inscrutable());
        }
        return new (pool()) IndexInfo(*item->getScalarIndexInfo());
    };
    aLoop->fLBInfo.reset(info(f->indexStart(), 1600, "lbItem", "lbItem->type() == ScalarIndexingItem"));
    aLoop->fSTInfo.reset(info(f->indexStep(), 1602, "stItem", "stItem->type() == ScalarIndexingItem"));
    aLoop->fUBInfo.reset(info(f->indexEnd(), 1604, "ubItem", "ubItem->type() == ScalarIndexingItem"));
}

// ---------------------------------------------------------------- index leaves

bool LoopAnalyzerImpl::isInvariant(VarExpr* aVar, LoopDesc* aLoop) {
    if (!(aVar && aLoop)) {
        client_assertion_failed(kFile, 1700, "ve && loop");
        return false;
    }
    if (!fUdChains)
        return false;
    bool any = false;
    for (UseDef::NodeIterator it = fUdChains->defs(aVar); it.hasCurrent(); it.advance()) {
        any = true;
        Stmt* root = it.current()->rootStmt();
        if (!root) {
            client_assertion_failed(kFile, 1708, "rootStmt");
            return false;
        }
        LoopDesc* l = loopOf(root);
        if (l && (l == aLoop || l->isParentLoop(aLoop)))
            return false;
    }
    return any;
}

void LoopAnalyzerImpl::recordLeafRead(Expr* aExpr) {
    // A subscript read again for the invariance of the reference around it records nothing twice.
    if (!fExprAccessMap->get(aExpr))
        readWalk(aExpr);
}

bool LoopAnalyzerImpl::forwardSubstitute(Expr* aExpr, VarExpr* aVar, IndexingItemMap& aMap) {
    if (!fTopLoop)
        client_assertion_failed(kFile, 1720, "fTopLoop");
    if (!fUdChains) {
        client_assertion_failed(kFile, 1721, "fUdChains");
        return false;
    }
    UseDef::NodeIterator it = fUdChains->defs(aVar);
    if (!it.hasCurrent())
        return false;
    Node* def = it.current();
    it.advance();
    if (it.hasCurrent())
        return false;
    if (def->markedForDeletion()) {
        client_assertion_failed(kFile, 1730, "!def->markedForDeletion()");
        return false;
    }
    Stmt* root = def->rootStmt();
    if (!root) {
        client_assertion_failed(kFile, 1733, "rootStmt");
        return false;
    }
    LoopDesc* r = loopOf(root);
    int mode = fOptions->fForwardSubstitution;
    bool inScope = r && ((mode == 0 && r == fCurrentLoop) || (mode == 1 && (r == fTopLoop || r->isParentLoop(fTopLoop))));
    ExprStmt* es = ExprStmt::cast(root);
    AssignExpr* assign = es ? AssignExpr::cast(es->expr()) : nullptr;
    // Only the target of the assignment is a definition by its value.
    if (!inScope || !def->outData() || !assign || def != assign->inData(0))
        return false;
    Expr* t = Expr::cast(assign->inData(1));
    if (!t)
        return false;
    if (aMap.get(t)) {
        aMap.copyMapping(t, aExpr);
        return true;
    }
    if (t->rootStmt() == aVar->rootStmt()) {
        addInscrutable(aExpr, aMap);
        return true;
    }
    IndexingItem* prev = analyzeIndexSubExpr(t, aMap);
    if (!prev)
        client_assertion_failed(kFile, 1760, "prev");
    if (fOptions->fRecordInvariantIndexVarReads && analyzingStmt() && !isBaseOperand(aVar))
        recordLeafRead(aExpr);
    aMap.copyMapping(t, aExpr);
    return true;
}

void LoopAnalyzerImpl::analyzeDerefLeaf(Expr* aExpr, IndexingItemMap& aMap) {
    DerefExpr* d = DerefExpr::cast(aExpr);
    VarExpr* v = d ? VarExpr::cast(d->expr()) : nullptr;
    if (!v) {
        addInscrutable(aExpr, aMap);
        return;
    }
    // Induction variable: the index of an enclosing for loop, defined only by that loop's entry.
    for (LoopDesc* l = fCurrentLoop; l; l = l->parentLoop()) {
        if (l->loopType() != ForLoopType || static_cast<ForLoopDesc*>(l)->loopIndexVar() != v->var())
            continue;
        bool induction = true;
        if (fUdChains && !fBoundsAtEntry) {
            UseDef::NodeIterator it = fUdChains->defs(v);
            Node* def = it.hasCurrent() ? it.current() : nullptr;
            if (def)
                it.advance();
            induction = def && !it.hasCurrent() && def->outData() && AbstractForEntryStmt::isa(def->outData());
        }
        if (induction) {
            addScalar(aExpr, IndexInfo::indVar(l->depth()), aMap);
            return;
        }
        break;
    }
    if (fBoundsAtEntry) {
        // Read once at the loop's entry, so fixed for the question asked of the bounds.
        addScalar(aExpr, IndexInfo(aExpr), aMap);
        return;
    }
    if (fCurrentLoop && fOptions->fForwardSubstitution != 2 && forwardSubstitute(aExpr, v, aMap))
        return;
    if (fTopLoop && isInvariant(v, fTopLoop)) {
        addScalar(aExpr, IndexInfo(aExpr), aMap);
        if (fOptions->fRecordInvariantIndexVarReads && analyzingStmt() && !isBaseOperand(aExpr))
            recordLeafRead(aExpr);
        return;
    }
    if (fOptions->fRecordVariantIndexVarReads && analyzingStmt() && !isBaseOperand(v))
        recordLeafRead(aExpr);
    addInscrutable(aExpr, aMap);
}

bool LoopAnalyzerImpl::compositeExprIsLoopInv(Expr* aExpr, IndexingItemMap& aMap) {
    if (!fTopLoop)
        return false;
    if (!(MatrixSubExpr::isa(aExpr) || StructMemberExpr::isa(aExpr))) {
        client_assertion_failed(kFile, 1820, "unexpected node type in LoopAnalyzerImpl::compositeExprIsLoopInv");
        return false;
    }
    VarExpr* base = compositeBase(aExpr);
    if (MatrixSubExpr* m = MatrixSubExpr::cast(aExpr)) {
        for (int d = m->numDimensions() - 1; d >= 0 && base; --d) {
            IndexingItem* subII = m->subscript(d) ? analyzeIndexSubExpr(m->subscript(d), aMap) : nullptr;
            if (!subII) {
                client_assertion_failed(kFile, 1830, "subII");
                base = nullptr;
            } else if (subII->isInscrutable() || subII->hasIndVars()) {
                base = nullptr;
            }
        }
    }
    return base && isInvariant(base, fTopLoop);
}

void LoopAnalyzerImpl::analyzeCompositeLeaf(Expr* aExpr, IndexingItemMap& aMap) {
    if (fBoundsAtEntry) {
        addInscrutable(aExpr, aMap);
        return;
    }
    if (analyzingStmt() && !isBaseOperand(aExpr) && fExprAccessMap && !fExprAccessMap->get(aExpr))
        readWalk(aExpr);
    if (compositeExprIsLoopInv(aExpr, aMap))
        addScalar(aExpr, IndexInfo(aExpr), aMap);
    else
        addInscrutable(aExpr, aMap);
}

} // namespace CG::analysis
