// Deep nesting, built with the construction facade (the text parser refuses such depths): the IR
// services walk it with explicit stacks, so none may run out of host stack.
//
// Four shapes, each at two depths: a chain of operators (alternately nested left and right), nested
// ifs, nested counted loops, and nested calls in one expression. The sanitizer build uses smaller
// depths (KRAV_DEEP_SCALE divides them), as its frames are larger and its runs slower; 10^6 nested
// statements, and the passes at 10^6, run with KRAV_DEEP_FULL=1 in the environment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "kq/registry.hpp"
#include "krav_xform/analysis/liveness.hpp"
#include "krav_xform/analysis/modref.hpp"
#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/cgi_interp.hpp"
#include "krav_xform/dom_core/analysis/analysismanager.hpp"
#include "krav_xform/dom_core/optimization/cg_local_dead_code_elimination.hpp"
#include "krav_xform/dom_core/service/service.hpp"
#include "krav_xform/dom_core/utility/cg_fcn_clone.hpp"
#include "krav_xform/driver/driver.hpp"
#include "krav_xform/featureflags.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/pst.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/constructionfacade.hpp"
#include "voxr/factory/typechecker.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/iterator/orderedcfgnodeiterator.hpp"
#include "voxr/iterator/pstiterator.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/sanity/sanitychecker.hpp"

#ifndef KRAV_DEEP_SCALE
#define KRAV_DEEP_SCALE 1
#endif

namespace {

using namespace CG;

// CopiedChain: t = a; d = chain over t; d = 0; y = t + d (the chain is a dead store), for the passes that only walk deep
// operands when there is a copy to propagate or a dead store to take away.
enum class Shape { Operators, Ifs, Loops, Calls, CopiedChain, ElseIfs };

struct DeepCase {
    Shape fShape;
    int fDepth;
};

std::string caseName(const ::testing::TestParamInfo<DeepCase>& aInfo) {
    static const char* const kNames[] = {"Operators", "Ifs", "Loops", "Calls", "CopiedChain"};
    return std::string(kNames[static_cast<int>(aInfo.param.fShape)]) + std::to_string(aInfo.param.fDepth);
}

class ScopeTarget : public driver::ScopeTransformable {
  public:
    explicit ScopeTarget(Scope* aScope) : fScope(aScope) {}
    Scope* getScope() override { return fScope; }

  private:
    Scope* fScope;
};

// f(a: int32) -> y: int32 with the nesting of one shape.
class DeepBuild : public ::testing::Test {
  protected:
    DeepBuild() : fTypes(fCtx) {}
    ~DeepBuild() override { cg_ctx_destroy(fCtx); }

    Fcn* build(Shape aShape, int aDepth) {
        Scope* root = cg_ctx_root_scope(fCtx);
        Type* i32 = fTypes.integerType(32, true);
        Fcn* g = nullptr;
        if (aShape == Shape::Calls) {
            // g(x) = x + 1
            FcnBuilder gb(root, "g");
            Var* x = gb.createInput(i32, "x");
            Var* r = gb.createOutput(i32, "r");
            g = gb.create();
            g->setCfg(Cfg::create(fCtx));
            CoreDomainTypeChecker checker(fCtx);
            CoreConstructionFacade c(g, &checker);
            c.beginControlFlowStack();
            c.assignS(r, c.addE(c.readVarE(x), c.int32E(1)));
            c.endControlFlowStack();
        }
        FcnBuilder b(root, "f");
        Var* a = b.createInput(i32, "a");
        Var* y = b.createOutput(i32, "y");
        Fcn* f = b.create();
        f->setCfg(Cfg::create(fCtx));
        CoreDomainTypeChecker checker(fCtx);
        CoreConstructionFacade c(f, &checker);
        c.beginControlFlowStack();
        switch (aShape) {
        case Shape::Operators: {
            // Odd levels nest to the left (e + 2), even ones to the right (1 - e).
            Expr* e = c.readVarE(a);
            for (int k = 0; k < aDepth; ++k)
                e = k % 2 ? c.addE(e, c.int32E(2)) : c.minusE(c.int32E(1), e);
            c.assignS(y, e);
            break;
        }
        case Shape::Ifs:
            c.assignS(y, c.int32E(0));
            for (int k = 0; k < aDepth; ++k)
                c.beginIf(c.notEqualE(c.readVarE(a), c.int32E(-1 - k)));
            c.assignS(y, c.addE(c.readVarE(a), c.int32E(1)));
            for (int k = 0; k < aDepth; ++k)
                c.endIf();
            break;
        case Shape::Loops: {
            // One index for all: a variable per loop would make the bit sets of the dataflow
            // analyses (a set of every variable per block) quadratic in the depth.
            c.assignS(y, c.int32E(0));
            Var* i = c.localV(i32, "i");
            for (int k = 0; k < aDepth; ++k)
                c.beginFor(i, c.int32E(0), c.int32E(1), c.int32E(0));
            c.assignS(y, c.addE(c.readVarE(a), c.int32E(1)));
            for (int k = 0; k < aDepth; ++k)
                c.endFor();
            break;
        }
        case Shape::CopiedChain: {
            Var* t = c.localV(i32, "t");
            Var* d = c.localV(i32, "d");
            c.assignS(t, a);
            Expr* e = c.readVarE(t);
            for (int k = 0; k < aDepth; ++k)
                e = k % 2 ? c.addE(e, c.int32E(2)) : c.minusE(c.int32E(1), e);
            c.assignS(d, e);
            c.assignS(d, c.int32E(0));
            c.assignS(y, c.addE(c.readVarE(t), c.readVarE(d)));
            break;
        }
        case Shape::ElseIfs:
            // Each if in the else arm of the one before: nested as deep as the nested ifs, but
            // printed as "else if" at one indentation.
            for (int k = 0; k < aDepth; ++k) {
                c.beginIf(c.equalE(c.readVarE(a), c.int32E(k)));
                c.assignS(y, c.int32E(k));
                c.beginElse();
            }
            c.assignS(y, c.int32E(-1));
            for (int k = 0; k < aDepth; ++k)
                c.endIf();
            break;
        case Shape::Calls: {
            Expr* e = c.readVarE(a);
            for (int k = 0; k < aDepth; ++k)
                e = c.callE(g, {e});
            c.assignS(y, e);
            break;
        }
        }
        c.endControlFlowStack();
        return f;
    }

