// The peephole engine and the factories that make expression transforms of the core rules.
#include "krav_xform/peephole/peepholeengine.hpp"

#include "krav_xform/driver/registration.hpp"
#include "krav_xform/peephole/corefactories.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/prof.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/iterator/orderedcfgnodeiterator.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/util_prim/map/mapiterator.hpp"

namespace CG {

namespace {
constexpr const char* kSource = "krav_xform/peephole/peepholeengine";
}

// ---- the factory

namespace transform {

// Exactly one of the two rule pointers handed to the transform is set, and the other is null. The
// overload for a single op goes through this one.
boost::shared_ptr<ExprTransform> PeepholeFactory::create(PeepholeRule aRule, const std::string& aName,
                                                         std::vector<OP> aOps, RequiredTransform aRequired) {
    return boost::shared_ptr<ExprTransform>(
        new AutoPeepholeExprTransform(std::move(aOps), aName, aRequired, aRule, nullptr, 0));
}

boost::shared_ptr<ExprTransform> PeepholeFactory::create(PeepholeRule aRule, const std::string& aName, OP aOp,
                                                         RequiredTransform aRequired) {
    return create(aRule, aName, std::vector<OP>{aOp}, aRequired);
}

// The integer argument is stored with the transform, so one function can serve several transforms
// that differ only in that number.
boost::shared_ptr<ExprTransform> PeepholeFactory::create(PeepholeRuleInt aRule, int aArg,
                                                         const std::string& aName, std::vector<OP> aOps,
                                                         RequiredTransform aRequired) {
    return boost::shared_ptr<ExprTransform>(
        new AutoPeepholeExprTransform(std::move(aOps), aName, aRequired, nullptr, aRule, aArg));
}

} // namespace transform

// The answer depends on the client asking: a rule required for the default client is optional for
// the other one, and the reverse.
bool AutoPeepholeExprTransform::isRequiredTransform(TransformClientType aClient) const {
    using F = transform::PeepholeFactory;
    switch (fRequired) {
    case F::NeverRequired:
        return false;
    case F::RequiredForOther:
        return aClient == OtherClient;
    case F::RequiredForDefault:
        return aClient == DefaultClient;
    case F::AlwaysRequired:
        return true;
    }
    // Reached only with a value outside the four cases, which the type system does not prevent
    // because the factories cast the Required column of the list. If the assertion returns, the
    // rule counts as required for the default client.
    client_assertion_failed(kSource, __LINE__, "fRequiredTransform==PeepholeFactory::RequiredForDefault");
    return aClient == DefaultClient;
}

// ---- the core factories

namespace peephole {
// A function named in both lists is declared twice in this namespace, which the language allows as
// long as the signatures agree.
#define PHC_RULE(Op, Function, Name) Expr* Function(PHC_Env*, Expr*);
#define PHC_RULE_INT(Op, Function, Arg, Name) Expr* Function(PHC_Env*, Expr*, int);
#include "krav_xform/peephole/corerules.def"
// Rules outside the dispatcher's table are declared by their factory lines.
#define PHC_FACTORY(Factory, Function, Name, Ops, Required, Added) Expr* Function(PHC_Env*, Expr*);
#define PHC_FACTORY_INT(Factory, Function, Arg, Name, Ops, Required, Added)                                  \
    Expr* Function(PHC_Env*, Expr*, int);
#include "krav_xform/peephole/corefactories.def"
} // namespace peephole

namespace transform::peephole {

// The Ops column arrives with its own parentheses, so its commas do not split the macro arguments:
// PHC_OPS (A, B) becomes std::vector<OP>{A, B}.
#define PHC_OPS(...)                                                                                         \
    std::vector<OP> {                                                                                        \
        __VA_ARGS__                                                                                          \
    }
// Every call of a generated factory builds a fresh transform, so engines filled through these
// factories do not share rule objects.
#define PHC_FACTORY(Factory, Function, Name, Ops, Required, Added)                                           \
    boost::shared_ptr<ExprTransform> Factory() {                                                             \
        return PeepholeFactory::create(&::CG::peephole::Function, Name, PHC_OPS Ops,                         \
                                       static_cast<PeepholeFactory::RequiredTransform>(Required));           \
    }
#define PHC_FACTORY_INT(Factory, Function, Arg, Name, Ops, Required, Added)                                  \
    boost::shared_ptr<ExprTransform> Factory() {                                                             \
        return PeepholeFactory::create(&::CG::peephole::Function, Arg, Name, PHC_OPS Ops,                    \
                                       static_cast<PeepholeFactory::RequiredTransform>(Required));           \
    }
#include "krav_xform/peephole/corefactories.def"

} // namespace transform::peephole

// ---- the engine

namespace transform {

// The order of lines in the list becomes the order in which the rules of an op are tried.
void registerCorePeepholes(PeepholeEngine& aEngine) {
// Added only decides whether the engine takes the rule by default; its factory exists either way
// and can be used to add the rule by hand.
#define PHC_FACTORY(Factory, Function, Name, Ops, Required, Added)                                           \
    if (Added)                                                                                               \
        aEngine.addExprTransform(peephole::Factory());
#define PHC_FACTORY_INT(Factory, Function, Arg, Name, Ops, Required, Added)                                  \
    if (Added)                                                                                               \
        aEngine.addExprTransform(peephole::Factory());
// These rules have no named factory, so their transform is built on the spot and is never a
// required one.
#define PHC_RULE_CLASS(Function, Name, Ops)                                                                  \
    aEngine.addExprTransform(PeepholeFactory::create(&::CG::peephole::Function, Name, PHC_OPS Ops,           \
                                                     PeepholeFactory::NeverRequired));
#include "krav_xform/peephole/corefactories.def"
}

// A null rule is ignored. Returning the engine lets calls be chained.
PeepholeEngine& PeepholeEngine::addExprTransform(boost::shared_ptr<ExprTransform> aRule) {
    if (!aRule)
        return *this;
    // The rule gets the address of the engine's pointer, not the environment itself, so it follows
    // each change processFcn makes to fEnv.
    if (PeepholeExprTransform* p = dynamic_cast<PeepholeExprTransform*>(aRule.get()))
        p->setPHCEnv(&fEnv);
    // One shared object is listed under each op it supports, behind the rules already there, so
    // earlier additions are tried first.
    for (ExprTransform::SupportOpIterator it = aRule->getSupportedOpsIterator(); it.hasCurrent();
         it.advance())
        fRules[it.current()].push_back(aRule);
    return *this;
}

PeepholeEngine& PeepholeEngine::addCorePeepholes() {
    registerCorePeepholes(*this);
    return *this;
}

// One optional rule makes the whole engine optional. An engine without rules answers true.
bool PeepholeEngine::isRequiredTransform(TransformClientType aClient) const {
    for (const auto& [op, rules] : fRules)
        for (const boost::shared_ptr<ExprTransform>& r : rules)
            if (!r->isRequiredTransform(aClient))
                return false;
    return true;
}

int PeepholeEngine::numRules(OP aOp) const {
    const auto it = fRules.find(aOp);
    return it == fRules.end() ? 0 : static_cast<int>(it->second.size());
}

analysis::range::LocalAnalysis* PeepholeEngine::getRangeAnalysis(Fcn* aFcn) const {
    const auto it = fRanges.find(aFcn);
    return it == fRanges.end() ? nullptr : it->second;
}

// Rules are shared and remember a single engine's pointer, the one set last. Setting it again at
// the start of a run makes them read this engine's environment even if another engine took the
// same rules in between.
void PeepholeEngine::pointRulesHere() const {
    for (const auto& [op, rules] : fRules)
        for (const boost::shared_ptr<ExprTransform>& r : rules)
            if (PeepholeExprTransform* p = dynamic_cast<PeepholeExprTransform*>(r.get()))
                p->setPHCEnv(&fEnv);
}

// Runs the first matching rule that returns a result and links that result in place of aExpr. Null
// means that no rule applied.
Expr* PeepholeEngine::processExpr(Expr* aExpr, IdSet<Expr*>* aQueue) const {
    const auto found = fRules.find(static_cast<OP>(aExpr->op()));
    if (found == fRules.end())
        return nullptr;
    // A copy: rules may add rules while they run.
    const std::vector<boost::shared_ptr<ExprTransform>> rules = found->second;
    const int queued = aQueue->size();
    for (const boost::shared_ptr<ExprTransform>& rule : rules) {
        if (!rule->matches(aExpr))
            continue;
        const bool traced = fEnv && fEnv->tagExprsForPrettyPrints();
        const std::string before = traced ? cg_pps(aExpr) : std::string();
        // Consumer and slot are read before the rule runs, because a rule may wrap aExpr in a new
        // node, after which outData() would name that node instead of the old consumer.
        Node* consumer = aExpr->outData();
        const int slot = aExpr->outDataDstIndex();
        Expr* r = static_cast<const ExprTransform*>(rule.get())->processExpr(aExpr);
        if (r) {
            // A rule that returns aExpr itself changed it in place, and it still hangs on its
            // consumer.
            if (consumer && slot >= 0 && r != aExpr)
                consumer->setInData(slot, r);
            if (traced)
                addPeepholeTraceEntry(r, before, rule->name().c_str());
            if (fEnv)
                fEnv->tick();
            return r;
        }
        // A rule that declines must leave the queue untouched; only one that returns a result may
        // queue further expressions.
        if (aQueue->size() != queued)
            client_assertion_failed(kSource, __LINE__, "aPeepholeSet->size()==queueSize");
    }
    return nullptr;
}

void PeepholeEngine::processFcn(Fcn* aFcn) const {
    ScopeRecorder record(Prof::ALL_PROFILES, "CG::transform::PeepholeEngine::processFcn", __FILE__, __LINE__);
    Cfg* cfg = aFcn->cfg();
    if (!cfg)
        return;
    pointRulesHere();
    // The queue's memory comes from this pool, so the block below ends the queue and the
    // environment before the pool is destroyed.
    MemPool* pool = mempool_create("peephole engine queue");
    {
        IdSet<Expr*> queue(pool);
        PHC_Env env(aFcn, getRangeAnalysis(aFcn), &queue);
        fEnv = &env;
        if (!fRules.empty()) {
            for (OrderedCfgNodeIterator<Expr> it(cfg); it.hasCurrent(); it.advance()) {
                Expr* x = it.current();
                // An earlier rewrite in this walk may have marked the node.
                if (x->markedForDeletion())
                    continue;
                queue.put(x);
                Stmt* stmt = x->rootStmt();
                // Only the first incoming edge of the root statement is offered to the rules.
                env.setInEdge(stmt && stmt->numInEdges() > 0 ? stmt->inEdge(0) : nullptr);
                while (!queue.isEmpty()) {
                    Expr* y = ConstMapIterator<Expr*, Expr*>(&queue).currentKey();
                    // Taken out before the rules run, so that a rule can queue the same expression
                    // again and size counts only the others.
                    queue.remove(y);
                    const int size = queue.size();
                    // The result is fed back until no rule applies, so two rules that undo each
                    // other would loop without end; a new rule has to make progress.
                    while (y) {
                        y = processExpr(y, &queue);
                        // Say the queue is empty after the removal (size 0) and a rule returns y
                        // while queueing z: the size is now 1, so y is queued as well and the
                        // outer loop picks the next one from both.
                        if (queue.size() != size) {
                            if (!y)
                                client_assertion_failed(kSource, __LINE__, "workExpr");
                            else
                                queue.put(y);
                            break;
                        }
                    }
                }
                env.setInEdge(nullptr);
            }
        }
        // Cleared because env is a local object, and the rules read it through this pointer.
        fEnv = nullptr;
        // Compacted only after the walk, when no iterator stands on the graph.
        cfg->makeCompact();
        fTicks = env.getTicks();
        if (Prof::enabled())
            Prof::Top(env.getTicks());
    }
    mempool_destroy(pool);
}

} // namespace transform
} // namespace CG

KRAV_REGISTERED_FCN_TRANSFORM(PeepholeEngine)
