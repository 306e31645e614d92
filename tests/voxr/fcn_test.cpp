// Functions and variables: building a function with inputs, outputs and locals, the io and local
// scopes' answers, the C-style construction, retyping and destruction.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/exception.hpp"
#include "voxr/base/string.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/tag.hpp"
#include "test_tags.hpp"

#include "../../voxr/src/base/ctxinternals.hpp"

namespace {

using namespace CG;

class FcnTest : public ::testing::Test {
  protected:
    void SetUp() override { ctx = cg_ctx_create(); }
    void TearDown() override { cg_ctx_destroy(ctx); }
    CG_Ctx* ctx = nullptr;
};

TEST_F(FcnTest, BuiltFunctionAnswersForItsVariables) {
    TypeFactory t(ctx);
    Scope* global = ctx->rootScope();
    Var* g = VarFactory(ctx, global).createVar(t.doubleType(), "g");
    FcnBuilder b(global, "f");
    Var* y = b.createOutput(t.doubleType(), "y");
    Var* a = b.createInput(t.sint32T(), "a"); // inputs stay before outputs whatever the order of calls
    Var* c = b.createInput(t.boolType(), "c");
    a->setReadOnly();
    Fcn* f = b.create();

    ASSERT_TRUE(CoreFcn::isa(f));
    EXPECT_EQ(f->kind(), TypeKind::Fcn);
    EXPECT_EQ(f->cfg(), nullptr);
    EXPECT_EQ(global->findByName("f"), f);
    EXPECT_EQ(f->numInputs(), 2);
    EXPECT_EQ(f->numOutputs(), 1);
    EXPECT_EQ(f->inputVar(0), a);
    EXPECT_EQ(f->inputVar(1), c);
    EXPECT_EQ(f->outputVar(0), y);
    EXPECT_TRUE(f->inputIsReadOnly(0));
    EXPECT_FALSE(f->inputIsReadOnly(1));
    // The io scope lists the inputs first, then the outputs; the local scope is its first child.
    Scope* io = f->ioScope();
    EXPECT_EQ(io->get(0), a);
    EXPECT_EQ(io->get(1), c);
    EXPECT_EQ(io->get(2), y);
    EXPECT_EQ(io->firstChild(), f->localScope());
    EXPECT_TRUE(f->localScope()->isLocalScope());
    EXPECT_EQ(f->type(), t.fcnType({t.sint32T(), t.boolType()}, {t.doubleType()}));

    Var* l = VarFactory(ctx, f->localScope()).createVar(t.sint16T(), "l");
    Scope* inner = f->localScope()->createChild("block");
    Var* n = VarFactory(ctx, inner).createVar(t.sint16T(), "n");
    Var* tmp = cg_fcn_create_temp_var(f, t.doubleType());
    EXPECT_TRUE(tmp->isTemp());

    struct Row {
        Var* v;
        bool in, out, local, global;
        int inIndex, outIndex;
    };
    const Row rows[] = {
        {a, true, false, false, false, 0, -1},  {c, true, false, false, false, 1, -1},
        {y, false, true, false, false, -1, 0},  {l, false, false, true, false, -1, -1},
        {n, false, false, true, false, -1, -1}, {tmp, false, false, true, false, -1, -1},
        {g, false, false, false, true, -1, -1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.v->name());
        EXPECT_EQ(f->isInputVar(r.v), r.in);
        EXPECT_EQ(f->isOutputVar(r.v), r.out);
        EXPECT_EQ(f->isIoVar(r.v), r.in || r.out);
        EXPECT_EQ(f->isLocalVar(r.v), r.local);
        EXPECT_EQ(f->isNonLocalVar(r.v), r.global);
        EXPECT_EQ(f->inputVarIndex(r.v), r.inIndex);
        EXPECT_EQ(f->outputVarIndex(r.v), r.outIndex);
        EXPECT_EQ(r.v->isGlobal(), r.global);
        EXPECT_EQ(r.v->fcn(), r.global ? nullptr : f);
    }
    EXPECT_FALSE(f->isInputVar(nullptr));
    EXPECT_EQ(f->stackSize(), Size64(2 + 2 + 8));
}

TEST_F(FcnTest, OutOfRangeIoIndexesAreReported) {
    TypeFactory t(ctx);
    FcnBuilder b(ctx->rootScope(), "f");
    b.createInput(t.doubleType(), "x");
    Fcn* f = b.create();
    AssertionRecorder rec;
    EXPECT_EQ(f->inputVar(1), nullptr);
    EXPECT_EQ(f->outputVar(0), nullptr);
    EXPECT_EQ(rec.size(), 2u);
}

TEST_F(FcnTest, CStyleConstructionAndRetyping) {
    TypeFactory t(ctx);
    Fcn* f = cg_fcn_create_start2(ctx, "h", nullptr);
    cg_fcn_create_add_input(f, t.doubleType(), "u");
    cg_fcn_create_add_output(f, t.doubleType(), "v");
    cg_fcn_create_add_input(f, t.singleType(), "w");
    EXPECT_EQ(cg_fcn_create_end(f), f);
    EXPECT_EQ(cg_fcn_ninputs(f), 2);
    EXPECT_EQ(cg_fcn_noutputs(f), 1);
    EXPECT_STREQ(cg_fcn_output(f, 0)->name(), "v");
    EXPECT_EQ(f->type(), t.fcnType(f->ioScope(), 2));
    // Two inputs become one input and two outputs; the order stays.
    cg_fcn_adjust_type_based_on_io(f, 1);
    EXPECT_EQ(f->type(), t.fcnType({t.doubleType()}, {t.singleType(), t.doubleType()}));
    EXPECT_STREQ(f->outputVar(0)->name(), "w");
    cg_fcn_add_input_parameter(f, t.boolType(), "z", 0);
    EXPECT_EQ(f->numInputs(), 2);
    EXPECT_STREQ(f->inputVar(1)->name(), "z");
    // A retyped io variable shows in the type once the function is rehashed.
    f->inputVar(0)->setType(t.sint8T());
    f->setTypeRehash();
    EXPECT_EQ(f->type()->inputType(0), t.sint8T());
    Var* named = cg_fcn_create_named_may_be_untyped_temp_var(f, "x", nullptr);
    Var* again = cg_fcn_create_named_may_be_untyped_temp_var(f, "x", nullptr);
    EXPECT_STREQ(named->name(), "x");
    EXPECT_STRNE(again->name(), "x");
}

TEST_F(FcnTest, BuilderKindsAndFlags) {
    TypeFactory t(ctx);
    FcnBuilder b(ctx->rootScope(), "memcpy", nullptr, ExternalPrototypeKind, false, true);
    b.createInput(t.pointerType(t.voidType()), "in1");
    b.createOutput(t.pointerType(t.voidType()), "out");
    b.setGlobalIndependent(true);
    Fcn* f = b.create();
    EXPECT_TRUE(CorePrototype::isa(f));
    EXPECT_FALSE(CoreFcn::isa(f));
    EXPECT_TRUE(f->isPrototype());
    EXPECT_TRUE(f->isExternal());
    EXPECT_TRUE(f->isGlobalIndependent());
    EXPECT_TRUE(cg_const_is_function(f));
    EXPECT_FALSE(cg_const_is_function(ConstFactory(ctx).doubleConst(1)));
    cg_fcn_mark_returns(f, false);
    EXPECT_TRUE(cg_fcn_is_noreturn(f));
    Fcn* m = cg_const_void_void_function_create(ctx, nullptr, "__main__");
    EXPECT_TRUE(CoreFcn::isa(m));
    EXPECT_EQ(m->type(), TypeFactory(ctx).fcnType({}, {}));
    EXPECT_EQ(ctx->rootScope()->findByName("__main__"), m);
}

TEST_F(FcnTest, DestroyTakesTheScopesAndVariables) {
    TypeFactory t(ctx);
    Scope* root = ctx->rootScope();
    const int before = root->size();
    FcnBuilder b(root, "gone");
    b.createInput(t.doubleType(), "x");
    Fcn* f = b.create();
    VarFactory(ctx, f->localScope()).createVar(t.doubleType(), "l");
    EXPECT_EQ(root->size(), before + 1);
    EXPECT_NE(root->firstChild(), nullptr);
    cg_fcn_destroy(f);
    EXPECT_EQ(root->size(), before);
    EXPECT_EQ(root->findByName("gone"), nullptr);
    EXPECT_EQ(root->firstChild(), nullptr);
}

TEST_F(FcnTest, VariablesMoveAndCopy) {
    TypeFactory t(ctx);
    ConstFactory c(ctx);
    Scope* s1 = ctx->rootScope()->createChild("a");
    Scope* s2 = ctx->rootScope()->createChild("b");
    Var* v = cg_var_create(s1, t.sint32T(), "v");
    cg_var_set_initial_value(v, c.signedInt32Const(4));
    v->setConstInC();
    v->setAlignment(16);
    cg_var_move_to_new_scope(v, s2);
    EXPECT_EQ(v->scope(), s2);
    EXPECT_EQ(s1->findByName("v"), nullptr);
    Var* w = cg_var_create(s2, nullptr, "w");
    w->copyPropertiesFrom(v);
    EXPECT_EQ(cg_var_type(w), t.sint32T());
    EXPECT_EQ(w->initialValue(), c.signedInt32Const(4));
    EXPECT_TRUE(w->isConstInC());
    EXPECT_EQ(w->alignment(), 16);
    cg_var_destroy(w);
    EXPECT_EQ(s2->findByName("w"), nullptr);
}

// A variable's tags and initial value are kept beside it and its alignment and io position in its tag
// word: every answer stays each variable's own while hundreds of them set and clear them in turn, the
// tag word holds still, and a variable that goes takes all of it along (its tags' destructors run, and
// its pool holds nothing once its scope is gone), so that one made later at its address starts clean.
TEST_F(FcnTest, TagsInitialValuesAlignmentsAndIoPositionsStayEachVariablesOwn) {
    using voxr_test::NoteTag;
    TypeFactory t(ctx);
    ConstFactory c(ctx);
    NoteTag::registerCategory(ctx);
    MemPool* pool = cg_pool_create(ctx);
    Scope* s = cg_scope_create_in_ctx(ctx, ctx->rootScope(), "many", pool);

    // Which of the four each variable carries, by its number; the alignments include the extremes.
    const int alignments[] = {-1, 0, 1, 16, INT_MAX, INT_MIN};
    struct Want {
        bool tag, init;
        int align;
    };
    auto want = [&](int i) {
        return Want{i % 3 == 0, i % 2 == 0, alignments[i % 6]};
    };
    std::vector<Var*> vars;
    for (int i = 0; i < 400; ++i)
        vars.push_back(cg_var_create(s, t.sint32T(), ("v" + std::to_string(i)).c_str()));
    TagList** word0 = nullptr;
    for (int i = 0; i < 400; ++i) {
        const Want w = want(i);
        if (w.tag)
            NoteTag::getOrCreateTag(vars[i])->fValue = i;
        if (i == 0)
            word0 = vars[0]->tagPointer();
        if (w.init)
            vars[i]->setInitialValue(c.signedInt32Const(i));
        vars[i]->setAlignment(w.align);
    }
    auto check = [&](const char* aWhen, bool aInitsCleared) {
        SCOPED_TRACE(aWhen);
        for (int i = 0; i < 400; ++i) {
            if (!vars[i])
                continue;
            const Want w = want(i);
            const bool init = w.init && !(aInitsCleared && i % 4 == 0);
            EXPECT_EQ(NoteTag::getTag(vars[i]) != nullptr, w.tag) << i;
            if (w.tag && NoteTag::getTag(vars[i]))
                EXPECT_EQ(NoteTag::getTag(vars[i])->fValue, i);
            EXPECT_EQ(vars[i]->initialValue(), init ? c.signedInt32Const(i) : nullptr) << i;
            EXPECT_EQ(vars[i]->alignment(), w.align) << i;
            EXPECT_EQ(vars[i]->name(), ctx->cgString("v" + std::to_string(i)));
            EXPECT_EQ(vars[i]->type(), t.sint32T());
        }
    };
    check("set", false);
    EXPECT_EQ(vars[0]->tagPointer(), word0) << "the tag word moved while others were added";

    // Clearing an initial value leaves the tags; an edit is counted for each change only.
    for (int i = 0; i < 400; i += 4) {
        const auto edits = ctx->sharedEdits();
        vars[i]->setInitialValue(nullptr);
        EXPECT_GT(ctx->sharedEdits(), edits);
        const auto again = ctx->sharedEdits();
        vars[i]->setInitialValue(nullptr);
        vars[i]->setAlignment(vars[i]->alignment());
        EXPECT_EQ(ctx->sharedEdits(), again);
    }
    check("cleared", true);
    EXPECT_EQ(vars[0]->tagPointer(), word0);

    // Copies take the initial value and alignment, not the tags.
    Var* copy = cg_var_create(s, nullptr, "copy");
    copy->copyPropertiesFrom(vars[2]);
    EXPECT_EQ(copy->initialValue(), c.signedInt32Const(2));
    EXPECT_EQ(copy->alignment(), want(2).align);
    EXPECT_EQ(NoteTag::getTag(copy), nullptr);
    EXPECT_EQ(vars[2]->initialValue(), c.signedInt32Const(2));

    // The ones that go take their tags along; new ones at their addresses start clean.
    int destroyed = NoteTag::sDestroyed, tagged = 0;
    for (int i = 0; i < 400; i += 5) {
        tagged += want(i).tag;
        vars[i]->destroy();
        vars[i] = nullptr;
    }
    EXPECT_EQ(NoteTag::sDestroyed, destroyed + tagged);
    for (int i = 0; i < 80; ++i) {
        Var* v = cg_var_create(s, t.doubleType(), "fresh");
        EXPECT_EQ(v->tag(), nullptr);
        EXPECT_EQ(v->initialValue(), nullptr);
        EXPECT_EQ(v->alignment(), -1);
        v->destroy();
    }
    check("after some went", true);

    copy->destroy();
    destroyed = NoteTag::sDestroyed, tagged = 0;
    for (int i = 0; i < 400; ++i)
        if (vars[i]) {
            tagged += want(i).tag;
            vars[i]->destroy();
        }
    EXPECT_EQ(NoteTag::sDestroyed, destroyed + tagged);
    EXPECT_EQ(NoteTag::numberOfTags(ctx), 0);
    cg_scope_destroy(s);
    EXPECT_EQ(mempool_live_blocks(pool), 0u);
    cg_pool_destroy(ctx, pool);
}

// A variable's type is a link of 32 bits from the variable; variables of a pool made on a thread of its
// own (its allocations come from memory mapped apart) lie beyond its reach from the context's types, which
// then stand in the context's table. Near and far variables take types, copies and new places at random
// against a model; the table keeps exactly the far ones with a type and is empty once they are gone.
TEST_F(FcnTest, VariablesBeyondTheirTypesReachKeepTheirTypesLikeTheOthers) {
    TypeFactory t(ctx);
    ConstFactory c(ctx);
    Type* const types[] = {t.sint32T(), t.doubleType(), nullptr, t.uint8T(), t.boolType()};
    MemPool* farPool = nullptr;
    Scope* far = nullptr;
    std::thread([&] {
        farPool = cg_pool_create(ctx);
        far = cg_scope_create_in_ctx(ctx, nullptr, "far", farPool);
        // Room made on the thread, so that the variables made later lie there too.
        for (int i = 0; i < 64; ++i)
            cg_var_create(far, t.sint32T(), "room")->destroy();
    }).join();
    Scope* near = cg_scope_create_in_ctx(ctx, nullptr, "near", ctx->pool0());
    Var* probe = cg_var_create(far, nullptr, "probe");
    const long long d = reinterpret_cast<long long>(probe) - reinterpret_cast<long long>(t.sint32T());
    probe->destroy();
    if (d > -(1ll << 34) && d < (1ll << 34))
        GTEST_SKIP() << "the thread's memory lies within a link's reach";

    const auto& table = ctx->internals().farLinksMade().types;
    struct Held {
        Var* fVar;
        Type* fType;
        int fAlign;
    };
    std::vector<Held> held;
    // The far pool may have taken later chunks on this thread, near again: each variable by its place.
    auto beyondReach = [](const Var* aVar, const Type* aType) {
        const long long units = (reinterpret_cast<long long>(aType) - reinterpret_cast<long long>(aVar)) >> 3;
        return aType && (units <= INT_MIN || units > INT_MAX);
    };
    std::size_t mostFar = 0;
    auto expectAll = [&](int aStep) {
        std::size_t farTyped = 0;
        for (const Held& h : held) {
            ASSERT_EQ(h.fVar->type(), h.fType) << "step " << aStep;
            ASSERT_EQ(h.fVar->alignment(), h.fAlign) << "step " << aStep;
            farTyped += beyondReach(h.fVar, h.fType);
        }
        ASSERT_EQ(table.size(), farTyped) << "step " << aStep;
        mostFar = std::max(mostFar, farTyped);
    };
    std::mt19937 rng(34);
    auto pick = [&](unsigned aN) { return static_cast<unsigned>(rng() % aN); };
    for (int step = 0; step < 600; ++step) {
        const unsigned what = held.empty() ? 0 : pick(5);
        if (what == 0 || held.size() < 4) {
            const bool isFar = pick(2);
            Type* type = types[pick(5)];
            held.push_back({cg_var_create(isFar ? far : near, type, "v"), type, -1});
        } else if (what == 1) {
            Held& h = held[pick(static_cast<unsigned>(held.size()))];
            h.fType = types[pick(5)];
            h.fVar->setType(h.fType);
        } else if (what == 2) {
            Held& h = held[pick(static_cast<unsigned>(held.size()))];
            h.fAlign = pick(3) ? int(pick(64)) : -1;
            h.fVar->setAlignment(h.fAlign);
            if (pick(4) == 0)
                h.fVar->setInitialValue(pick(2) ? c.signedInt32Const(step) : nullptr);
        } else if (what == 3) {
            Held& to = held[pick(static_cast<unsigned>(held.size()))];
            const Held& from = held[pick(static_cast<unsigned>(held.size()))];
            to.fVar->copyPropertiesFrom(from.fVar);
            to.fType = from.fType, to.fAlign = from.fAlign;
        } else {
            const std::size_t at = pick(static_cast<unsigned>(held.size()));
            held[at].fVar->destroy();
            held.erase(held.begin() + static_cast<long>(at));
        }
        expectAll(step);
    }
    EXPECT_GE(mostFar, 4u) << "too few variables lay beyond reach";
    for (const Held& h : held)
        h.fVar->destroy();
    held.clear();
    EXPECT_TRUE(table.empty());
    cg_scope_destroy(far);
    cg_scope_destroy(near);
    cg_pool_destroy(ctx, farPool);
}

// The io position shares the tag word with the alignment: neither moves the other, and a tagged input
// is still found by its position.
TEST_F(FcnTest, IoPositionsHoldBesideAlignmentsAndTags) {
    using voxr_test::NoteTag;
    TypeFactory t(ctx);
    NoteTag::registerCategory(ctx);
    FcnBuilder b(ctx->rootScope(), "io");
    Var* in[3];
    for (int i = 0; i < 3; ++i)
        in[i] = b.createInput(t.sint32T(), ("a" + std::to_string(i)).c_str());
    Var* out = b.createOutput(t.sint32T(), "y");
    Fcn* f = b.create();
    for (int i = 0; i < 3; ++i) {
        in[i]->setAlignment(INT_MIN + i);
        NoteTag::getOrCreateTag(in[i])->fValue = i;
    }
    out->setAlignment(INT_MAX);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f->inputVarIndex(in[i]), i);
        EXPECT_EQ(f->outputVarIndex(in[i]), -1);
        EXPECT_EQ(in[i]->alignment(), INT_MIN + i);
    }
    EXPECT_EQ(f->outputVarIndex(out), 0);
    in[1]->destroy(); // the later input moves up
    EXPECT_EQ(f->inputVarIndex(in[2]), 1);
    EXPECT_EQ(in[2]->alignment(), INT_MIN + 2);
    EXPECT_EQ(NoteTag::getTag(in[2])->fValue, 2);
    EXPECT_EQ(out->alignment(), INT_MAX);
    EXPECT_EQ(f->outputVarIndex(out), 0);
}

