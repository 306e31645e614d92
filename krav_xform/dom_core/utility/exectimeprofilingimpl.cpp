// The work of ExecTimeProfiling on one function.
#include "krav_xform/dom_core/utility/exectimeprofiling.hpp"

#include <cstring>
#include <vector>

#include "krav_xform/driver/registration.hpp"
#include "krav_xform/dom_core/utility/prototypes.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/constructionfacade.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

namespace CG {

// The constant that stands for a section identifier in a probe.
class SectionIdConstFactory {
  public:
    explicit SectionIdConstFactory(ConstFactory* aConsts) : fConsts(aConsts) {}
    virtual Const* createSectionIdConst(std::uint32_t aId) = 0;
    virtual ~SectionIdConstFactory() = default;

  protected:
    ConstFactory* fConsts;
};

class SectionIdConst32Factory : public SectionIdConstFactory {
  public:
    using SectionIdConstFactory::SectionIdConstFactory;
    Const* createSectionIdConst(std::uint32_t aId) override { return fConsts->unsignedInt32Const(aId); }
};

namespace transform {

namespace {

constexpr const char* kPath = "krav_xform/dom_core/utility/exectimeprofilingimpl";

class ExecTimeProfilingImpl {
  public:
    ExecTimeProfilingImpl(Fcn* aFcn, MemPool* aPool)
        : fCtx(aFcn->ctx()), fFcn(aFcn), fCfg(aFcn->cfg()), fPool(aPool), fFacade(aFcn),
          fConsts(fCtx, fCtx->globalScope()), fSectionIds(&fConsts) {}

    void setUp(const ExecTimeProfilingPredicate& aPredicate) {
        char* startName = nullptr;
        char* endName = nullptr;
        aPredicate.setProfFcnNames(&startName, &endName, fPool);
        // One pair serves every function of the scope; the input is named so the text reads back.
        IntegerType* idType = TypeFactory(fCtx).uint32T();
        fStartFcn = findOrDeclarePrototype(fFcn->scope(), startName, {{idType, "id"}}, {}, false);
        fEndFcn = findOrDeclarePrototype(fFcn->scope(), endName, {{idType, "id"}}, {}, false);
    }

    void instrument(const ExecTimeProfilingPredicate& aPredicate) {
        if (!fCfg || !fStartFcn || !fEndFcn)
            return;
        // All calls first: the probes are calls too and are never bracketed themselves.
        std::vector<AbstractCallExpr*> calls;
        for (Node* n = fCfg->firstNode(); n; n = n->next())
            if (AbstractCallExpr* c = AbstractCallExpr::cast(n); c && !c->markedForDeletion())
                calls.push_back(c);
        for (AbstractCallExpr* c : calls) {
            ExprStmt* s = ExprStmt::cast(c->root());
            if (!s)
                continue;
            bool instrument = false;
            const std::uint64_t id = aPredicate.getSectionId(instrument, c, fPool);
            if (!instrument)
                continue;
            // Cut down to 32 bits it would be another section's identifier.
            if (id > 0xffffffffull) {
                client_assertion_failed(kPath, __LINE__, "section identifier <= 4294967295");
                continue;
            }
            fCfg->insertStmt(s->inEdge(), probe(fStartFcn, static_cast<std::uint32_t>(id)));
            fCfg->insertStmt(s->outEdge(), probe(fEndFcn, static_cast<std::uint32_t>(id)));
        }
    }

  private:
    ExprStmt* probe(Fcn* aFcn, std::uint32_t aId) {
        return fFacade.nodeFactory().exprStmt(fFacade.callE(aFcn, {fFacade.constE(fSectionIds.createSectionIdConst(aId))}));
    }

    CG_Ctx* fCtx;
    Fcn* fFcn;
    Cfg* fCfg;
    MemPool* fPool;
    SimpleConstructionFacade fFacade;
    ConstFactory fConsts;
    SectionIdConst32Factory fSectionIds;
    Fcn* fStartFcn = nullptr;
    Fcn* fEndFcn = nullptr;
};

} // namespace

void ExecTimeProfiling::processFcn(Fcn* aFcn) const {
    if (!aFcn || aFcn->isShared())
        return;
    MemPool* pool = cg_pool_create_(aFcn->ctx(), kPath, __LINE__);
    struct PoolGuard {
        CG_Ctx* fCtx;
        MemPool* fPool;
        ~PoolGuard() { cg_pool_destroy(fCtx, fPool); }
    } guard{aFcn->ctx(), pool};
    ExecTimeProfilingImpl impl(aFcn, pool);
    impl.setUp(*fPredicate);
    impl.instrument(*fPredicate);
}

} // namespace transform
} // namespace CG

KRAV_REGISTERED_FCN_TRANSFORM(ExecTimeProfiling)
