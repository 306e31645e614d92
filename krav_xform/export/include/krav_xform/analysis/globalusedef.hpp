#pragma once
// CG::GlobalUseDef: per function of a scope, the globals it defines, uses, always defines and first
// writes only partly; CG::GlobalUseDefParams runs it once for a scope and hands it to every later
// use-def analysis built with them, so that a call defines and uses the globals of its callee.
//
// Summaries are built callees first. A call whose callee has no summary (a call through a pointer, a
// prototype, a function on a recursion cycle) may read and write every global of the analysis and
// defines none for sure, so chains over it stay sound.

#include "krav_xform/analysis/usedef.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/util_prim/map/map.hpp"
#include "voxr/util_prim/map/mapiterator.hpp"
#include "voxr/util_prim/map/set.hpp"

namespace CG {

class GlobalUseDefImpl;

class GlobalUseDefParams : public UseDefParams {
  public:
    // aAcceptLocalsAfterGlobal: once the summary is done, the analyses take the functions' own
    // variables too; otherwise only globals.
    GlobalUseDefParams(CG_Ctx* aCtx, bool aAcceptLocalsAfterGlobal, int aLocalChainsMode, Mode aLocalMode,
                       Mode aGlobalMode);
    ~GlobalUseDefParams() override;
    // Owns its summary: copies would destroy it twice.
    GlobalUseDefParams(const GlobalUseDefParams&) = delete;
    GlobalUseDefParams& operator=(const GlobalUseDefParams&) = delete;

    bool accept(Var* aVar, Fcn* aFcn) override;
    bool isGlobalAnalysisOn() const override { return true; }
    // Summarises aScope (a previous summary goes first); later analyses then see it.
    void doGlobalUseDef(Scope* aScope) override;
    GlobalUseDef* getGlobalUseDef() const override;
    bool shouldAnalyzedFcnBeOpaqueToCaller(Fcn*) const override { return false; }
    virtual bool acceptFcn(Fcn*) const { return true; }

    CG_Ctx* ctx() const { return fCtx; }

  private:
    struct State {
        MemPool* pool;
        bool acceptLocalsAfterGlobal;
        int localChainsMode;
        Mode localMode;
        GlobalUseDefParams* params;
        GlobalUseDef* summary;
        bool done;
    };
    CG_Ctx* fCtx;
    ManagedCGPool fPool;
    Mode fGlobalMode;
    State* fState;
};

class GlobalUseDef {
  public:
    // The globals of one set; fail-fast when the set changes under it.
    class GlobalsIterator {
      public:
        explicit GlobalsIterator(const IdSet<Var*>* aSet) : fIt(aSet) {}
        bool hasCurrent() const { return fIt.hasCurrent(); }
        Var* current() const { return fIt.currentKey(); }
        void advance() { fIt.advance(); }

      private:
        ConstMapIterator<Var*, Var*> fIt;
    };

    GlobalUseDef(Scope* aScope, GlobalUseDefParams* aParams);
    ~GlobalUseDef();
    GlobalUseDef(const GlobalUseDef&) = delete;
    GlobalUseDef& operator=(const GlobalUseDef&) = delete;

    // Computes the summaries once; a second call does nothing.
    void doit();
    // False when the scope's call graph has a recursion cycle (the functions on it have no summary).
    bool success() const;
    Scope* getScope() const { return fScope; }
    // A handle on the parameters that does not own them.
    Ref<UseDefParams> getParamsRef();

    // The function's set; the empty set for a null function or one without summary.
    GlobalsIterator getDefinedGlobals(Fcn* aFcn) const;
    GlobalsIterator getUsedGlobals(Fcn* aFcn) const;
    GlobalsIterator getAlwaysDefinedGlobals(Fcn* aFcn) const;
    GlobalsIterator getGlobalsWhoseFirstWriteIsPartial(Fcn* aFcn) const;
    bool isAlwaysDefinedGlobal(Fcn* aFcn, Var* aVar) const;
    // Whether calls of aFcn are described by a summary; calls of any other function touch every global.
    bool hasSummary(Fcn* aFcn) const;

  private:
    Scope* fScope;
    ManagedCGPool fPool;
    GlobalUseDefImpl* fImpl;
};

} // namespace CG