// A variable's attributes and its symbol attributes share a word of the record: each is set and
// cleared alone. Out of its scope the variable is still its context's, and its edits still count.
TEST_F(FcnTest, VariableAttributesStandAloneAndAFreeVariableKeepsItsContext) {
    TypeFactory t(ctx);
    Scope* s = ctx->rootScope()->createChild("a");
    Var* v = cg_var_create(s, t.sint32T(), "v");
    struct Attr {
        const char* name;
        void (*set)(Var*, bool);
        bool (*get)(const Var*);
    };
    const Attr attrs[] = {
        {"readonly", [](Var* x, bool on) { x->setReadOnly(on); }, [](const Var* x) { return x->isReadOnly(); }},
        {"constinc", [](Var* x, bool on) { x->setConstInC(on); }, [](const Var* x) { return x->isConstInC(); }},
        {"staticconst", [](Var* x, bool on) { x->setStaticConst(on); }, [](const Var* x) { return x->isStaticConst(); }},
        {"staticstorage", [](Var* x, bool on) { x->setStaticStorage(on); }, [](const Var* x) { return x->isStaticStorage(); }},
        {"temp", [](Var* x, bool on) { x->setIsTemp(on); }, [](const Var* x) { return x->isTemp(); }},
        {"auto", [](Var* x, bool on) { x->setIsAuto(on); }, [](const Var* x) { return x->isAuto(); }},
        {"alias", [](Var* x, bool on) { x->setAliasFlag(on); }, [](const Var* x) { return x->isAliasFlagSet(); }},
        {"aliassafe", [](Var* x, bool on) { x->setAliasSafe(on); }, [](const Var* x) { return x->isAliasSafe(); }},
        {"exported", [](Var* x, bool on) { x->setIsExported(on); }, [](const Var* x) { return x->isExported(); }},
        {"imported", [](Var* x, bool on) { x->setIsImported(on); }, [](const Var* x) { return x->isImported(); }},
        {"private", [](Var* x, bool on) { x->setIsPrivate(on); }, [](const Var* x) { return x->isPrivate(); }},
        {"static", [](Var* x, bool on) { x->setIsStatic(on); }, [](const Var* x) { return x->isStatic(); }},
    };
    for (const Attr& a : attrs) {
        SCOPED_TRACE(a.name);
        a.set(v, true);
        for (const Attr& b : attrs)
            EXPECT_EQ(b.get(v), &a == &b) << b.name;
        a.set(v, false);
        EXPECT_FALSE(a.get(v));
    }
    EXPECT_EQ(v->ctx(), ctx);
    s->remove(v);
    EXPECT_EQ(v->ctx(), ctx);
    const auto edits = ctx->sharedEdits();
    v->setType(t.doubleType());
    EXPECT_GT(ctx->sharedEdits(), edits);
    s->append(v);
    EXPECT_EQ(v->ctx(), ctx);
}

} // namespace

