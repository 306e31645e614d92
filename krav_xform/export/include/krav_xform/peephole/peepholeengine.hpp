#pragma once
// The peephole engine: a function pass that runs a list of expression transforms over every expression
// of a function until none applies, the rules of each operator in the order they were added. Rules that
// need the core rules' environment derive from PeepholeExprTransform; PeepholeFactory turns a plain
// rule function into one. The dispatcher path (cg_peephole_core_expr) is the faster way to run the core
// rules; the engine runs rules one by one, as clients pick them.

#include <map>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "krav_xform/peephole/peepholecore.hpp"
#include "krav_xform/xform/transform.hpp"

namespace CG {

class PeepholeExprTransform : public ExprTransform {
  public:
    PeepholeExprTransform() = default;
    // The slot that holds the environment of the function being rewritten (the engine's).
    void setPHCEnv(PHC_Env** aSlot) { fEnvSlot = aSlot; }
    PHC_Env* getPHCEnv() const { return fEnvSlot ? *fEnvSlot : nullptr; }
    // The rule proper; a null environment reaches it outside an engine.
    virtual Expr* processExprWithEnv(Expr* aExpr, PHC_Env* aEnv) const = 0;

  protected:
    Expr* processExpr(Expr* aExpr) const override { return processExprWithEnv(aExpr, getPHCEnv()); }

  private:
    PHC_Env** fEnvSlot = nullptr;
};

namespace transform {

class PeepholeFactory {
  public:
    enum RequiredTransform : int {
        NeverRequired = 0,
        RequiredForOther = 1,
        RequiredForDefault = 2,
        AlwaysRequired = 3
    };
    static boost::shared_ptr<ExprTransform> create(PeepholeRule aRule, const std::string& aName,
                                                   std::vector<OP> aOps, RequiredTransform aRequired);
    static boost::shared_ptr<ExprTransform> create(PeepholeRule aRule, const std::string& aName, OP aOp,
                                                   RequiredTransform aRequired);
    // The same for a rule with an int argument, run with aArg.
    static boost::shared_ptr<ExprTransform> create(PeepholeRuleInt aRule, int aArg, const std::string& aName,
                                                   std::vector<OP> aOps, RequiredTransform aRequired);
};

} // namespace transform

// A rule function as an expression transform: matches every expression of its operators.
class AutoPeepholeExprTransform : public PeepholeExprTransform {
  public:
    std::string name() const override { return "AutoPeepholeExprTransform_" + fName; }
    bool isRequiredTransform(TransformClientType aClient) const override;
    bool matches(Expr*) const override { return true; }
    std::vector<OP> getSupportedOps() const override { return fOps; }
    Expr* processExprWithEnv(Expr* aExpr, PHC_Env* aEnv) const override {
        return fRule ? fRule(aEnv, aExpr) : fRuleInt(aEnv, aExpr, fArg);
    }

  private:
    friend class transform::PeepholeFactory;
    AutoPeepholeExprTransform(std::vector<OP> aOps, std::string aName,
                              transform::PeepholeFactory::RequiredTransform aRequired, PeepholeRule aRule,
                              PeepholeRuleInt aRuleInt, int aArg)
        : fOps(std::move(aOps)), fRule(aRule), fRuleInt(aRuleInt), fArg(aArg), fRequired(aRequired),
          fName(std::move(aName)) {}

    std::vector<OP> fOps;
    PeepholeRule fRule;
    PeepholeRuleInt fRuleInt;
    int fArg;
    transform::PeepholeFactory::RequiredTransform fRequired;
    std::string fName;
};

namespace transform {

class PeepholeEngine : public ::CG::FcnTransform {
  public:
    PeepholeEngine() = default;
    explicit PeepholeEngine(std::map<Fcn*, analysis::range::LocalAnalysis*> aRangeAnalyses)
        : fRanges(std::move(aRangeAnalyses)) {}

    PeepholeEngine& addExprTransform(boost::shared_ptr<ExprTransform> aRule);
    // The core rules, in their fixed order.
    PeepholeEngine& addCorePeepholes();

    std::string name() const override { return "PeepholeEngine"; }
    bool isRequiredTransform(TransformClientType aClient) const override;
    // The number of rules the index holds for aOp.
    int numRules(OP aOp) const;
    int ticks() const { return fTicks; }

  protected:
    void processFcn(Fcn* aFcn) const override;
    bool canOperateOnNullCfg() const override { return false; }
    Expr* processExpr(Expr* aExpr, IdSet<Expr*>* aQueue) const;
    analysis::range::LocalAnalysis* getRangeAnalysis(Fcn* aFcn) const;

  private:
    // Rules may be shared with a copy of the engine: each run points them at the running engine's slot.
    void pointRulesHere() const;

    std::map<OP, std::vector<boost::shared_ptr<ExprTransform>>> fRules;
    std::map<Fcn*, analysis::range::LocalAnalysis*> fRanges;
    mutable PHC_Env* fEnv = nullptr;
    mutable int fTicks = 0;
};

// Adds the core rules to aEngine in their fixed order.
void registerCorePeepholes(PeepholeEngine& aEngine);

} // namespace transform
} // namespace CG
