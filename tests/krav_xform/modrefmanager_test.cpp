// The mod-ref manager: one per context, answering from its cache until a body changes, then
// recomputing into the same object; the freeze; prototypes kept in step with their functions; the
// conservative lookup of unknown functions and its log line; the analyses that take their records from
// it; and prototype information's weak reference.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "krav_xform/analysis/availableexpressions.hpp"
#include "krav_xform/analysis/liveness.hpp"
#include "krav_xform/analysis/modref.hpp"
#include "krav_xform/dom_core/analysis/analyzablevarsindex.hpp"
#include "krav_xform/dom_core/analysis/modref/modrefmanager.hpp"
#include "krav_xform/dom_core/service/transformlogservice.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/pst.hpp"
#include "voxr/fcn/effects.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;

// setG writes g and readH reads h, while both names neither global and reaches them through its
// two calls. ext is declared without a body, so it has no record until a test attaches a cfg to
// it.
constexpr const char* kProgram = R"(scope s {
  global g: int32;
  global h: int32;
  fcn setG(in a: int32) {
    g = a;
  }
  fcn readH(out y: int32) {
    y = h;
  }
  fcn both(in a: int32, out y: int32) {
    setG(a);
    y = readH();
  }
  fcn ext(in a: int32);
})";

// Each test gets its own context, pool and parsed program but no manager. A test that wants one
// calls createModRefManager itself; until then getModRefInfo computes afresh for each request.
struct ModRefManagerTest : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    MemPool* pool = mempool_create("modref-manager");
    Scope* scope = nullptr;
    // Collects failed assertions, so a test can break a precondition on purpose, carry on and then
    // look for the text of the condition. It is built before the constructor body parses the
    // program, so an assertion raised there would also show up in the asserts.empty() checks.
    AssertionRecorder asserts;
    ModRefManagerTest() { scope = tyxoTest::TextScope::parse(ctx, kProgram).scope(); }
    // The manager is found through ctx, so it goes first and ctx goes last. Tests without a
    // manager come through here too, so destroyModRefManager has to accept a context that has
    // none. References held by a test body are released before this destructor runs.
    ~ModRefManagerTest() override {
        destroyModRefManager(ctx);
        mempool_destroy(pool);
        cg_ctx_destroy(ctx);
    }
    Fcn* fcn(const char* aName) const { return tyxoTest::IrScope(scope).findFcn(aName); }
    // The cast is unchecked: aName has to be the name of a variable, since a function's name would
    // give a pointer of the wrong type.
    Var* global(const char* aName) const { return static_cast<Var*>(scope->findByName(aName)); }
};

