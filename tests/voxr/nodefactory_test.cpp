// The node factory's constants: typed as the checker would type them, whichever way they are made.

#include <gtest/gtest.h>

#include <string>

#include "cfg_builders.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/factory/typechecker.hpp"
#include "voxr/factory/typefactory.hpp"

namespace cfgtest {
namespace {

// A checker of its own kind built on the core rules: it types constants its own way.
struct BoolConstants : CoreDomainTypeChecker {
    using CoreDomainTypeChecker::CoreDomainTypeChecker;
    Type* expectedType(Expr* aExpr) const override {
        return ConstExpr::isa(aExpr) ? TypeFactory(ctx()).boolType() : CoreDomainTypeChecker::expectedType(aExpr);
    }
};

// A checker with no rule for anything: every node keeps the type it is given.
struct NoRules : TypeChecker {
    Type* expectedType(Expr* aExpr) const override { return aExpr->type(); }
    bool derivesType(const Expr*) const override { return false; }
};

struct ConstantTyping : CfgFixture {};

// A constant made fresh or in the place of a folded node matches one built and typed by the generic
// route (completeNodeInitialization) in its value, class, type and in the edits counted, for every
// kind of checker, with and without a value.
TEST_F(ConstantTyping, FreshAndInPlaceMatchTheGenericRoute) {
    CoreDomainTypeChecker core(ctx);
    BoolConstants own(ctx);
    NoRules none;
    struct Checker {
        const char* name;
        TypeChecker* checker;
    } checkers[] = {{"no checker", nullptr}, {"core", &core}, {"derived", &own}, {"no rules", &none}};
    Const* values[] = {ConstFactory(ctx).targetIntConst(7), nullptr};
    for (const Checker& c : checkers)
        for (Const* v : values) {
            SCOPED_TRACE(std::string(c.name) + (v ? ", a value" : ", no value"));
            NodeFactory nf(cfg, c.checker);
            auto edits = cfg->modCount();
            ConstExpr* generic = ConstExpr::cast(cfg->createNode(CORE_CONST));
            generic->setValue(v);
            nf.completeNodeInitialization(generic, v ? v->type() : nullptr);
            const auto genericEdits = cfg->modCount() - edits;

            edits = cfg->modCount();
            ConstExpr* fresh = nf.constExpr(v);
            const auto freshEdits = cfg->modCount() - edits;

            Expr* old = expr(CORE_ADD, {read(), cst()});
            edits = cfg->modCount();
            ConstExpr* inPlace = nf.constExprInPlaceOf(old, v);
            const auto inPlaceEdits = cfg->modCount() - edits;
            ASSERT_EQ(inPlace, static_cast<Node*>(old));

            for (const ConstExpr* made : {fresh, inPlace}) {
                SCOPED_TRACE(made == fresh ? "fresh" : "in place");
                EXPECT_EQ(made->def(), generic->def());
                EXPECT_EQ(made->value(), v);
                EXPECT_EQ(made->type(), generic->type());
                EXPECT_EQ(made->numInData(), 0);
                EXPECT_EQ(made->flags(), generic->flags());
            }
            EXPECT_EQ(freshEdits, genericEdits);
            EXPECT_EQ(inPlaceEdits, genericEdits);
            if (c.checker == &own) {
                EXPECT_EQ(inPlace->type(), TypeFactory(ctx).boolType()) << "the derived checker's rule";
            }
        }
}

// Under a definition of an ancestor class the node is no ConstExpr to the casts: the factory gives null
// rather than writing through it, and in the place of a folded node it leaves that node as it was.
TEST_F(ConstantTyping, NoConstantUnderADefinitionOfAnotherClass) {
    Node* a = read();
    Node* b = cst();
    Expr* old = expr(CORE_ADD, {a, b});
    Expr* consumer = expr(CORE_UMINUS, {old});
    CG_NodeDef leafDef = CG_NodeDef::make(CORE_CONST, "CORE_CONST", NC_LeafExpr, 0);
    cg_ctx_register_def(ctx, &leafDef);
    CoreDomainTypeChecker core(ctx);
    NodeFactory nf(cfg, &core);
    Const* one = ConstFactory(ctx).targetIntConst(1);
    EXPECT_EQ(nf.constExpr(one), nullptr);

    const auto edits = cfg->modCount();
    const int nodes = cfg->numNodes();
    EXPECT_EQ(nf.constExprInPlaceOf(old, one), nullptr);
    EXPECT_EQ(old->op(), CORE_ADD);
    ASSERT_EQ(old->numInData(), 2);
    EXPECT_EQ(old->inData(0), a);
    EXPECT_EQ(old->inData(1), b);
    EXPECT_EQ(a->outData(), old);
    EXPECT_EQ(b->outData(), old);
    EXPECT_EQ(consumer->inData(0), old);
    EXPECT_EQ(old->outData(), consumer);
    EXPECT_EQ(cfg->numNodes(), nodes);
    EXPECT_EQ(cfg->modCount(), edits) << "a refusal edits nothing";
    Cfg::destroy(cfg); // before the definition on this stack frame goes
    cfg = Cfg::create(ctx);
}

} // namespace
} // namespace cfgtest
