// Access components and descriptors built on the subscript and member expressions of parsed IR:
// equality at both depths, copies, the long and compact text forms, the component list, the
// multiple-index-variable counts, and the matrix type check of two subscripts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "krav_xform/analysis/loopanalysisutils.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/tools/exprtools.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;
using namespace CG::analysis;

struct Components : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    MemPool* pool = mempool_create("components");
    Fcn* fcn = nullptr;
    std::vector<MatrixSubExpr*> subs;       // in statement order, outermost first
    std::vector<StructMemberExpr*> members; // likewise
    Var* varA = nullptr;

    Components() {
        const char* text = R"(scope s {
  fcn f(in x: int32, in p: ptr<int32>, out y: int32) {
    local A: matrix<int32, 10, 10>;
    local D: matrix<int32, 5, 20>;
    local V: matrix<int32, 10>;
    local s: struct S {f: matrix<int32, 10>, g: int32};
    local u: int32;
    y = matval<int32>(A, 1, x);
    y = matval<int32>(D, 1, x);
    y = matval<int32>(A, x);
    y = matval<int32>(V, 3);
    y = matval<int32>(s.f, x);
    y = matval<int32>(p, 2);
    y = matval<int32>(A, 1, x, 2);
    y = CORE_MEMBER_VAL<int32, field=0>(u);
  }
})";
        fcn = tyxoTest::TextScope::parse(ctx, text).findFcn("f");
        for (Node* n = fcn->cfg()->firstNode(); n; n = n->next()) {
            if (MatrixSubExpr* m = MatrixSubExpr::cast(n))
                subs.push_back(m);
            if (StructMemberExpr* m = StructMemberExpr::cast(n))
                members.push_back(m);
        // The member of a value that is no structure knows its field by name only.
        if (members.size() == 2)
            members[1]->setFieldName("z");
        }
    }
    ~Components() override {
        mempool_destroy(pool);
        cg_ctx_destroy(ctx);
    }
    IndexInfo level(unsigned aLevel, std::int64_t aConst = 0) {
        IndexInfo ii = IndexInfo::indVar(aLevel);
        return IndexInfo::addValue(ii, IndexInfo(aConst));
    }
    MatSubComponent* sub(int aExpr, std::vector<IndexInfo> aItems) {
        MatSubComponent* c = new (pool) MatSubComponent(subs.at(aExpr), pool);
        for (std::size_t k = 0; k < aItems.size(); ++k)
            c->indices().addScalar(static_cast<int>(k), aItems[k]);
        return c;
    }
    std::string text(const AccessComponent& aComp, unsigned aIndent, bool aCompact) {
        StringBuffer b;
        aComp.toStringBuf(b, aIndent, aCompact);
        return b.asString();
    }
};

TEST_F(Components, ExpressionsOfTheFixture) {
    ASSERT_EQ(subs.size(), 7u);
    ASSERT_EQ(members.size(), 2u);
}

TEST_F(Components, EqualityAtBothDepths) {
    auto* a = sub(0, {IndexInfo(1), level(1)});
    auto* b = sub(0, {IndexInfo(1), level(1)});
    auto* c = sub(0, {IndexInfo(1), level(2)});
    auto* three = sub(6, {IndexInfo(1), level(1), IndexInfo(2)});
    EXPECT_TRUE(a->equal(*a, false));
    EXPECT_TRUE(a->equal(*b, true));  // no next components either way
    EXPECT_FALSE(a->equal(*c, false)); // items differ
    EXPECT_FALSE(a->equal(*three, false)); // item counts differ
    // Different next components: equal at this level only.
    a->setNextComponent(sub(3, {IndexInfo(3)}), pool);
    b->setNextComponent(sub(3, {IndexInfo(4)}), pool);
    EXPECT_TRUE(a->equal(*b, false));
    EXPECT_FALSE(a->equal(*b, true));
    EXPECT_FALSE(a->equal(*c, true));
    // Neither the expression nor the flattened mark takes part.
    auto* other = sub(1, {IndexInfo(1), level(1)});
    other->setFlattened();
    EXPECT_TRUE(other->equal(*c, false) == false && other->equal(*sub(0, {IndexInfo(1), level(1)}), false));
    // An inscrutable component equals nothing, itself included.
    c->setInscrutable(true);
    EXPECT_FALSE(c->equal(*c, false));
    EXPECT_FALSE(static_cast<AccessComponent*>(c)->equal(*c, true));
    for (AccessComponent* x : {static_cast<AccessComponent*>(a), static_cast<AccessComponent*>(b),
                               static_cast<AccessComponent*>(c), static_cast<AccessComponent*>(three),
                               static_cast<AccessComponent*>(other)})
        poolDelete(x);
}