TEST_F(ModRefManagerTest, AnswersFromTheCacheUntilABodyChanges) {
    ModRefManager* m = createModRefManager(ctx);
    EXPECT_EQ(ctx->getModRefManager(), m);
    // Creating the manager already computes once, so the counts below start from 1 and the first
    // request adds nothing.
    EXPECT_EQ(m->numComputations(), 1);
    Ref<ModRefInfo> first = getModRefInfo(scope, pool);
    Ref<FunctionModRefInfo> readH = first->lookup(fcn("readH"));
    // The walk count is taken as a baseline after the first request, because the test is about the
    // increase from here on and not about what set-up cost.
    const int walks = m->numValidityWalks();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(getModRefInfo(scope, pool).get(), first.get());
    EXPECT_EQ(m->numComputations(), 1);
    // Nothing in the context changed: not even the walk over the modification counts runs again.
    EXPECT_EQ(m->numValidityWalks(), walks);
    // Validity is remembered per scope: the first question about the global scope costs one walk
    // over the counts, but the records from creation still serve, so nothing is computed.
    getModRefInfo(ctx->globalScope(), pool); // another scope is walked once
    EXPECT_EQ(m->numValidityWalks(), walks + 1);
    EXPECT_EQ(m->numComputations(), 1);
    EXPECT_TRUE(first->isModRefValidForScope(scope));
    EXPECT_EQ(first->lookup(fcn("readH")).get(), readH.get());
    EXPECT_TRUE(first->lookup(fcn("both"))->getGlobals()->containsVarInCategory(global("g"), Write));

    // touch() moves the modification count without altering a statement. That is enough to make
    // the records stale, because validity is judged by counts and not by comparing bodies.
    fcn("setG")->cfg()->touch();
    EXPECT_FALSE(first->isModRefValidForScope(scope));
    // Refilling in place means that whoever holds the ModRefInfo sees the new records without
    // asking again. Whoever holds a single FunctionModRefInfo, like readH here, keeps the outdated
    // one and has to look it up anew.
    Ref<ModRefInfo> again = getModRefInfo(scope, pool);
    EXPECT_EQ(again.get(), first.get()); // refilled in place
    EXPECT_EQ(m->numComputations(), 2);
    EXPECT_TRUE(first->isModRefValidForScope(scope));
    EXPECT_NE(first->lookup(fcn("readH")).get(), readH.get()); // every record with a body is new
    EXPECT_EQ(getModRefInfo(scope, pool).get(), first.get());
    EXPECT_EQ(m->numComputations(), 2);
    // A body attached to a function counts as a change: the new body gets a record.
    Fcn* ext = fcn("ext");
    // No existing body is touched here, so a check of the recorded bodies alone would miss this
    // change; the third computation shows that a function gaining a cfg is noticed as well.
    ext->setCfg(Cfg::create(ctx, ext));
    getModRefInfo(scope, pool);
    EXPECT_EQ(m->numComputations(), 3);
    EXPECT_TRUE(first->hasRecord(ext));
    EXPECT_TRUE(asserts.empty());

    // A second creation reports the assertion but still hands back the existing manager, so the
    // context never ends up with two.
    EXPECT_EQ(createModRefManager(ctx), m);
    EXPECT_TRUE(asserts.contains("aCtx->getModRefManager() == nullptr"));
    // A null scope is reported too, and the caller still gets the cached object, not null.
    EXPECT_EQ(m->getModRefInfo(nullptr).get(), first.get());
    EXPECT_TRUE(asserts.contains("aScope != 0"));
}

TEST_F(ModRefManagerTest, StaysPutWhileFrozen) {
    ModRefManager* m = createModRefManager(ctx);
    // While locked, the manager goes on answering with the same object even after bodies change,
    // so a caller may keep using the records but must expect them to be out of date.
    m->lockModRefInfo(scope);
    fcn("setG")->cfg()->touch();
    EXPECT_EQ(m->getModRefInfo(scope).get(), getModRefInfo(scope, pool).get());
    EXPECT_EQ(m->numComputations(), 1);
    // The freeze does not hide the staleness: the validity check still says that setG has changed
    // since the records were made.
    EXPECT_FALSE(m->getModRefInfo(scope)->isModRefValidForScope(scope));
    // Locks do not nest. The second call is reported, and the single unlock below is enough to
    // release the manager, as the recomputation on the next request shows.
    m->lockModRefInfo(scope);
    EXPECT_TRUE(asserts.contains("fLock == false"));
    m->unLockModRefInfo();
    EXPECT_EQ(m->numComputations(), 1); // unlocking computes nothing
    getModRefInfo(scope, pool);
    EXPECT_EQ(m->numComputations(), 2);
    // Emptied so that the next check can be met only by the unlock without a lock that follows.
    asserts.clear();
    m->unLockModRefInfo();
    EXPECT_TRUE(asserts.contains("fLock == true"));
    // Locking brings the records up to date first.
    fcn("readH")->cfg()->touch();
    // readH has changed since the second computation, so this lock brings the count to 3 before
    // the freeze begins. Without that step the caller would be locked onto stale records.
    m->lockModRefInfo(scope);
    EXPECT_EQ(m->numComputations(), 3);
    EXPECT_TRUE(m->getModRefInfo(scope)->isModRefValidForScope(scope));
    m->unLockModRefInfo();
}