namespace {

using namespace CG;

TEST_F(FcnTest, IntrinsicFunctionsAreOnePerIntrinsicAndType) {
    TypeFactory t(ctx);
    IntrinsicFcn* s = IntrinsicFcn::lookup(ctx, Intrinsic::Sqrt, t.doubleType());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(IntrinsicFcn::lookup(ctx, Intrinsic::Sqrt, t.doubleType()), s);
    EXPECT_NE(IntrinsicFcn::lookup(ctx, Intrinsic::Sqrt, t.singleType()), s);
    EXPECT_EQ(s->intrinsic(), Intrinsic::Sqrt);
    EXPECT_STREQ(s->name(), "sqrt");
    EXPECT_TRUE(IntrinsicFcn::isa(s));
    EXPECT_EQ(s->type(), t.fcnType({t.doubleType()}, {t.doubleType()}));
    EXPECT_EQ(s->scope(), ctx->ctxScope());

    IntrinsicFcn* m = IntrinsicFcn::lookup(ctx, Intrinsic::Max, t.sint32T());
    EXPECT_EQ(m->numInputs(), 2);
    EXPECT_TRUE(m->isaCoreReplacementFcn());
    EXPECT_FALSE(s->isaCoreReplacementFcn());
    EXPECT_EQ(IntrinsicFcn::lookup(ctx, Intrinsic::Saturate, t.singleType())->numInputs(), 3);
    EXPECT_EQ(IntrinsicFcn::lookup(ctx, Intrinsic::GetNaN, t.doubleType())->numInputs(), 0);
    EXPECT_EQ(IntrinsicFcn::lookup(ctx, Intrinsic::IsNaN, t.doubleType())->type()->outputType(0),
              t.boolType());
    EXPECT_EQ(IntrinsicFcn::lookup(ctx, Intrinsic::Ldexp, t.doubleType())->inputType(1), t.sint32T());

    // A destroyed one is made anew on the next request.
    cg_fcn_destroy(s);
    IntrinsicFcn* again = IntrinsicFcn::lookup(ctx, Intrinsic::Sqrt, t.doubleType());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->intrinsic(), Intrinsic::Sqrt);