TEST_F(Components, StructureMembersCompareFlagsAndFieldComponents) {
    StructMemberComponent m1(members[0], pool), m2(members[0], pool);
    ASSERT_NE(m1.getStructType(), nullptr);
    EXPECT_EQ(m1.fields().size(), 2);
    EXPECT_TRUE(m1.fields().get(0) && !m1.fields().get(1));
    EXPECT_TRUE(m1.equal(m2, true));
    // A field component on one side only: unequal even at the shallow depth.
    m1.addFieldComponent(0, sub(4, {level(1)}));
    EXPECT_FALSE(m1.equal(m2, false));
    m2.addFieldComponent(0, sub(4, {level(2)}));
    EXPECT_TRUE(m1.equal(m2, false));
    EXPECT_FALSE(m1.equal(m2, true));
    EXPECT_FALSE(m1.offsetDependsOnVar(fcn->inputVar(0))); // asked level by level
    // A member of a value that is no structure: one field, selected, named by the expression.
    StructMemberComponent odd(members[1], pool);
    EXPECT_EQ(odd.getStructType(), nullptr);
    EXPECT_EQ(odd.fields().size(), 1);
    EXPECT_TRUE(odd.fields().get(0));
    EXPECT_EQ(text(odd, 1, false), " *field(z);\n");
    m1.clearFields(pool);
    EXPECT_FALSE(m1.fields().get(0));
    EXPECT_EQ(m1.fieldComponents().get(0), nullptr);
}

TEST_F(Components, ClonesAreDeepAndKeepTheMarks) {
    auto* a = sub(2, {level(1, 2)});
    a->setFlattened();
    StructMemberComponent* m = new (pool) StructMemberComponent(members[0], pool);
    m->addFieldComponent(0, sub(4, {level(2)}));
    a->setNextComponent(m, pool);
    AccessComponent* copy = a->clone(pool);
    EXPECT_TRUE(copy->equal(*a, true));
    EXPECT_TRUE(copy->castToMatSubComponent()->flattened());
    EXPECT_EQ(text(*copy, 0, false), text(*a, 0, false));
    poolDelete(static_cast<AccessComponent*>(a)); // the copy owns its own chain
    EXPECT_EQ(text(*copy, 0, true), "<i1 + 2>field(f);\n indexing(\n  dim 0: i2\n );\n");
    copy->setInscrutable(true);
    AccessComponent* copy2 = copy->clone(pool);
    EXPECT_TRUE(copy2->inscrutable());
    EXPECT_FALSE(copy2->equal(*copy, false));
    poolDelete(copy);
    poolDelete(copy2);
    EXPECT_EQ(mempool_live_blocks(pool), 0u);
}

TEST_F(Components, TextForms) {
    // A(i).f(j) in the long form at indentation 1: the subscript, then the field and its subscript.
    auto* top = sub(0, {level(1), IndexInfo(3)});
    StructMemberComponent* m = new (pool) StructMemberComponent(members[0], pool);
    m->addFieldComponent(0, sub(4, {level(2)}));
    top->setNextComponent(m, pool);
    EXPECT_EQ(text(*top, 1, false),
              " indexing(\n  dim 0: i1\n  dim 1: 3\n );\n field(f);\n  indexing(\n   dim 0: i2\n  );\n");
    // The compact form covers this level; the rest of the chain is long, at the same indentation.
    EXPECT_EQ(text(*top, 0, true), "<i1, 3>field(f);\n indexing(\n  dim 0: i2\n );\n");
    char* c = top->dumpToCStr();
    EXPECT_EQ(std::string(c), text(*top, 0, false));
    std::free(c);
    auto* flat = sub(2, {level(1)});
    flat->setFlattened();
    flat->setInscrutable(true);
    EXPECT_EQ(text(*flat, 0, false), "<inscrutable> indexing(\n dim F0: i1\n);\n");
    auto* missing = new (pool) MatSubComponent(subs[0], pool);
    EXPECT_EQ(text(*missing, 0, true), "<<null>, <null>>");
    poolDelete(static_cast<AccessComponent*>(top));
    poolDelete(static_cast<AccessComponent*>(flat));
    poolDelete(static_cast<AccessComponent*>(missing));
}