TEST_F(ModRefManagerTest, UnknownFunctionsAreLookedUpConservativelyAndLogged) {
    ModRefManager* m = createModRefManager(ctx);
    Ref<ModRefInfo> info = m->getModRefInfo(scope);
    Fcn* ext = fcn("ext");
    // The shift turns the effect's enumerator into a mask bit. ext is thus said to write global
    // data and to have no other listed effect, which makes it depend on globals and so worth
    // logging.
    ext->setEffectsMemento(EffectTools::generateMemento(1u << Effect::WritesGlobalData, Effect::ALWAYS));
    // The log is reached through static calls and not through ctx, so it outlives a test's
    // context. It is cleared before use and switched off again below.
    TransformLogService::enable(true);
    TransformLogService::clearTable();
    // Both lookups build a record of their own and store neither, which is why the addresses
    // differ and hasRecord stays false. A caller cannot keep notes in such a record and find them
    // at the next lookup.
    Ref<FunctionModRefInfo> one = info->lookup(ext);
    Ref<FunctionModRefInfo> two = info->lookup(ext);
    EXPECT_EQ(one->getType(), FunctionModRefInfo::UNKNOWN_FUNCTION);
    EXPECT_NE(one.get(), two.get());
    EXPECT_FALSE(info->hasRecord(ext));
    const std::string line = "Global Dependent Unknown Function ModRefInfo - ext";
    ASSERT_EQ(TransformLogService::table().count(line), 1u);
    EXPECT_EQ(TransformLogService::table().at(line), 2u); // level 1, once per lookup
    TransformLogService::clearTable();
    // A function marked as independent of globals is looked up without a log line. The table was
    // cleared just before, so an entry could come only from this lookup.
    ext->setGlobalIndependent(true);
    info->lookup(ext);
    EXPECT_TRUE(TransformLogService::table().empty());
    TransformLogService::enable(false);
    // The function depends on globals again, so the one thing left that can keep the table empty
    // is the disabled log.
    ext->setGlobalIndependent(false);
    info->lookup(ext);
    EXPECT_TRUE(TransformLogService::table().empty());
    // A call through a pointer: no function to name, everything may happen.
    Ref<FunctionModRefInfo> none = info->lookup(nullptr);
    EXPECT_TRUE(none->hasProgramEffect());
    EXPECT_TRUE(none->getGlobals()->containsAllInCategory(Write));
    // The conservative answer sets reads, writes, both kinds of access through memory, the address
    // escape and the exposure, but leaves the kill slot blank. A kill promises that the old value
    // is not needed, and nothing is known here that would support that promise.
    EXPECT_EQ(none->getParameterInfo(0)->toString(), "(R)(W)(RM)(WM)(A)(  )( )(U)");
}

TEST_F(ModRefManagerTest, WithoutAManagerEveryRequestComputes) {
    Ref<ModRefInfo> a = getModRefInfo(scope, pool);
    Ref<ModRefInfo> b = getModRefInfo(scope, pool);
    EXPECT_NE(a.get(), b.get());
    EXPECT_TRUE(a->hasRecord(fcn("both")));
    // An info built straight from the context holds no records and prints as nothing. It passes as
    // valid for the context's own scope, but not for one whose functions have bodies it has never
    // recorded.
    ModRefInfo empty(ctx);
    EXPECT_EQ(empty.toString(), "");
    EXPECT_TRUE(empty.isModRefValidForScope(ctx->ctxScope()));
    EXPECT_FALSE(empty.isModRefValidForScope(scope));
}