    AssertionRecorder rec;
    EXPECT_EQ(IntrinsicFcn::lookup(ctx, Intrinsic(), t.doubleType()), nullptr);
    EXPECT_EQ(rec.size(), 1u);
}

TEST_F(FcnTest, TheFunctionOwnsItsGraph) {
    FcnBuilder b(ctx->rootScope(), "withBody");
    Fcn* f = b.create();
    const int pools = cg_ctx_num_pools(ctx);
    f->setCfg(Cfg::create(ctx));
    ASSERT_NE(f->cfg(), nullptr);
    EXPECT_EQ(f->cfg()->fcn(), f);
    EXPECT_EQ(cg_fcn_cfg(f), f->cfg());
    f->setCfg(Cfg::create(ctx)); // the first graph goes
    Cfg* kept = f->releaseCfg();
    EXPECT_EQ(f->cfg(), nullptr);
    EXPECT_EQ(kept->fcn(), nullptr);
    f->setCfg(kept);
    cg_fcn_destroy(f);
    EXPECT_EQ(cg_ctx_num_pools(ctx), pools);
}

} // namespace

namespace {

TEST_F(FcnTest, EffectsOfAFunction) {
    Fcn* f = FcnBuilder(ctx->rootScope(), "e").create();
    // Unknown until someone says otherwise.
    EXPECT_TRUE(EffectTools::hasAnyEffects(f));
    EXPECT_FALSE(EffectTools::isPure(f));
    EXPECT_EQ(EffectTools::generateMemento(Effect::kAllEffects, Effect::NEVER), 0111111111u);
    EffectTools::clearAllEffects(f);
    EXPECT_TRUE(EffectTools::hasNoEffects(f));
    EXPECT_TRUE(EffectTools::isSafeToHoistFromControlFlow(f));
    EffectTools::setDivideByZero(f);
    EXPECT_TRUE(EffectTools::isPure(f));
    EXPECT_FALSE(EffectTools::isSafeToHoistFromControlFlow(f));
    EXPECT_FALSE(EffectTools::hasUserVisibleEffect(f));
    EffectTools::setReadsGlobalData(f, Effect::ALWAYS);
    EXPECT_FALSE(EffectTools::isPure(f));
    EXPECT_TRUE(EffectTools::isStateful(f));
    EXPECT_FALSE(EffectTools::hasUserVisibleEffect(f));
    EffectTools::setWritesThroughParam(f);
    EXPECT_EQ(EffectTools::status(f, Effect::WritesThroughParam), 4u);
    EXPECT_TRUE(EffectTools::hasUserVisibleEffect(f));
    EXPECT_FALSE(EffectTools::causesStateChange(f));
    EffectTools::markAllEffects(f, Effect::CONSERVATIVE);
    EXPECT_TRUE(EffectTools::causesStateChange(f));
    EffectTools::raiseClassicFcnLevel(f, 2);
    EffectTools::raiseClassicFcnLevel(f, 1);
    EXPECT_EQ(f->classicFcnLevel(), 2);
    EffectTools::lowerClassicFcnLevel(f, 1);
    EXPECT_EQ(f->classicFcnLevel(), 1);
}

} // namespace