TEST_F(Components, MatrixTypesAndSubscriptVariables) {
    auto* a = sub(0, {});
    auto* a2 = sub(2, {});
    auto* d = sub(1, {});
    auto* ptr = sub(5, {});
    EXPECT_TRUE(a->matTypesConsistent(*a2));
    EXPECT_FALSE(a->matTypesConsistent(*d)); // 10x10 against 5x20
    // Without a matrix type on a side the answer is no, and nothing is asked of a missing type.
    AssertionRecorder rec;
    EXPECT_EQ(ptr->getMatrixType(), nullptr);
    EXPECT_FALSE(ptr->matTypesConsistent(*a));
    EXPECT_FALSE(a->matTypesConsistent(*ptr));
    EXPECT_FALSE(ptr->matTypesConsistent(*ptr));
    EXPECT_TRUE(rec.empty());
    Var* x = fcn->inputVar(0);
    EXPECT_TRUE(a->offsetDependsOnVar(x));
    EXPECT_FALSE(sub(3, {})->offsetDependsOnVar(x));
    EXPECT_TRUE(a->analyzable() == false); // empty slots
    auto* full = sub(0, {IndexInfo(1), level(1)});
    EXPECT_TRUE(full->analyzable());
    full->indices().set(1, IndexingItem::inscrutableIndexingItem(pool));
    EXPECT_FALSE(full->analyzable());
}

TEST_F(Components, CastsToTheOtherKindAreReported) {
    auto* a = sub(3, {IndexInfo(3)});
    AssertionRecorder rec;
    EXPECT_EQ(a->castToStructMemberComponent(), nullptr);
    EXPECT_TRUE(rec.contains("type() == StructMemberComponentType"));
    StructMemberComponent m(members[0], pool);
    EXPECT_EQ(m.castToMatSubComponent(), nullptr);
    EXPECT_TRUE(rec.contains("type() == MatSubComponentType"));
    m.addFieldComponent(5, nullptr);
    EXPECT_TRUE(rec.contains("aFieldIndex < fFieldComponents.size()"));
}

TEST_F(Components, IteratorFollowsOneFieldComponent) {
    auto* top = sub(0, {level(1), IndexInfo(3)});
    StructMemberComponent* m = new (pool) StructMemberComponent(members[0], pool);
    auto* inner = sub(4, {level(2)});
    m->addFieldComponent(0, inner);
    top->setNextComponent(m, pool);
    std::vector<AccessComponent*> seen;
    for (AccessComponentIterator it(top); !it.done(); it.advance())
        seen.push_back(it.current());
    EXPECT_EQ(seen, (std::vector<AccessComponent*>{top, m, inner}));
    m->addFieldComponent(1, sub(3, {IndexInfo(1)}));
    AssertionRecorder rec;
    AccessComponentIterator it(m);
    it.advance();
    EXPECT_TRUE(rec.contains("!fc"));
    poolDelete(static_cast<AccessComponent*>(top));
}

// ---------------------------------------------------------------- descriptors