    // Runs one registered pass over the root scope.
    void runPass(const std::string& aName) {
        Scope* root = cg_ctx_root_scope(fCtx);
        DefaultServices services;
        driver::Driver d;
        ASSERT_TRUE(d.addFcnTransform(aName.c_str(), nullptr) || d.addScopeTransform(aName.c_str(), nullptr))
            << aName;
        ScopeTarget target(root);
        d.execute(target, services);
    }

    CG_Ctx* fCtx = cg_ctx_create();
    TypeFactory fTypes;
};

class DeepNesting : public DeepBuild, public ::testing::WithParamInterface<DeepCase> {};

int depth(int aPlain) {
    return aPlain / KRAV_DEEP_SCALE;
}

// Printers, checker, iterators, analyses, region tree, clone and the registered passes, on one build
// of the function (a build of the deepest cases takes a while).
TEST_P(DeepNesting, EveryServiceAndPassWalksAnyDepth) {
    const DeepCase dc = GetParam();
    // 10^6 nested statements take 15 to 20 seconds in all; they run on request.
    if (dc.fDepth > 100000 && (dc.fShape == Shape::Ifs || dc.fShape == Shape::Loops) && !std::getenv("KRAV_DEEP_FULL"))
        GTEST_SKIP() << "set KRAV_DEEP_FULL=1 to run 10^6 nested statements";
    const int n = depth(dc.fDepth);
    Fcn* f = build(dc.fShape, n);
    Scope* root = cg_ctx_root_scope(fCtx);
    MemPool* pool = f->cfg()->pool();

    if (dc.fShape == Shape::Operators || dc.fShape == Shape::Calls) {
        EXPECT_GT(emitTyxo(root).size(), static_cast<size_t>(n));
    }
    EXPECT_GT(PrettyPrinter(fCtx).fcnText(f).size(), static_cast<size_t>(n));

    RecordingSanityReporter findings;
    EXPECT_EQ(sanityCheckModule(root, sanityCheckerDefaultOptions(), &findings), 0) << findings.text();

    long nodes = 0;
    for (OrderedCfgNodeIterator<Node> it(f->cfg()); it.hasCurrent(); it.advance())
        ++nodes;
    EXPECT_GT(nodes, n);

    UseDefParams params;
    Ref<UseDef> useDef = analysis::AnalysisManager::getUseDef(f, pool, params);
    ASSERT_FALSE(useDef.isNull());
    if (dc.fShape == Shape::Operators || dc.fShape == Shape::Calls) {
        std::ostringstream dot;
        useDef->dumpChains(dot);
        EXPECT_FALSE(dot.str().empty());
    }
    EXPECT_FALSE(analysis::AnalysisManager::getAlias(f, pool, Alias::DefaultOptions).isNull());
    EXPECT_FALSE(analysis::AnalysisManager::getAvail(f, pool).isNull());
    EXPECT_FALSE(getModRefInfo(root, pool).isNull());
    Ref<Pst> pst = analysis::AnalysisManager::getPst(f, pool, Pst::PST_MAXIMAL_BLOCKS);
    long regions = 0;
    for (PstDepthFirstIterator<Region> it(pool, pst.get()); it.hasCurrent(); it.advance())
        ++regions;
    EXPECT_GT(regions, 0);

    long live = 0;
    for (LivenessIterator it(pool, f, nullptr); it.hasCurrent(); it.advance())
        ++live;
    EXPECT_GT(live, 0);

    // The clone is made whole.
    FcnClone clone(f, nullptr, nullptr, nullptr);
    Fcn* copy = clone.cloneFcn("f_copy");
    ASSERT_NE(copy, nullptr);
    EXPECT_GT(PrettyPrinter(fCtx).fcnText(copy).size(), static_cast<size_t>(n));

    // Every registered pass in turn over the operator chains and the nested ifs, each leaving a sane
    // function; none of them flattens the nesting, as conditions and operands read the input. Over
    // 10^5 nested loops or calls some passes take too long for a unit test.
    // At 10^6 they run on request only (they take several seconds).
    if ((dc.fShape != Shape::Operators && dc.fShape != Shape::Ifs) ||
        (dc.fDepth > 100000 && !std::getenv("KRAV_DEEP_FULL")))
        return;
    // The library's table (other tests of this program register passes of their own).
    static const char* const kNames[] = {
#define KRAV_FCN_TRANSFORM(Name) #Name,
#define KRAV_SCOPE_TRANSFORM(Name) #Name,
#include "../../krav_xform/driver/transforms.def"
    };
    // krav-opt's local dead code elimination first, outside the table.
    {
        DefaultServices services;
        transform::LocalDeadCodeElimination().apply(f, services);
        EXPECT_EQ(sanityCheckModule(root, sanityCheckerDefaultOptions(), &findings), 0) << findings.text();
    }
    for (const std::string name : kNames) {
        SCOPED_TRACE(name);
        runPass(name);
        f = tyxoTest::IrScope(root).findFcn("f");
        ASSERT_NE(f, nullptr);
        findings.clear();
        EXPECT_EQ(sanityCheckModule(root, sanityCheckerDefaultOptions(), &findings), 0) << findings.text();
    }
}

// The passes that walk deep operand trees only given a copy or a dead store, each on a fresh build: copy
// propagation rewrites the reads of t in the chain, local dead code elimination removes the chain,
// the round trip converts it to the classic form and back.
class DeepChainPass : public DeepBuild, public ::testing::WithParamInterface<const char*> {};

TEST_P(DeepChainPass, WalksAnyDepth) {
    const std::string name = GetParam();
    const int n = depth(std::getenv("KRAV_DEEP_FULL") ? 1000000 : 100000);
    Fcn* f = build(Shape::CopiedChain, n);
    Scope* root = cg_ctx_root_scope(fCtx);
    const std::string before = PrettyPrinter(fCtx).fcnText(f);
    if (name == "LocalDeadCodeElimination") {
        DefaultServices services;
        transform::LocalDeadCodeElimination().apply(f, services);
    } else {
        // The round trip converts for real, not through its in-place stand-in.
        kq::ScopedValue hook(*KQFEAT_SimulateCoreToClassicToCore, 0);
        runPass(name);
    }
    f = tyxoTest::IrScope(root).findFcn("f");
    ASSERT_NE(f, nullptr);
    RecordingSanityReporter findings;
    EXPECT_EQ(sanityCheckModule(root, sanityCheckerDefaultOptions(), &findings), 0) << findings.text();
    const std::string after = PrettyPrinter(fCtx).fcnText(f);
    if (name == "LocalDeadCodeElimination") {
        EXPECT_LT(after.size(), static_cast<size_t>(n));
    } else {
        EXPECT_GT(after.size(), static_cast<size_t>(n));
    }
    if (name == "CopyPropagation") {
        EXPECT_NE(after, before);
    }
}

INSTANTIATE_TEST_SUITE_P(Passes, DeepChainPass,
                         ::testing::Values("CopyPropagation", "LocalDeadCodeElimination", "CoreClassicRoundTrip"),
                         [](const ::testing::TestParamInfo<const char*>& aInfo) { return std::string(aInfo.param); });

// The text printer lays out nested statements from an explicit stack. Indentation stops growing at
// 64 levels, so the text of nested ifs or loops stays linear in the depth.
TEST_P(DeepNesting, TextPrinterLaysOutDeepStatements) {
    const DeepCase dc = GetParam();
    if (dc.fShape != Shape::Ifs && dc.fShape != Shape::Loops)
        GTEST_SKIP() << "operator chains and calls print in the test above";
    if (dc.fDepth > 100000 && !std::getenv("KRAV_DEEP_FULL"))
        GTEST_SKIP() << "set KRAV_DEEP_FULL=1 to run 10^6 nested statements";
    const int n = depth(dc.fDepth);
    const std::string text = emitTyxoFcn(build(dc.fShape, n));
    // The innermost statement, indented once per level inside the scope and the function, up to the cap.
    const std::string inner = "\n" + std::string(2 * std::min(n + 2, 64), ' ') + "y = a + 1;\n";
    EXPECT_EQ(text.find(inner), text.rfind(inner));
    EXPECT_NE(text.find(inner), std::string::npos);
    EXPECT_LT(text.size(), static_cast<size_t>(n) * 400); // two lines a level at most 128 spaces in
    const char* const head = dc.fShape == Shape::Ifs ? "if (" : "for (";
    size_t heads = 0, closes = 0;
    for (size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1))
        ++heads;
    for (size_t at = text.find("}\n"); at != std::string::npos; at = text.find("}\n", at + 1))
        ++closes;
    EXPECT_EQ(heads, static_cast<size_t>(n));
    EXPECT_EQ(closes, static_cast<size_t>(n) + 2); // and the function's and the scope's
}