namespace {

TEST_F(FcnTest, AVariableMovedOutOfTheIoScopeIsNoLongerIo) {
    TypeFactory t(ctx);
    FcnBuilder b(ctx->rootScope(), "m");
    Var* x = b.createInput(t.doubleType(), "x");
    Var* y = b.createOutput(t.doubleType(), "y");
    Fcn* f = b.create();
    ASSERT_TRUE(f->isInputVar(x));
    x->move(f->localScope());
    EXPECT_FALSE(f->isInputVar(x));
    EXPECT_TRUE(f->isLocalVar(x));
    EXPECT_EQ(f->numInputs(), 0);
    EXPECT_TRUE(f->isOutputVar(y));
    EXPECT_EQ(f->type(), t.fcnType({}, {t.doubleType()}));
    // A later input shifts the outputs; their positions follow.
    Var* z = f->addInput(t.singleType(), "z");
    EXPECT_EQ(f->inputVarIndex(z), 0);
    EXPECT_EQ(f->outputVarIndex(y), 0);
    EXPECT_EQ(f->ioScope()->get(1), y);
}

} // namespace

namespace {

TEST_F(FcnTest, LibraryFunctionsAreOnePerCodeAndType) {
    TypeFactory t(ctx);
    Type* in[2] = {t.doubleType(), t.sint32T()};
    LibraryFcn* a = LibraryFcn::lookup(ctx, AlgorithmIntrinsic(4), "checkDims", in, 2, t.boolType());
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(LibraryFcn::isa(a));
    EXPECT_TRUE(IntrinsicOrLibraryFcn::isa(a));
    EXPECT_FALSE(IntrinsicFcn::isa(a));
    EXPECT_EQ(a->intrinsic(), AlgorithmIntrinsic(4));
    EXPECT_EQ(LibraryFcn::lookup(ctx, AlgorithmIntrinsic(4), "other", in, 2, t.boolType()), a);
    EXPECT_NE(LibraryFcn::lookup(ctx, AlgorithmIntrinsic(5), "checkDims", in, 2, t.boolType()), a);
    // Code 4 of the library is not intrinsic 4 (atan).
    Type* d[1] = {t.doubleType()};
    EXPECT_NE(static_cast<Fcn*>(LibraryFcn::lookup(ctx, AlgorithmIntrinsic(4), "l4", d, 1, t.doubleType())),
              static_cast<Fcn*>(IntrinsicFcn::lookup(ctx, Intrinsic::Atan, t.doubleType())));
}

} // namespace

namespace {

// Counts the objects the factories announce, by object kind.
struct CreationCounter : TagHandler {
    int kind() const override { return 30; }
    void created(CG_Obj* aObj) override { ++counts[aObj->id()]; }
    int counts[16] = {};
};

TEST_F(FcnTest, FactoriesAnnounceWhatTheyMakeOnce) {
    CreationCounter counter;
    ASSERT_TRUE(cg_ctx_register_handler(ctx, &counter));
    TypeFactory t(ctx);
    ConstFactory c(ctx);
    t.doubleType();
    t.doubleType(); // already made: not announced again
    t.sint32T();
    c.doubleConst(1);
    c.doubleConst(1);
    FcnBuilder b(ctx->rootScope(), "k");
    b.createInput(t.doubleType(), "x");
    Fcn* f = b.create();
    f->createTempVar(t.doubleType());
    VarFactory(ctx, ctx->rootScope()).createVar(t.doubleType(), "g");
    EXPECT_EQ(counter.counts[CG_CONST], 2); // the constant and the function
    EXPECT_EQ(counter.counts[CG_VAR], 3);
    // double, int32, and the function types () -> () and (double) -> () the builder went through.
    EXPECT_EQ(counter.counts[CG_TYPE], 4);
    cg_ctx_unregister_handler(ctx, &counter);
}

} // namespace

namespace {

TEST_F(FcnTest, ADestroyedIoVariableLeavesTheFunction) {
    TypeFactory t(ctx);
    FcnBuilder b(ctx->rootScope(), "d");
    Var* x = b.createInput(t.doubleType(), "x");
    Var* w = b.createInput(t.singleType(), "w");
    Var* y = b.createOutput(t.sint8T(), "y");
    Fcn* f = b.create();
    cg_var_destroy(x);
    EXPECT_EQ(f->numInputs(), 1);
    EXPECT_EQ(f->inputVar(0), w);
    EXPECT_EQ(f->inputVarIndex(w), 0);
    EXPECT_EQ(f->outputVar(0), y);
    EXPECT_EQ(f->type(), t.fcnType({t.singleType()}, {t.sint8T()}));
    cg_var_destroy(y);
    EXPECT_EQ(f->numOutputs(), 0);
    cg_fcn_destroy(f);
}

} // namespace

namespace {

// However a function goes, its scopes and graph go with it and nothing points at it afterwards.
TEST_F(FcnTest, EveryWayOfDestroyingAFunctionIsClean) {
    TypeFactory t(ctx);
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        Scope* s = ctx->rootScope()->createChild("holder");
        FcnBuilder b(s, "f");
        b.createInput(t.doubleType(), "x");
        b.createOutput(t.doubleType(), "y");
        Fcn* f = b.create();
        VarFactory(ctx, f->localScope()).createVar(t.doubleType(), "l");
        f->setCfg(Cfg::create(ctx));
        const int pools = cg_ctx_num_pools(ctx);
        if (way == 0)
            cg_fcn_destroy(f);
        else if (way == 1)
            s->destroySymbol(f);
        else
            cg_scope_destroy(s);
        EXPECT_EQ(cg_ctx_num_pools(ctx), pools - 1); // the graph's pool
        if (way < 2) {
            EXPECT_EQ(s->size(), 0);
            EXPECT_EQ(s->firstChild(), nullptr);
            cg_scope_destroy(s);
        }
    }
}

