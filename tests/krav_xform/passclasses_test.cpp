// What the pass classes answer as their callers see them: names, whether a client needs them, result
// accessors, the forms a constructor chooses.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "krav_xform/dom_core/optimization/cg_copy_propagation.hpp"
#include "krav_xform/dom_core/optimization/cg_core_constant_fold.hpp"
#include "krav_xform/dom_core/optimization/cg_dead_code_elimination.hpp"
#include "krav_xform/dom_core/optimization/cg_local_dead_code_elimination.hpp"
#include "krav_xform/dom_core/optimization/eliminatesimpleifsimpl.hpp"
#include "krav_xform/dom_core/service/service.hpp"
#include "krav_xform/dom_core/utility/coreclassicroundtrip.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"

namespace {

using namespace CG;

// Checks what the passes report about themselves, and how the work count of constant folding
// behaves over several functions. The first test walks a table of default-built passes through
// their common base class and applies none of them. The second folds a freshly parsed scope for
// each measurement and compares the counts with each other or with zero, so it does not depend on
// the size of one unit of work.
TEST(PassClasses, NamesAndRequiredAnswers) {
    struct Row {
        std::shared_ptr<ScopeTransform> pass;
        const char* name;
        bool required;
    } rows[] = {
        {std::make_shared<transform::ConstantFold>(), "ConstantFold", true},
        {std::make_shared<transform::ConstantFoldUD>(), "ConstantFoldUD", false},
        {std::make_shared<transform::CopyPropagation>(), "CopyPropagation", false},
        {std::make_shared<transform::DeadCodeElimination>(), "DeadCodeElimination", true},
        {std::make_shared<transform::LocalDeadCodeElimination>(), "LocalDeadCodeElimination", true},
        {std::make_shared<transform::EliminateSimpleIfs>(), "EliminateSimpleIfs", false},
        {std::make_shared<transform::CoreClassicRoundTrip>(), "CoreClassicRoundTrip", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.pass->name(), r.name);
        // The answer is expected to depend on the pass and not on which of the two clients asks.
        EXPECT_EQ(r.pass->isRequiredTransform(ScopeTransform::DefaultClient), r.required);
        EXPECT_EQ(r.pass->isRequiredTransform(ScopeTransform::OtherClient), r.required);
    }
}

// The work count is that of the last function folded: over a scope, the last of its functions.
TEST(PassClasses, ConstantFoldTicksOfTheLastFunction) {
    transform::ConstantFold fold;
    // A pass that has not been applied yet reports 0.
    EXPECT_EQ(fold.ticksDuringLastApply(), 0);
    auto ticksOf = [](const std::string& aFcns) {
        CG_Ctx* ctx = cg_ctx_create();
        // Starts at a value that differs from the idle result 0.
        int ticks = -1;
        {
            // The scope handle ends with this block, before its context is destroyed.
            tyxoTest::IrScope s = tyxoTest::TextScope::parse(ctx, "scope p {\n" + aFcns + "}\n");
            transform::ConstantFold fold;
            fold.apply(s.scope(), DefaultServices());
            ticks = fold.ticksDuringLastApply();
        }
        cg_ctx_destroy(ctx);
        return ticks;
    };
    // The constant part folds from (1 + 2) * (3 + 4) through 3 * 7 to 21, while x keeps the sum
    // itself from becoming a constant.
    auto busy = [](const char* aName) {
        return std::string("  fcn ") + aName + "(in x: int32, out y: int32) {\n    y = (1 + 2) * (3 + 4) + x;\n  }\n";
    };
    auto idle = [](const char* aName) {
        return std::string("  fcn ") + aName + "(in x: int32, out y: int32) {\n    y = x;\n  }\n";
    };
    const int alone = ticksOf(busy("a"));
    EXPECT_GT(alone, 0);
    EXPECT_EQ(ticksOf(idle("a")), 0);
    // Two idle functions ahead of the busy one leave its count unchanged. In the next case two
    // busy ones ahead of an idle one leave 0, so the count is neither a sum nor a maximum.
    EXPECT_EQ(ticksOf(idle("a") + idle("b") + busy("c")), alone);
    EXPECT_EQ(ticksOf(busy("a") + busy("b") + idle("c")), 0);
}

} // namespace