TEST_F(Components, NewDescriptorAndItsOneLineForms) {
    AccessDesc d(pool, false);
    EXPECT_TRUE(d.mustAccess());
    EXPECT_FALSE(d.isDimsExpr());
    StringBuffer b;
    d.toStringBuf(b, 0, false);
    EXPECT_EQ(b.asString(), "read basevar=<OTHER_MEMORY> ;\n");
    d.setMustAccess(false);
    const char* c = d.dumpToCStr();
    EXPECT_EQ(std::string(c), "may read basevar=<OTHER_MEMORY> ;\n");
    std::free(const_cast<char*>(c));
    Var* x = fcn->inputVar(0);
    d.setBaseVar(x);
    StringBuffer compact;
    d.toStringBuf(compact, 0, true);
    EXPECT_EQ(compact.asString(), "(x, )");
    d.setUnknownVar(); // no report, and a variable may be set again
    AssertionRecorder rec;
    d.setBaseVar(x);
    EXPECT_TRUE(rec.empty());
    d.setBaseVar(x);
    EXPECT_TRUE(rec.contains("!fBaseVar"));
    EXPECT_EQ(d.accessExpr(), nullptr);
    EXPECT_TRUE(rec.contains("fAccessExpr"));
}

TEST_F(Components, DescriptorWithAChain) {
    Var* a = ExprTools::getDerefVar(subs[0]->matrix());
    ASSERT_NE(a, nullptr);
    AccessDesc* d = new (pool) AccessDesc(pool, true);
    d->setAccessExpr(subs[0]);
    d->setBaseVar(a);
    d->markDimsExpr();
    auto* top = sub(0, {level(1), IndexInfo(3)});
    StructMemberComponent* m = new (pool) StructMemberComponent(members[0], pool);
    m->addFieldComponent(0, sub(4, {level(1)}));
    top->setNextComponent(m, pool);
    d->setTopComponent(top, pool);
    StringBuffer b;
    d->toStringBuf(b, 0, false);
    EXPECT_EQ(b.asString(), "dims write basevar=A (\n indexing(\n  dim 0: i1\n  dim 1: 3\n );\n field(f);\n  indexing(\n"
                            "   dim 0: i1\n  );\n);\n");
    StringBuffer c;
    d->toStringBuf(c, 0, true);
    EXPECT_EQ(c.asString(), "(A, <i1, 3> field(f);\n  indexing(\n   dim 0: i1\n  );\n)");
    AccessComponentArray* list = d->accessComponents(pool);
    ASSERT_EQ(list->size(), 3);
    EXPECT_EQ(list->get(0), top);
    EXPECT_EQ(list->get(1), m);
    poolDelete(list);
    // The counts come from the top level alone: level 1 once.
    {
        IdMap<int, int> miv(pool);
        d->getMivInfo(miv);
        EXPECT_EQ(miv.size(), 1);
        EXPECT_EQ(miv.get(1), 1);
    }
    AccessDesc* copy = d->clone(pool);
    poolDelete(d);
    EXPECT_TRUE(copy->isWrite() && copy->isDimsExpr() && copy->mustAccess());
    EXPECT_EQ(copy->baseVar(), a);
    EXPECT_EQ(copy->accessExpr(), subs[0]);
    ASSERT_NE(copy->getTopComponent(), nullptr);
    StringBuffer again;
    copy->toStringBuf(again, 0, false);
    EXPECT_EQ(again.asString(), b.asString());
    AssertionRecorder rec;
    copy->setTopComponent(nullptr, pool);
    EXPECT_TRUE(rec.contains("! fTopComponent.get()"));
    poolDelete(copy);
    EXPECT_EQ(mempool_live_blocks(pool), 0u);
}

TEST_F(Components, FieldsOfOneMemberAreAlternativesInTheCounts) {
    // A member whose two field components each use level 1 once counts level 1 once; levels the top
    // level does not use are not counted.
    StructMemberComponent* m = new (pool) StructMemberComponent(members[0], pool);
    m->addFieldComponent(0, sub(0, {level(1), level(2)}));
    m->addFieldComponent(1, sub(3, {level(1)}));
    AccessDesc d(pool, false);
    d.setTopComponent(m, pool);
    IdMap<int, int> miv(pool);
    miv.put(1, 1);
    d.getMivInfo(miv);
    EXPECT_EQ(miv.get(1), 2);
    EXPECT_EQ(miv.get(2), 1);
    AccessComponentArray* list = d.accessComponents(pool);
    EXPECT_EQ(list->size(), 2); // only the first field component is listed
    poolDelete(list);
}

} // namespace