// Variables, scopes and functions with a body are made with their pool's word before them instead of a
// block header: through a pointer of any of their classes, in or out of a scope, each goes back to its
// pool whole (a function with its two scopes), without a report, and its room serves the next one.
// In a pool of their own, variables, scopes and functions carry their pool's word; in the context's own
// pool they are bare and find it through their context, a variable out of every scope too.
TEST_F(FcnTest, VariablesScopesAndFunctionsGoBackThroughAPointerOfAnyOfTheirClasses) {
    TypeFactory t(ctx);
    enum Made { kVariable, kScope, kFunction };
    struct Way {
        const char* name;
        Made made;
        void (*destroy)(CG_Obj*);
    };
    const Way ways[] = {
        {"variable as an object", kVariable, [](CG_Obj* o) { CG::poolDelete(o); }},
        {"variable as a symbol", kVariable, [](CG_Obj* o) { CG::poolDelete(static_cast<Symbol*>(o)); }},
        {"variable as itself", kVariable, [](CG_Obj* o) { CG::poolDelete(Var::cast(o)); }},
        {"variable by its scope", kVariable, [](CG_Obj* o) { Var::cast(o)->scope()->destroySymbol(Var::cast(o)); }},
        {"variable out of its scope", kVariable,
         [](CG_Obj* o) {
             Var* v = Var::cast(o);
             v->scope()->remove(v);
             v->destroy();
         }},
        {"variable out of its scope, then in another", kVariable,
         [](CG_Obj* o) {
             Var* v = Var::cast(o);
             MemPool* pool = v->pool();
             Scope* other = v->scope()->createChild("other");
             v->scope()->remove(v);
             EXPECT_EQ(v->pool(), pool);
             v->setAlignment(8); // an edit of a free variable counts in its context
             other->append(v);
             EXPECT_EQ(v->pool(), pool);
             cg_scope_destroy(other);
         }},
        {"scope as an object", kScope, [](CG_Obj* o) { CG::poolDelete(o); }},
        {"scope as itself", kScope, [](CG_Obj* o) { CG::poolDelete(Scope::cast(o)); }},
        {"scope with its own", kScope,
         [](CG_Obj* o) {
             Scope* s = Scope::cast(o);
             cg_var_create(s->createChild("inner"), nullptr, "w");
             cg_var_create(s, nullptr, "v");
             cg_scope_destroy(s);
         }},
        {"function as an object", kFunction, [](CG_Obj* o) { CG::poolDelete(o); }},
        {"function as a symbol", kFunction, [](CG_Obj* o) { CG::poolDelete(static_cast<Symbol*>(o)); }},
        {"function as a constant", kFunction, [](CG_Obj* o) { CG::poolDelete(static_cast<CG::Const*>(o)); }},
        {"function as itself", kFunction, [](CG_Obj* o) { CG::poolDelete(Fcn::cast(o)); }},
        {"function by cg_fcn_destroy", kFunction, [](CG_Obj* o) { cg_fcn_destroy(Fcn::cast(o)); }},
        {"function out of its scope", kFunction,
         [](CG_Obj* o) {
             Fcn* f = Fcn::cast(o);
             f->scope()->remove(f);
             f->destroy();
         }},
        {"function with io variables and a local", kFunction,
         [](CG_Obj* o) {
             Fcn* f = Fcn::cast(o);
             f->addInput(nullptr, "i");
             f->addOutput(nullptr, "o");
             Var* l = f->createLocalVar(nullptr, "l");
             EXPECT_EQ(l->pool(), f->pool());
             EXPECT_EQ(f->inputVar(0)->pool(), f->pool());
             cg_fcn_destroy(f);
         }},
    };
    MemPool* own = cg_pool_create(ctx);
    for (MemPool* pool : {own, ctx->pool0()}) {
        const bool bare = pool == ctx->pool0();
        SCOPED_TRACE(bare ? "the context's pool" : "a pool of its own");
        Scope* holder = cg_scope_create_in_ctx(ctx, nullptr, "holder", pool);
        for (const Way& w : ways) {
            SCOPED_TRACE(w.name);
            AssertionRecorder rec;
            const unsigned long long bytes = mempool_used_bytes(pool), blocks = mempool_live_blocks(pool);
            for (int round = 0; round < 2; ++round) {
                CG_Obj* made = nullptr;
                switch (w.made) {
                case kVariable:
                    made = cg_var_create(holder, t.sint32T(), "v");
                    EXPECT_EQ(Var::cast(made)->pool(), pool);
                    break;
                case kScope:
                    made = holder->createChild("child");
                    EXPECT_EQ(Scope::cast(made)->pool(), pool);
                    break;
                case kFunction:
                    made = FcnBuilder(holder, "f").create();
                    EXPECT_EQ(Fcn::cast(made)->pool(), pool);
                    EXPECT_EQ(Fcn::cast(made)->ioScope()->pool(), pool);
                    break;
                }
                // A variable and a scope with their words or bare; a function and its two scopes too.
                const unsigned long long word = bare ? 0 : 8;
                EXPECT_EQ(mempool_used_bytes(pool) - bytes,
                          w.made == kVariable ? 40 + word : w.made == kScope ? 56 + word : 112 + 2 * 56 + 3 * word);
                w.destroy(made);
                EXPECT_EQ(mempool_used_bytes(pool), bytes);
                EXPECT_EQ(mempool_live_blocks(pool), blocks);
            }
            EXPECT_EQ(holder->size(), 0);
            EXPECT_EQ(holder->firstChild(), nullptr);
            EXPECT_EQ(rec.size(), 0u);
        }
        cg_scope_destroy(holder);
    }
    EXPECT_EQ(mempool_live_blocks(own), 0u);
    cg_pool_destroy(ctx, own);
}

// A variable bare in one context's pool finds it through its scope's context: a scope of another context
// refuses it, and it stays free and whole.
TEST_F(FcnTest, ABareVariableStaysInScopesOfItsContext) {
    CG_Ctx* other = cg_ctx_create();
    Scope* here = ctx->rootScope()->createChild("here");
    Var* v = cg_var_create(here, TypeFactory(ctx).sint32T(), "v");
    here->remove(v);
    {
        AssertionRecorder rec;
        other->rootScope()->append(v);
        EXPECT_EQ(rec.size(), 1u);
    }
    EXPECT_EQ(v->scope(), nullptr);
    EXPECT_EQ(other->rootScope()->findByName("v"), nullptr);
    EXPECT_EQ(v->pool(), ctx->pool0());
    here->append(v);
    EXPECT_EQ(here->findByName("v"), v);
    cg_ctx_destroy(other);
}

// A function out of every scope still takes its io scope (a child of the scope it was built in) with it;
// and where that scope goes first, taking the io scope, the function is told and goes alone after it.
TEST_F(FcnTest, AFunctionOutOfItsScopeAndItsIoScopeGoInEitherOrder) {
    TypeFactory t(ctx);
    for (bool scopeFirst : {false, true}) {
        SCOPED_TRACE(scopeFirst);
        AssertionRecorder rec;
        MemPool* pool = cg_pool_create(ctx);
        Scope* holder = cg_scope_create_in_ctx(ctx, nullptr, "holder", pool);
        FcnBuilder b(holder, "f", pool);
        b.createInput(t.sint32T(), "x");
        b.createOutput(t.sint32T(), "y");
        Fcn* f = b.create();
        f->createLocalVar(t.sint32T(), "z");
        holder->remove(f);
        if (scopeFirst) {
            cg_scope_destroy(holder);
            EXPECT_EQ(f->ioScope(), nullptr);
            EXPECT_EQ(f->localScope(), nullptr);
            EXPECT_EQ(f->numIoVars(), 0);
            f->destroy();
        } else {
            f->destroy();
            EXPECT_EQ(holder->firstChild(), nullptr); // no scope of a gone function is left behind
            cg_scope_destroy(holder);
        }
        EXPECT_EQ(mempool_live_blocks(pool), 0u);
        EXPECT_EQ(rec.size(), 0u);
        cg_pool_destroy(ctx, pool);
    }
}