TEST_F(DeepBuild, TextPrinterLaysOutAnElseIfChainAtAnyDepth) {
    const int n = depth(std::getenv("KRAV_DEEP_FULL") ? 1000000 : 100000);
    const std::string text = emitTyxoFcn(build(Shape::ElseIfs, n));
    size_t elseIfs = 0;
    for (size_t at = text.find("\n    } else if ("); at != std::string::npos; at = text.find("\n    } else if (", at + 1))
        ++elseIfs;
    EXPECT_EQ(elseIfs, static_cast<size_t>(n) - 1);
    EXPECT_NE(text.find("\n    } else {\n      y = const<int32>(-1);\n    }\n  }\n}\n"), std::string::npos);
}

// The interpreter imports, checks and evaluates the deep function (its recursion goes on new stack
// segments) and computes what the shape says.
TEST_P(DeepNesting, TheInterpreterRunsAnyDepth) {
    const DeepCase dc = GetParam();
    if (dc.fDepth > 100000 && !std::getenv("KRAV_DEEP_FULL"))
        GTEST_SKIP() << "set KRAV_DEEP_FULL=1 to run 10^6 levels";
    const int n = depth(dc.fDepth);
    Fcn* f = build(dc.fShape, n);
    const std::int32_t a = 5;
    std::int32_t expect = a + 1; // ifs and loops reach their innermost statement once
    if (dc.fShape == Shape::Operators) {
        expect = a;
        for (int k = 0; k < n; ++k)
            expect = k % 2 ? expect + 2 : 1 - expect;
    } else if (dc.fShape == Shape::Calls) {
        expect = a + n;
    }
    // A caller of f(a) run without a statement budget: the shapes run 10^5 and more statements.
    ConstFactory cf(fCtx);
    Fcn* main = FcnBuilder(cg_ctx_root_scope(fCtx), "main").create();
    main->setCfg(Cfg::create(fCtx));
    CoreDomainTypeChecker checker(fCtx);
    CoreConstructionFacade c(main, &checker);
    c.beginControlFlowStack();
    Expr* call = c.callE(f, {c.int32E(a)});
    c.exprS(call);
    c.endControlFlowStack();
    CGI::Interp interp(fCtx, 0, std::uint64_t(4) << 30, nullptr);
    interp.set_allow_errors(true);
    Const* value = nullptr;
    try {
        value = interp.constant_fold_ez(call);
    } catch (const CGI::InterpError& e) {
        FAIL() << "interpreter error " << e.key();
    }
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->toString(), cf.signedInt32Const(expect)->toString());
}

INSTANTIATE_TEST_SUITE_P(Shapes, DeepNesting,
                         ::testing::Values(DeepCase{Shape::Operators, 100000}, DeepCase{Shape::Operators, 1000000},
                                           DeepCase{Shape::Ifs, 100000}, DeepCase{Shape::Ifs, 1000000},
                                           DeepCase{Shape::Loops, 100000}, DeepCase{Shape::Loops, 1000000},
                                           DeepCase{Shape::Calls, 100000}, DeepCase{Shape::Calls, 1000000}),
                         caseName);

} // namespace
