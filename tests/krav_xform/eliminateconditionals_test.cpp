// Conditional elimination under a client's predicate: refused conditionals stay exactly as they were,
// chosen ones go, and a function without conditionals is not edited at all.

#include "irutil_fixture.hpp"

#include "krav_xform/dom_core/lowering/eliminateconditionals.hpp"
#include "krav_xform/dom_core/service/service.hpp"
#include "voxr/cfg/node.hpp"

namespace irutiltest {
namespace {

using namespace CG;
using CG::transform::EliminateConditionals;

// Runs EliminateConditionals on f, which holds two conditional expressions, under predicates that
// refuse both, accept one or accept both. After each run the conditionals and ifs are counted and
// f is executed to show that its results did not change. The function plain has no conditionals
// and must come through with the same modification count.
const char* const kProgram = R"(scope s {
  fcn f(in c: int32, out y: int32) {
    y = c > 0 ? 1 : 2;
    y = y + (c > 5 ? 10 : 20);
  }
  fcn plain(in c: int32, out y: int32) {
    y = c + 1;
  }
})";

// Accepts the conditionals whose true value is the constant 10.
class OnlyTen : public EliminateConditionals::Predicate {
  public:
    // A true value that is not a numeric constant leaves v null and the conditional is refused. In
    // f this accepts c > 5 ? 10 : 20 and refuses c > 0 ? 1 : 2.
    bool shouldEliminate(const ConditionalExpr* aExpr) const override {
        const ConstExpr* t = ConstExpr::cast(aExpr->trueExpr());
        const QuasiNumericConst* v = t ? QuasiNumericConst::cast(t->value()) : nullptr;
        return v && ConstTools::constToNative<double>(v) == 10;
    }
};

TEST_F(IrText, ThePredicateChoosesTheConditionalsThatGo) {
    struct Never : EliminateConditionals::Predicate {
        bool shouldEliminate(const ConditionalExpr*) const override { return false; }
    } never;
    struct Case {
        const EliminateConditionals::Predicate* fPredicate;
        int fConditionalsLeft;
        int fIfs;
    };
    OnlyTen ten;
    // Each eliminated conditional turns into one if, so both counts add up to 2 in every row.
    const Case cases[] = {{&never, 2, 0}, {&ten, 1, 1}, {&EliminateConditionals::Predicate::instance(), 0, 2}};
    for (const Case& c : cases) {
        Fcn* f = read(kProgram);
        const std::string before = body(f);
        const auto count = f->cfg()->modCount();
        EliminateConditionals pass(*c.fPredicate);
        DefaultServices services;
        pass.apply(f, services);
        EXPECT_EQ(countOp(f->cfg(), CORE_CONDITIONAL), c.fConditionalsLeft) << body(f);
        EXPECT_EQ(countOp(f->cfg(), CORE_IF), c.fIfs) << body(f);
        if (c.fPredicate == &never) {
            // The text and the modification count must both match, since an edit that was undone
            // again would show only in the count.
            EXPECT_EQ(body(f), before);
            EXPECT_EQ(f->cfg()->modCount(), count);
        }
        // The inputs cover each reachable pair of branches: -3 gives 2 + 20 = 22, 3 gives 1 + 20 =
        // 21 and 7 gives 1 + 10 = 11.
        for (int x : {-3, 3, 7})
            EXPECT_EQ(run(f, x), std::to_string((x > 0 ? 1 : 2) + (x > 5 ? 10 : 20))) << x;
    }
}

TEST_F(IrText, AFunctionWithoutConditionalsIsNotEdited) {
    Fcn* f = read(kProgram, "plain");
    const auto count = f->cfg()->modCount();
    EliminateConditionals pass;
    DefaultServices services;
    pass.apply(f, services);
    EXPECT_EQ(f->cfg()->modCount(), count);
    EXPECT_EQ(&pass.predicate(), &EliminateConditionals::Predicate::instance());
}

} // namespace
} // namespace irutiltest