// The io list through growth, insertion at the front, replacement and destruction, at sizes about the
// first array's and past the smallest blocks': the variables stay in order, and the function's pool is
// back to its scope's bytes once the function goes.
TEST_F(FcnTest, IoListsOfEverySizeKeepTheirOrderAndGiveTheirArraysBack) {
    TypeFactory t(ctx);
    for (int n : {0, 1, 2, 3, 4, 5, 8, 31, 32, 33, 70}) {
        SCOPED_TRACE(n);
        MemPool* pool = cg_pool_create(ctx);
        Scope* s = cg_scope_create_in_ctx(ctx, ctx->rootScope(), "holder", pool);
        const auto total = mempool_total(pool);
        const auto blocks = mempool_live_blocks(pool);
        FcnBuilder b(s, "f", pool);
        std::vector<Var*> ins, outs;
        for (int i = 0; i < n; ++i)
            outs.push_back(b.createOutput(t.doubleType(), ("y" + std::to_string(i)).c_str()));
        for (int i = 0; i < n; ++i)
            ins.push_back(b.createInput(t.sint32T(), ("x" + std::to_string(i)).c_str()));
        Fcn* f = b.create();
        Var* front = f->insertInput(0, t.sint8T(), "first");
        ins.insert(ins.begin(), front);
        ASSERT_EQ(f->numInputs(), n + 1);
        ASSERT_EQ(f->numOutputs(), n);
        for (int i = 0; i <= n; ++i)
            ASSERT_EQ(f->inputVar(i), ins[i]);
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(f->outputVar(i), outs[i]);
            ASSERT_EQ(f->outputVarIndex(outs[i]), i);
        }
        // Reversed, and with every variable of the io scope once more than before.
        std::vector<Var*> all(outs.rbegin(), outs.rend());
        all.insert(all.end(), ins.rbegin(), ins.rend());
        Var* extra = VarFactory(ctx, f->ioScope()).createVar(t.doubleType(), "extra");
        all.push_back(extra);
        f->replaceIoVars(all.data(), n, n + 2);
        ASSERT_EQ(f->numIoVars(), 2 * n + 2);
        for (int i = 0; i < f->numIoVars(); ++i)
            ASSERT_EQ(f->ioVar(i), all[i]);
        EXPECT_EQ(f->outputVarIndex(extra), n + 1);
        f->adjustIo(0);
        EXPECT_EQ(f->outputVarIndex(extra), 2 * n + 1);
        cg_fcn_destroy(f);
        EXPECT_EQ(mempool_live_blocks(pool), blocks);
        EXPECT_EQ(mempool_total(pool), total);
        cg_scope_destroy(s);
        EXPECT_EQ(mempool_live_blocks(pool), 0u);
        cg_pool_destroy(ctx, pool);
    }
}

// Banners and method types, which few functions have, stay each function's own while others set and
// clear theirs, follow retyping, and go with their function: functions made later (at freed addresses,
// too) start without them, and the pool holds nothing once all are gone.
// A signature of the most io variables a function lists holds them all in order; one more, by any way of
// adding it, is refused and leaves the function as it was.
TEST_F(FcnTest, IoListsAtTheirBoundKeepEveryVariableAndRefuseOneMore) {
    TypeFactory t(ctx);
    Fcn* f = FcnBuilder(ctx->rootScope(), "wide").create();
    std::vector<Var*> all;
    for (int i = 0; i <= Fcn::kMaxIoVars; ++i)
        all.push_back(VarFactory(ctx, f->ioScope()).createVar(t.sint32T(), nullptr));
    EXPECT_THROW(f->replaceIoVars(all.data(), Fcn::kMaxIoVars, 1), KRAV_Exception);
    EXPECT_EQ(f->numIoVars(), 0);
    f->replaceIoVars(all.data(), Fcn::kMaxIoVars - 1, 1);
    ASSERT_EQ(f->numInputs(), Fcn::kMaxIoVars - 1);
    ASSERT_EQ(f->numOutputs(), 1);
    EXPECT_EQ(f->outputVar(0), all[Fcn::kMaxIoVars - 1]);
    EXPECT_EQ(f->inputVarIndex(all[Fcn::kMaxIoVars - 2]), Fcn::kMaxIoVars - 2);
    const struct {
        const char* name;
        void (*add)(Fcn*);
    } ways[] = {
        {"input", [](Fcn* g) { g->addInput(nullptr, "more"); }},
        {"output", [](Fcn* g) { g->addOutput(nullptr, "more"); }},
        {"input in front", [](Fcn* g) { g->insertInput(0, nullptr, "more"); }},
    };
    for (const auto& w : ways) {
        SCOPED_TRACE(w.name);
        const int symbols = f->ioScope()->size();
        EXPECT_THROW(w.add(f), KRAV_Exception);
        EXPECT_EQ(f->numInputs(), Fcn::kMaxIoVars - 1);
        EXPECT_EQ(f->numOutputs(), 1);
        EXPECT_EQ(f->ioScope()->size(), symbols);
        EXPECT_EQ(f->inputVar(0), all[0]);
    }
    f->adjustIo(Fcn::kMaxIoVars);
    EXPECT_EQ(f->numInputs(), Fcn::kMaxIoVars);
    EXPECT_EQ(f->numOutputs(), 0);
    all[5]->destroy(); // a place comes free
    EXPECT_EQ(f->numInputs(), Fcn::kMaxIoVars - 1);
    Var* last = f->addOutput(t.doubleType(), "last");
    EXPECT_EQ(f->outputVar(0), last);
    EXPECT_EQ(f->inputVar(5), all[6]);
    cg_fcn_destroy(f);
}

