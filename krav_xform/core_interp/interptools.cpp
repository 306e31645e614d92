// One IR function on constant arguments.
#include "krav_xform/core_interp/interptools.hpp"

#include <memory>

#include "krav_xform/core_interp/cgi_interp.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/factory/constructionfacade.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/factory/typechecker.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/util_prim/array/growablearray.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {
constexpr const char* kFile = "core_interp/interptools";
constexpr unsigned kStatementBudget = 100000;

void globalsIn(Scope* aScope, std::vector<InterpTools::GlobalValue>& aOut) {
    for (Symbol* sym = aScope->head(); sym; sym = sym->next())
        if (Var::isa(sym) && static_cast<Var*>(sym)->isGlobal())
            aOut.push_back({static_cast<Var*>(sym), nullptr});
    for (Scope* sub = aScope->firstChild(); sub; sub = sub->nextSibling())
        globalsIn(sub, aOut);
}
} // namespace

Const* InterpTools::run(Fcn* aFcn, Args* aArgs, bool aAbsorb, std::vector<Const*>* aOutputs, Scope* aScope,
                        std::vector<GlobalValue>* aGlobals) {
    if (aGlobals)
        aGlobals->clear();
    CG_Ctx* ctx = aFcn->ctx();
    Fcn* main = FcnBuilder(cg_ctx_root_scope(ctx), "main", nullptr, CoreFcnKind, false, true).create();
    // The caller is ours alone: it leaves the user's scope whatever the run gives.
    struct MainGuard {
        Fcn* fFcn;
        ~MainGuard() { fFcn->destroy(); }
    } guard{main};
    main->setCfg(Cfg::create(ctx));

    Const* result = nullptr;
    {
        CoreDomainTypeChecker checker(ctx);
        NodeFactory nodes(main, &checker);
        const int n = aArgs ? aArgs->size() : 0;
        Expr** args = n ? static_cast<Expr**>(mempool_alloc_fast(main->pool(), sizeof(Expr*) * n)) : nullptr;
        for (int i = 0; i < n; ++i)
            args[i] = nodes.castExpr(nodes.constExpr((*aArgs)[i]), aFcn->inputType(i));

        CoreDomainTypeChecker facadeChecker(ctx);
        CoreConstructionFacade facade(main, &facadeChecker);
        facade.beginControlFlowStack();
        // A call in an expression has one value, so a function of several outputs is called with a call
        // that writes each output to a local of the caller; its value is then that of output 0.
        const int outs = aFcn->numOutputs();
        Expr* call = nullptr;
        if (outs > 1) {
            std::vector<Expr*> targets;
            for (int i = 0; i < outs; ++i) {
                Var* cell = main->createLocalVar(aFcn->outputVar(i)->type(), nullptr);
                targets.push_back(facade.addressOfE(cell));
            }
            call = facade.multiOutputCallE(aFcn, args, n, targets.data(), outs);
        } else
            call = facade.callE(aFcn, args, n);
        facade.exprS(call);
        facade.endControlFlowStack();

        CGI::Interp interp(ctx, kStatementBudget, 0, nullptr);
        if (!aAbsorb)
            interp.set_allow_errors(true);
        try {
            if (aOutputs || outs > 1) {
                GrowableArray<Const*> values(cg_ctx_pool(ctx));
                if (interp.constant_fold_ez(call, &values)) {
                    result = values.size() ? values[0] : nullptr;
                    for (int i = 0; aOutputs && i < values.size(); ++i)
                        aOutputs->push_back(values[i]);
                }
            } else
                result = interp.constant_fold_ez(call);
            if (aGlobals && aScope) {
                globalsIn(aScope, *aGlobals);
                for (GlobalValue& g : *aGlobals)
                    g.fValue = interp.global_value(g.fVar);
            }
        } catch (...) {
            if (args)
                mempool_recycle(args);
            throw;
        }
        if (args)
            mempool_recycle(args);
    }
    return result;
}

Const* InterpTools::runInterpreter(Fcn* aFcn) {
    return run(aFcn, nullptr, true);
}
Const* InterpTools::runInterpreter(Fcn* aFcn, Args* aArgs) {
    return run(aFcn, aArgs, true);
}
Const* InterpTools::runInterpreterThrowErrors(Fcn* aFcn) {
    return run(aFcn, nullptr, false);
}
Const* InterpTools::runInterpreterThrowErrors(Fcn* aFcn, Args* aArgs) {
    return run(aFcn, aArgs, false);
}

Const* InterpTools::runInterpreterThrowErrors(Fcn* aFcn, Args* aArgs, Scope* aScope,
                                              std::vector<GlobalValue>& aGlobals) {
    return run(aFcn, aArgs, false, nullptr, aScope, &aGlobals);
}

std::vector<Const*> InterpTools::runInterpreterOutputsThrowErrors(Fcn* aFcn, Args* aArgs) {
    std::vector<Const*> outputs;
    run(aFcn, aArgs, false, &outputs);
    return outputs;
}

void InterpTools::packageArgs(Args& aArgs, Const* aA0, Const* aA1, Const* aA2, Const* aA3, Const* aA4) {
    aArgs[0] = aA0;
    Const* rest[] = {aA1, aA2, aA3, aA4};
    static const char* const texts[] = {"args.size() > 1", "args.size() > 2", "args.size() > 3",
                                        "args.size() > 4"};
    for (int i = 0; i < 4 && rest[i]; ++i) {
        if (!(aArgs.size() > i + 1)) {
            client_assertion_failed(kFile, __LINE__, texts[i]);
            return;
        }
        aArgs[i + 1] = rest[i];
    }
}

void InterpTools::printArgs(const Args& aArgs, std::basic_stringstream<char>& aOut) {
    for (int i = 0; i < aArgs.size(); ++i) {
        if (i > 0)
            aOut << ",";
        PrettyPrinter printer(aArgs[i] ? aArgs[i]->ctx() : nullptr);
        printer.dumpObjEz(aArgs[i], aOut, PrettyPrinter::Text, false);
    }
}

} // namespace CG
