// Imported function prototypes (see generateimportedfcnprototype.hpp).
#include "krav_xform/dom_core/lowering/generateimportedfcnprototype.hpp"

#include <memory>
#include <vector>

#include "krav_xform/dom_core/analysis/modref/modrefmanager.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/factory/constructionfacade.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/tools/exprtools.hpp"

namespace CG {

namespace {
// Redirects the calls a predicate selects to prototypes created for their callees, and tells the
// mod/ref manager, if there is one, which variables correspond.
// ImportFunctionPrototypes::processFcn builds the worker from its scope and predicate;
// generateImportedFcnPrototypes does the rewriting and returns the number of calls redirected.
const char* const kPath = "dom_core/lowering/generateimportedfcnprototype";
}

namespace transform {
bool MultiWordShouldGeneratePrototype::shouldGeneratePrototype(const CallExpr* aCall) const {
    return CoreAnalysisFacade::hasUnloweredMultiWordArguments(ExprTools::calledFcn(aCall));
}

void ImportFunctionPrototypes::processFcn(Fcn* aFcn) const {
    if (!aFcn)
        return;
    GenerateImportedFcnPrototype worker(aFcn->ctx(), fPrototypeScope, fPredicate);
    generateImportedFcnPrototypes(worker, aFcn, fFlags);
}
} // namespace transform

int generateImportedFcnPrototypes(GenerateImportedFcnPrototype& aWorker, Fcn* aFcn, unsigned int aFlags) {
    Cfg* cfg = aFcn ? aFcn->cfg() : nullptr;
    if (!cfg) {
        client_assertion_failed(kPath, __LINE__, "cfg != 0");
        return 0;
    }
    // Ties the worker's node factory to this cfg; the constExpr call in the loop below depends on
    // it.
    aWorker.fNf.init(cfg);
    // The calls first: the redirection adds nodes to the list.
    std::vector<CallExpr*> calls;
    for (Node* n = cfg->firstNode(); n; n = n->next())
        if (CallExpr* c = CallExpr::cast(n); c && !n->markedForDeletion() && aWorker.fPredicate->shouldGeneratePrototype(c))
            calls.push_back(c);
    ModRefManager* manager = aFcn->ctx()->getModRefManager();
    int redirected = 0;
    for (CallExpr* c : calls) {
        Fcn* callee = ExprTools::calledFcn(c);
        if (!callee)
            continue;
        // A callee without a cfg is reported and skipped; the remaining calls are still handled.
        if (!callee->cfg()) {
            client_assertion_failed(kPath, __LINE__, "calleeFcn->cfg() != nullptr");
            continue;
        }
        TagCreatorSourceLocationPropagator location(c);
        // Requested once per call, so two selected calls of one callee ask twice.
        Fcn* proto = aWorker.fConsts.createPrototype(callee);
        if (!proto)
            continue;
        if (manager) {
            auto info = std::make_shared<PrototypeInformation>(proto);
            // Variables are paired by position up to the shorter list: 3 against 2 gives two
            // pairs.
            for (int i = 0; i < callee->numIoVars() && i < proto->numIoVars(); ++i)
                info->addVarReplacement(callee->ioVar(i), proto->ioVar(i));
            manager->definePrototypes(callee, info);
        }
        // Operand 0 names the called function; the argument operands are left as they are.
        c->setInData(0, aWorker.fNf.constExpr(proto));
        proto->copy(callee);
        callee->setFlags(aFlags);
        ++redirected;
    }
    if (redirected)
        cfg->makeCompact();
    return redirected;
}

} // namespace CG