TEST_F(ModRefManagerTest, PrototypesFollowTheirFunctions) {
    ModRefManager* m = createModRefManager(ctx);
    FcnBuilder builder(scope, "setG_proto", nullptr, HostPrototypeKind);
    builder.createInput(fcn("setG")->inputType(0), "a");
    Fcn* proto = builder.create();
    auto p = std::make_shared<PrototypeInformation>(proto);
    // Registered twice on purpose: the same information is kept once, so the list has one element.
    // A function without prototypes yields a null list and not an empty one, so callers must test
    // the pointer before using it.
    m->definePrototypes(fcn("setG"), p);
    m->definePrototypes(fcn("setG"), p);
    ASSERT_NE(m->getPrototypes(fcn("setG")), nullptr);
    EXPECT_EQ(m->getPrototypes(fcn("setG"))->size(), 1u);
    EXPECT_EQ(m->getPrototypes(fcn("readH")), nullptr);

    updatePrototypes(scope);
    Ref<ModRefInfo> info = m->getModRefInfo(scope);
    ASSERT_TRUE(info->hasRecord(proto));
    Ref<FunctionModRefInfo> protoInfo = info->lookup(proto);
    EXPECT_EQ(protoInfo->getType(), FunctionModRefInfo::PROTOTYPE_WITH_FIDELITY);
    // Cuts the text at its first line break, because the first line carries the function's name
    // and would differ between setG and setG_proto. A text without a line break would make substr
    // throw, since find would return npos.
    auto body = [](const std::string& aText) { return aText.substr(aText.find('\n')); };
    EXPECT_EQ(body(protoInfo->toString()), body(info->lookup(fcn("setG"))->toString()));
    // After a change of the function, the same record is written again.
    fcn("setG")->cfg()->touch();
    // The update also renews the stale records of the real functions, as the validity check below
    // shows. The prototype's record keeps its address, unlike the records of functions with
    // bodies, which are replaced.
    updatePrototypes(scope);
    EXPECT_EQ(info->lookup(proto).get(), protoInfo.get());
    EXPECT_TRUE(info->isModRefValidForScope(scope)); // body-less prototypes do not count
}

TEST_F(ModRefManagerTest, PrototypeInformationHoldsAWeakReference) {
    // Information without a prototype is allowed; the map of replacements works all the same.
    PrototypeInformation none(nullptr);
    EXPECT_EQ(none.getPrototype(), nullptr);
    Var* g = global("g");
    Var* h = global("h");
    none.addVarReplacement(g, h);
    // Mapping g to itself leaves the earlier entry alone, so g still leads to h and the map keeps
    // one element. The map has one direction: asking for h finds nothing.
    none.addVarReplacement(g, g);
    EXPECT_EQ(none.getVarReplacement(g), h);
    EXPECT_EQ(none.getVarReplacement(h), nullptr);
    EXPECT_EQ(none.getVarReplacementMap().size(), 1u);

    Fcn* ext = fcn("ext");
    PrototypeInformation live(ext);
    EXPECT_EQ(live.getPrototype(), ext);
    // Destroying the function clears the reference held by live, so getPrototype returns null and
    // not a dangling pointer. Users have to check the result each time.
    ext->destroy();
    EXPECT_EQ(live.getPrototype(), nullptr);
}

TEST_F(ModRefManagerTest, AnalysesTakeTheManagersRecords) {
    ModRefManager* m = createModRefManager(ctx);
    Ref<ModRefInfo> info = m->getModRefInfo(scope);
    // Comparing addresses and not contents shows that both analyses share the manager's object.
    // The count of 1 after the loop confirms that neither computed records of its own on the way.
    for (const char* name : {"setG", "readH", "both"}) {
        AvailableExpressionsIterator it(fcn(name));
        EXPECT_EQ(it.passModRefInfo().get(), info.get()) << name;
        analysis::AnalyzableVarsIndex index(fcn(name), nullptr, nullptr,
                                            analysis::AnalyzableVarsIndex::ANALYZE_GLOBALS);
        EXPECT_EQ(index.modRefInfo(), info.get()) << name;
    }
    EXPECT_EQ(m->numComputations(), 1);
    EXPECT_TRUE(asserts.empty());
}

TEST_F(ModRefManagerTest, SideEffectsOfAScope) {
    createModRefManager(ctx);
    // Starts from the default effects, so the level checked below comes from the update. readH
    // reads a global and writes none, which gives level 2.
    fcn("readH")->setEffectsMemento(EffectTools::defaultFcnMemento());
    updateSideEffectsForScope(scope);
    EXPECT_EQ(fcn("readH")->classicFcnLevel(), 2);
}

} // namespace