TEST_F(FcnTest, BannersAndMethodTypesStayEachFunctionsOwn) {
    TypeFactory t(ctx);
    ClassType* cls = t.classType("C", nullptr, 0);
    MemPool* pool = cg_pool_create(ctx);
    Scope* s = cg_scope_create_in_ctx(ctx, ctx->rootScope(), "holder", pool);
    struct Made {
        Fcn* f;
        const char* banner;
        MethodType* method;
    };
    std::vector<Made> made;
    auto build = [&](int i) {
        FcnBuilder b(s, ("f" + std::to_string(i)).c_str(), pool);
        for (int k = 0; k < i % 3; ++k)
            b.createInput(t.doubleType());
        b.createOutput(t.sint32T());
        Made m{b.create(), nullptr, nullptr};
        EXPECT_EQ(m.f->banner(), nullptr);
        EXPECT_EQ(m.f->methodType(), nullptr);
        if (i % 4 == 0 || i % 4 == 2)
            m.f->setBanner(m.banner = cg_string_create(ctx, ("banner " + std::to_string(i)).c_str()));
        if (i % 4 == 1 || i % 4 == 2) {
            m.f->setMethodType(m.method = t.methodType(cls, m.f->type()));
            EXPECT_EQ(m.f->type(), m.method->signature());
        }
        return m;
    };
    auto check = [&]() {
        for (const Made& m : made) {
            ASSERT_EQ(m.f->banner(), m.banner);
            ASSERT_EQ(m.f->methodType(), m.method);
        }
    };
    for (int i = 0; i < 80; ++i)
        made.push_back(build(i));
    check();
    // Cleared one way or the other, and a method type that follows a new input.
    for (int i = 0; i < 80; i += 8) {
        made[i].f->setBanner(made[i].banner = nullptr);
        made[i + 2].f->setMethodType(made[i + 2].method = nullptr);
        Fcn* f = made[i + 1].f;
        f->addInput(t.sint8T(), "extra");
        ASSERT_NE(f->methodType(), made[i + 1].method);
        made[i + 1].method = f->methodType();
        ASSERT_EQ(made[i + 1].method->signature(), f->type());
        ASSERT_EQ(made[i + 1].method->owningClass(), cls);
    }
    check();
    std::vector<Made> kept;
    for (std::size_t i = 0; i < made.size(); ++i)
        if (i % 2)
            kept.push_back(made[i]);
        else
            cg_fcn_destroy(made[i].f);
    made = kept;
    check();
    for (int i = 80; i < 120; ++i) {
        FcnBuilder b(s, ("g" + std::to_string(i)).c_str(), pool);
        Fcn* f = b.create();
        EXPECT_EQ(f->banner(), nullptr);
        EXPECT_EQ(f->methodType(), nullptr);
    }
    check();
    cg_scope_destroy(s);
    EXPECT_EQ(mempool_live_blocks(pool), 0u);
    cg_pool_destroy(ctx, pool);
}

// A function's classic level and the numbers of its temporaries come back as they were set or counted,
// small or past what the function's own bits hold, each function's its own, and beside a banner and a
// method type; destroyed, the functions leave nothing in their pool.
TEST_F(FcnTest, ClassicLevelsAndTemporaryNumbersOfEveryMagnitudeStayEachFunctionsOwn) {
    TypeFactory t(ctx);
    ClassType* cls = t.classType("C", nullptr, 0);
    MemPool* pool = cg_pool_create(ctx);
    Scope* s = cg_scope_create_in_ctx(ctx, ctx->rootScope(), "holder", pool);
    auto make = [&](const char* aName) {
        FcnBuilder b(s, aName, pool);
        b.createInput(t.sint32T(), "x");
        return b.create();
    };
    Fcn* other = make("other");
    other->setClassicFcnLevel(3);
    const struct {
        const char* name;
        std::vector<int> levels; // set one after the other
        bool banner, method;
    } cases[] = {
        {"small", {0, 1, 2, 30}, false, false},
        {"past the bits", {31, 32, 1000, -1}, false, false},
        {"past the bits, then small", {40, 2, 0}, true, false},
        {"small, past, small", {5, -7, 6}, false, true},
        {"after a banner and a method type", {30, 31, 1}, true, true},
    };
    std::vector<Fcn*> made;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fcn* f = make(c.name);
        made.push_back(f);
        EXPECT_EQ(f->classicFcnLevel(), 0);
        if (c.banner)
            f->setBanner("banner");
        for (int level : c.levels) {
            f->setClassicFcnLevel(level);
            EXPECT_EQ(f->classicFcnLevel(), level);
        }
        MethodType* m = c.method ? t.methodType(cls, f->type()) : nullptr;
        f->setMethodType(m);
        EXPECT_EQ(f->classicFcnLevel(), c.levels.back());
        EXPECT_STREQ(f->banner(), c.banner ? "banner" : nullptr);
        EXPECT_EQ(f->methodType(), m);
        EXPECT_EQ(other->classicFcnLevel(), 3);
    }

    // Temporaries of two functions made in turns, unnamed and named after a taken name: each function
    // counts its own from 0, past what its bits hold, and skips the names its scope has.
    Fcn* g = make("g");
    Fcn* h = make("h");
    g->createLocalVar(t.sint32T(), "tmp260");
    g->createLocalVar(t.sint32T(), "y");
    h->createLocalVar(t.sint32T(), "w");
    for (int i = 0; i < 600; ++i) {
        Var* a = g->createTempVar(t.sint32T());
        Var* b = h->createTempVar(t.sint32T(), i % 7 ? nullptr : "w");
        const int gNumber = i < 260 ? i : i + 1;
        ASSERT_STREQ(a->name(), ("tmp" + std::to_string(gNumber)).c_str()) << i;
        ASSERT_STREQ(b->name(), ((i % 7 ? "tmp" : "w_") + std::to_string(i)).c_str()) << i;
        ASSERT_TRUE(a->isTemp());
    }
    EXPECT_STREQ(g->createTempVar(t.sint32T(), "y")->name(), "y_601");
    EXPECT_STREQ(g->createLocalVar(t.sint32T(), nullptr)->name(), "tmp602");
    EXPECT_EQ(other->classicFcnLevel(), 3);
    for (std::size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(made[i]->classicFcnLevel(), cases[i].levels.back()) << cases[i].name;

    cg_scope_destroy(s);
    EXPECT_EQ(mempool_live_blocks(pool), 0u);
    cg_pool_destroy(ctx, pool);
}

// Every way of making a variable leaves it named by the context's string, found by name in its scope,
// even when the caller's text lives in a buffer of its own.
TEST_F(FcnTest, MadeVariablesAreNamedByTheContextsString) {
    TypeFactory t(ctx);
    FcnBuilder b(ctx->rootScope(), "f");
    Fcn* f = b.create();
    using Make = Var* (*)(CG_Ctx*, Fcn*, Type*, const char*);
    const struct {
        const char* what;
        Make make;
    } cases[] = {
        {"factory", [](CG_Ctx* c, Fcn* g, Type* ty, const char* n) { return VarFactory(c, g->localScope()).createVar(ty, n); }},
        {"local", [](CG_Ctx*, Fcn* g, Type* ty, const char* n) { return g->createLocalVar(ty, n); }},
        {"temp", [](CG_Ctx*, Fcn* g, Type* ty, const char* n) { return g->createTempVar(ty, n); }},
        {"C-style", [](CG_Ctx*, Fcn* g, Type* ty, const char* n) { return cg_var_create(g->localScope(), ty, n); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = std::string("v_") + c.what;
        Var* v = c.make(ctx, f, t.doubleType(), text.c_str());
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->name(), ctx->findString(text.c_str()));
        EXPECT_NE(v->name(), text.c_str());
        text.assign(text.size(), '#'); // the caller's buffer changes; the name does not
        EXPECT_EQ(f->localScope()->findByName((std::string("v_") + c.what).c_str(), CG_VAR), v);
    }
}

} // namespace