// Records asked to keep the structure trees (and orders) they walked hand each one over once, to a caller with the
// same pool, while the body is unchanged; edits of shared objects (flags, other functions' variables)
// leave a body's tree valid.
TEST_F(ModRefManagerTest, KeptStructureTreesGoOnceToTheSamePoolWhileTheBodyIsUnchanged) {
    // Of these edits, only BodyTouched may cost the caller the kept tree; the two before it change
    // objects that belong to other functions.
    enum Edit { None, SharedFlag, OtherFcnsVar, BodyTouched };
    struct Case {
        const char* name;
        // keep is passed on to getModRefInfo, manager creates a manager before the request, and
        // otherPool makes the first take ask with a pool other than the one the records were
        // computed in.
        bool keep, manager, otherPool;
        Edit edit;
        bool handed;
    };
    const Case cases[] = {
        {"kept, unchanged", true, false, false, None, true},
        {"kept, a function flag written", true, false, false, SharedFlag, true},
        {"kept, a temporary made in another function", true, false, false, OtherFcnsVar, true},
        {"kept, the body edited", true, false, false, BodyTouched, false},
        {"kept, asked from another pool", true, false, true, None, false},
        {"not kept", false, false, false, None, false},
        {"the manager's records", true, true, false, None, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.manager)
            createModRefManager(ctx);
        MemPool* other = mempool_create("modref-other");
        Fcn* f = fcn("both");
        {
            // The inner block releases this reference before the second pool and the manager are
            // destroyed at the end of the round.
            Ref<ModRefInfo> info = getModRefInfo(scope, pool, c.keep);
            // Read after the records are made, because the rounds share one context and earlier
            // edits have already moved the count.
            const std::uint64_t before = f->cfg()->modCount();
            if (c.edit == SharedFlag)
                fcn("setG")->setStoreAddr(!fcn("setG")->hasStoreAddr());
            if (c.edit == OtherFcnsVar)
                fcn("readH")->createLocalVar(f->outputVar(0)->type(), "t")->setIsTemp(true);
            if (c.edit == BodyTouched)
                f->cfg()->touch();
            if (c.edit != None) {
                // Even the edits of setG and readH move the count of both's body. The rows that
                // still expect a tree therefore show that its validity cannot hang on this number
                // alone.
                EXPECT_NE(f->cfg()->modCount(), before);
            }
            Pst* pst = info->takeStructureTree(f, c.otherPool ? other : pool);
            EXPECT_EQ(pst != nullptr, c.handed);
            if (pst) {
                EXPECT_EQ(pst->cfg(), f->cfg());
                ASSERT_NE(pst->root(), nullptr);
                // A tree built anew from the same body serves as the reference. The comparison is
                // shallow: the kind of the root and its number of children.
                Pst fresh(f, pool);
                EXPECT_EQ(pst->root()->numChildren(), fresh.root()->numChildren());
                EXPECT_EQ(pst->root()->kind(), fresh.root()->kind());
                // The tree belongs to the caller once it is handed over, so the caller deletes it.
                poolDelete(pst);
            }
            // Handed over or dropped: never twice.
            EXPECT_EQ(info->takeStructureTree(f, pool), nullptr);
            // The order the walk made goes the same way, and is the body's order.
            Array<Stmt*>* order = info->takeTopologicalOrder(f, c.otherPool ? other : pool);
            EXPECT_EQ(order != nullptr, c.handed);
            if (order) {
                Array<Stmt*>* fresh = f->cfg()->topological(pool);
                // The loop below indexes order by the size of fresh, so unequal sizes have to end
                // the test first.
                ASSERT_EQ(order->size(), fresh->size());
                for (int i = 0; i < fresh->size(); ++i)
                    EXPECT_EQ(order->get(i), fresh->get(i)) << i;
                poolDelete(fresh);
                poolDelete(order);
            }
            // In the row with the other pool this request comes from the right one and still gets
            // nothing: the mismatched request above has already used up the order.
            EXPECT_EQ(info->takeTopologicalOrder(f, pool), nullptr);
        }
        mempool_destroy(other);
        // Rounds without a manager pass through here too. A manager left behind would answer the
        // next round's request from its cache and spoil what that row is meant to show.
        destroyModRefManager(ctx);
    }
}
