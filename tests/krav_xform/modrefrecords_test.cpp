// Mod-ref records: the category sets of globals (masks, claims of all variables, plain members, copies
// for prototypes, texts), the parameter records (exclusive flags, notifications, texts) and the
// function records (on-demand parameters, conservative records of unknown functions, effect flags,
// prototype copies, the write-back into the function's effects, texts on analysed fixtures).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "krav_xform/analysis/modref.hpp"
#include "krav_xform/dom_core/analysis/modref/modrefinfo.hpp"
#include "krav_xform/dom_core/analysis/modref/modrefmanager.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/effects.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;

// Counts the notifications a record sends.
struct CountingAnalysis : IModRefAnalysis {
    // Tests use one counter for several records, so the expected values are running totals and a
    // check depends on the calls before it.
    int fCalls = 0;
    FunctionModRefInfo* fLast = nullptr;
    void fcnInfoChanged(FunctionModRefInfo* aInfo) override {
        ++fCalls;
        fLast = aInfo;
    }
};

struct Records : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    MemPool* pool = mempool_create("modref-records");
    Scope* scope = nullptr;
    // Stays null in tests that just parse; analyse() or the test itself fills it with records
    // placed in the pool.
    ModRefInfo* info = nullptr;
    AssertionRecorder asserts;
    // The object lives in pool memory, so its destructor is called by hand and its storage goes
    // with the pool. The call must come before mempool_destroy, or it would run on released
    // memory.
    ~Records() override {
        if (info)
            info->~ModRefInfo();
        mempool_destroy(pool);
        cg_ctx_destroy(ctx);
    }
    void parse(const std::string& aText) { scope = tyxoTest::TextScope::parse(ctx, aText).scope(); }
    void analyse(const std::string& aText) {
        parse(aText);
        info = computeModRefAnalysis(scope, pool, nullptr);
    }
    Fcn* fcn(const char* aName) const { return tyxoTest::IrScope(scope).findFcn(aName); }
    Var* global(const char* aName) const { return static_cast<Var*>(scope->findByName(aName)); }
    // Makes a bare record for a function without running the analysis, so a test can set each flag
    // itself and check exactly what one call changes.
    Ref<FunctionModRefInfo> record(Fcn* aFcn, FunctionModRefInfo::ModRefTypeT aType) {
        return Ref<FunctionModRefInfo>::make(pool, aFcn, pool, aType);
    }
};

constexpr const char* kGlobals = "scope s { global a: int32; global b: int32; global c: int32; }";

TEST_F(Records, AddKeepsMasksAndClaims) {
    parse(kGlobals);
    Var* v = global("a");
    Var* w = global("b");
    {
        GlobalVarSet s(ctx);
        // add() tells whether it changed anything: true for the first write, false for the
        // repetition. The mask of 4 is the bit for Write alone.
        EXPECT_TRUE(s.add(v, Write));
        EXPECT_FALSE(s.add(v, Write));
        EXPECT_EQ(s.mask(v), 4u);
    }
    {
        // Kill drops the exposure; exposure after a kill keeps the kill.
        GlobalVarSet s(ctx);
        EXPECT_TRUE(s.add(v, UpwardsExposed));
        EXPECT_TRUE(s.add(v, Kill));
        // Exposure has the value 1 and kill 2. Adding the kill second removes the 1 and leaves 2;
        // for w, where the kill comes first, the exposure joins it and gives 1 + 2 = 3. The order
        // of the calls therefore matters.
        EXPECT_EQ(s.mask(v), 2u);
        EXPECT_TRUE(s.add(w, Kill));
        EXPECT_TRUE(s.add(w, UpwardsExposed));
        EXPECT_EQ(s.mask(w), 3u);
    }
    {
        GlobalVarSet s(ctx);
        s.setContainsAllInCategory(UpwardsExposed);
        // A kill makes w an exception to the claim that all variables are exposed, while v, which
        // has no entry, stays covered.
        s.add(w, Kill);
        EXPECT_TRUE(s.containsVarInCategory(v, UpwardsExposed));
        EXPECT_FALSE(s.containsVarInCategory(w, UpwardsExposed));
        // The claim already covers v, so nothing changes and the result is false. For w the claim
        // was lifted by the kill, so its exposure is new information and the result is true.
        EXPECT_FALSE(s.add(v, UpwardsExposed));
        EXPECT_TRUE(s.add(w, UpwardsExposed));
    }
    {
        GlobalVarSet s(ctx);
        s.setContainsAllInCategory(Write);
        // Under a claim for the category no entry is made, so the size stays 0. Code that walks
        // the entries will not meet v and has to ask for the claim as well.
        EXPECT_FALSE(s.add(v, Write));
        EXPECT_EQ(s.size(), 0);
        EXPECT_TRUE(s.containsCategory(Write));
        EXPECT_FALSE(s.containsCategory(Read));
        // A null variable is in no category, even while a claim for all variables stands.
        EXPECT_FALSE(s.containsVarInCategory(nullptr, Any));
    }
    EXPECT_TRUE(asserts.empty());
    GlobalVarSet s(ctx);
    // Any serves for questions and is no category to store. The attempt is reported and leaves the
    // set empty.
    EXPECT_FALSE(s.add(v, Any));
    EXPECT_TRUE(asserts.contains("aInformation != VariableModRefInfo::Any"));
    EXPECT_EQ(s.size(), 0);
}

TEST_F(Records, AddAllTakesPlainMembersAndClaims) {
    parse(kGlobals);
    Var* v = global("a");
    Var* w = global("b");
    GlobalVarSet from(ctx);
    from.add(v, Present);
    from.add(w, Read);
    GlobalVarSet to(ctx);
    // The category acts as a filter: a plain member such as v enters with exactly Write, while w,
    // known to be read, is left out and has mask 0.
    EXPECT_TRUE(to.addAll(&from, Write));
    EXPECT_EQ(to.mask(v), static_cast<unsigned long long>(Write));
    EXPECT_EQ(to.mask(w), 0u); // read, not written
    EXPECT_FALSE(to.addAll(&from, Write));
    // Adding a set to itself is allowed and changes nothing.
    EXPECT_FALSE(to.addAll(&to, Write));

    GlobalVarSet all(ctx);
    all.setContainsAllInCategory(Write);
    GlobalVarSet claimed(ctx);
    // A claim is passed on as a claim and not spelled out as entries, so the target covers all
    // variables with a size of 0. Repeating it reports no change.
    EXPECT_TRUE(claimed.addAll(&all, Write));
    EXPECT_TRUE(claimed.containsAllInCategory(Write));
    EXPECT_EQ(claimed.size(), 0);
    EXPECT_FALSE(claimed.addAll(&all, Write));
}

TEST_F(Records, ScopeSetListsTheNonLocalVariablesAsPlainMembers) {
    parse(R"(scope s {
  global g: int32;
  fcn f(in p: int32, out y: int32) {
    local x: int32;
    x = p;
    y = g + x;
  }
})");
    // Parameters and locals are left out, so of the four variables only g remains. It is listed
    // without the kind of access: f reads g, yet the set does not contain it under Read.
    GlobalVarSet s(scope);
    EXPECT_EQ(s.size(), 1);
    EXPECT_EQ(s.mask(global("g")), static_cast<unsigned long long>(Present));
    EXPECT_TRUE(s.containsVarInCategory(global("g"), Present));
    EXPECT_FALSE(s.containsVarInCategory(global("g"), Read));
}

// The scope's set made from the variables the mod-ref walk kept is the one a walk of every body makes:
// the same members in the same order (variables of an enclosing scope enter as the bodies name them),
// and a body edited since is walked again.
TEST_F(Records, ScopeSetFromKeptVariablesIsTheWalkedOne) {
    parse(R"(scope s {
  global o1: int32;
  global o2: int32;
  global o3: int32;
  scope inner {
    global i1: int32;
    fcn f(in p: int32, out y: int32) {
      y = o2 + p;
      y = y + o1 + i1;
    }
    fcn g(in p: int32, out y: int32) {
      y = o3 + o1;
    }
  }
})");
    // The sets are made for the inner scope, so o1 to o3 belong to the scope around it and get in
    // by being named in a body.
    Scope* inner = scope->firstChild();
    ASSERT_NE(inner, nullptr);
    // Collects names and masks in the order of iteration, so comparing two results checks the
    // order along with the contents.
    auto members = [](const GlobalVarSet& aSet) {
        std::vector<std::pair<std::string, unsigned long long>> out;
        for (GlobalVarSet::VarMap::MapIterator it = aSet.fastIterator(); it.hasCurrent(); it.advance())
            out.push_back({it.currentKey()->name(), it.currentValue()});
        return out;
    };
    // The last argument asks the walk to keep what it saw, which the two-argument constructor of
    // GlobalVarSet below relies on.
    Ref<ModRefInfo> kept = getModRefInfo(inner, pool, true);
    const auto walked = members(GlobalVarSet(inner));
    ASSERT_EQ(walked.size(), 4u);
    // The inner scope's own i1 comes first, then the outer variables as f and g name them: o2, o1,
    // o3. This order differs from the declarations, so a set sorted by declaration would fail
    // here.
    EXPECT_EQ(walked[1].first, "o2");
    EXPECT_EQ(members(GlobalVarSet(inner, kept.get())), walked);
    // f no longer names o2 first: its kept variables are stale.
    Fcn* f = tyxoTest::IrScope(scope).findFcn("f");
    ASSERT_NE(f, nullptr);
    Stmt* first = nullptr;
    // Finds the first node that names o2 and takes the statement it belongs to, y = o2 + p. The
    // loop ends as soon as one is found.
    for (Node* n = f->cfg()->firstNode(); n && !first; n = n->next())
        if (VarExpr* ve = VarExpr::cast(n); ve && ve->var() == global("o2"))
            first = ve->root();
    // Guards the cast below, which is unchecked, and ends the test if the statement is of another
    // kind.
    ASSERT_TRUE(SeseStmt::isa(first));
    f->cfg()->eraseStmt(static_cast<SeseStmt*>(first));
    const auto after = members(GlobalVarSet(inner));
    // The erased statement was the sole use of o2 in these bodies. Without a visible difference
    // between after and walked, the comparison below would not prove that f was walked again.
    EXPECT_NE(after, walked);
    EXPECT_EQ(members(GlobalVarSet(inner, kept.get())), after);
}

TEST_F(Records, PrototypeCopyRenamesWithoutChangingTheSource) {
    parse(kGlobals);
    Var* a = global("a");
    Var* b = global("b");
    Var* c = global("c");
    Fcn* proto = nullptr;
    PrototypeInformation p(proto);
    p.addVarReplacement(a, b);
    p.addVarReplacement(c, a); // c is not listed: nothing happens
    GlobalVarSet source(ctx);
    source.add(a, Read);
    source.setContainsAllInCategory(UpwardsExposed);
    GlobalVarSet copy(ctx);
    // The entry of a is repeated for its replacement b and also stays under its own name, so the
    // copy has two elements. The claim for exposure comes over as it is.
    copy.copy(&source, &p);
    EXPECT_TRUE(copy.containsVarInCategory(b, Read));
    EXPECT_TRUE(copy.containsVarInCategory(a, Read));
    EXPECT_TRUE(copy.containsAllInCategory(UpwardsExposed));
    EXPECT_EQ(copy.size(), 2);
    // The function's set stays as it was.
    EXPECT_EQ(source.size(), 1);
    EXPECT_FALSE(source.containsVarInCategory(b, Read));
    // Without prototype information there is nothing to rename by, so the call is reported; the
    // argument is required.
    copy.copy(&source, nullptr);
    EXPECT_TRUE(asserts.contains("aPrototypeInformation != nullptr"));
}

TEST_F(Records, SetTexts) {
    parse(kGlobals);
    GlobalVarSet s(ctx);
    EXPECT_EQ(s.toString(Read), "{ }");
    // b is added before a, yet the text lists a first, so the output does not depend on the order
    // of insertion.
    s.add(global("b"), Read);
    // One call may carry several categories; a then appears in both the Read and the Write text.
    s.add(global("a"), Read | Write);
    s.add(global("c"), Kill);
    EXPECT_EQ(s.toString(Read), "{ a b }");
    EXPECT_EQ(s.toString(Write), "{ a }");
    EXPECT_EQ(s.toString(Kill), "{ c }");
    s.setContainsAllInCategory(Read);
    // Once the claim is set, the braces no longer list a and b, although both were added under
    // Read: the claim takes the place of the names.
    EXPECT_EQ(s.toString(Read), "ALL VARS { }");
}

TEST_F(Records, ParameterFlagsExcludeEachOtherAndNotifyOnce) {
    parse("scope s { fcn f(in a: int32); }");
    Ref<FunctionModRefInfo> owner = record(fcn("f"), FunctionModRefInfo::ANALYZED_FUNCTION);
    CountingAnalysis an;
    ParamModRefInfo p;
    // A parameter about which nothing is known counts as exposed, the cautious answer. The first
    // recorded access ends this default, and from then on exposure has to be set explicitly.
    EXPECT_TRUE(p.getUpwardsExposed()); // nothing known
    EXPECT_EQ(p.toString(), "( )( )(  )(  )( )(  )( )(U)");
    // A null analysis is accepted and simply means that nobody is notified.
    p.setReads(nullptr, owner.get());
    p.setReads(nullptr, owner.get());
    EXPECT_FALSE(p.getUpwardsExposed());
    EXPECT_EQ(p.toString(), "(R)( )(  )(  )( )(  )( )( )");
    // The flag is already set, so there is no change and no notification, even though an analysis
    // is given this time.
    p.setReads(&an, owner.get());
    EXPECT_EQ(an.fCalls, 0);
    p.setUpwardsExposed(&an, owner.get());
    // The kill pushes out the exposure and counts as one change, which brings the total to 2. The
    // exposure set afterwards pushes out the kill in turn, unlike in a GlobalVarSet, where both
    // bits would remain.
    p.setKill(&an, owner.get());
    EXPECT_EQ(an.fCalls, 2);
    EXPECT_EQ(an.fLast, owner.get());
    EXPECT_TRUE(p.getKill());
    EXPECT_FALSE(p.getUpwardsExposed());
    p.setUpwardsExposed(&an, owner.get());
    EXPECT_EQ(an.fCalls, 3);
    EXPECT_FALSE(p.getKill());
    EXPECT_TRUE(p.getUpwardsExposed());

    ParamModRefInfo e;
    // The read-only escape also records reads through memory, shown as RM next to AR, but sends
    // one notification for both, the fourth in total.
    e.setAddressEscapesReadOnly(&an, owner.get());
    EXPECT_EQ(e.toString(), "( )( )(RM)(  )( )(AR)( )( )");
    // The full escape replaces the read-only one and adds writes through memory. It too counts as
    // one change, which makes 5.
    e.setAddressEscapes(&an, owner.get());
    EXPECT_EQ(an.fCalls, 5);
    EXPECT_FALSE(e.getAddressEscapesReadOnly());
    // Combining tolerates a weaker fact after a stronger one and does nothing. Setting the
    // read-only escape directly, as done below, is reported, so callers merging two records need
    // the combining form.
    e.combineAddressEscapesReadOnly(true, &an, owner.get());
    EXPECT_EQ(an.fCalls, 5);
    EXPECT_EQ(e.toString(), "( )( )(RM)(WM)(A)(  )( )( )");
    EXPECT_TRUE(asserts.empty());
    e.setAddressEscapesReadOnly(&an, owner.get());
    EXPECT_TRUE(asserts.contains("!fAddressEscapes"));

    // A kill of the target stays, and then the source's exposure does not come over.
    ParamModRefInfo source;
    source.setReads(nullptr, nullptr);
    source.setUpwardsExposed(nullptr, nullptr);
    ParamModRefInfo target;
    target.setKill(nullptr, nullptr);
    // The dirty mark survives the copy and does not show in the text, so it has to be checked
    // separately.
    target.setDirty();
    target.copyParamModRefInfo(&source);
    EXPECT_TRUE(target.getKill());
    EXPECT_TRUE(target.getReads());
    EXPECT_TRUE(target.getDirty());
    EXPECT_EQ(target.toString(), "(R)( )(  )(  )( )(  )(K)( )");
}

TEST_F(Records, ParameterRecordsOnDemand) {
    parse("scope s { fcn f(in a: int32, in b: int32) { } fcn p(in a: int32, in b: int32); }");
    Ref<FunctionModRefInfo> analysed = record(fcn("f"), FunctionModRefInfo::ANALYZED_FUNCTION);
    const std::string conservative = "(R)(W)(RM)(WM)(A)(  )( )(U)";
    // Beyond the inputs: a fresh conservative record each time.
    Ref<ParamModRefInfo> beyond = analysed->getParameterInfo(5);
    EXPECT_EQ(beyond->toString(), conservative);
    beyond->setKill(nullptr, analysed.get());
    EXPECT_EQ(analysed->getParameterInfo(5)->toString(), conservative);
    // Within them: one record, kept.
    analysed->getParameterInfo(1)->setWrites(nullptr, analysed.get());
    EXPECT_TRUE(analysed->getParameterInfo(1)->getWrites());
    // Input 0 had no record before this request; it starts out empty, with the default exposure,
    // and not conservative.
    EXPECT_EQ(analysed->getParameterInfo(0)->toString(), "( )( )(  )(  )( )(  )( )(U)");

    Ref<FunctionModRefInfo> proto = record(fcn("p"), FunctionModRefInfo::PROTOTYPE_WITH_FIDELITY);
    // A record of the prototype type keeps even an entry beyond its inputs: the kill set here is
    // found again by the next request.
    proto->getParameterInfo(5)->setKill(nullptr, proto.get());
    EXPECT_TRUE(proto->getParameterInfo(5)->getKill());

    fcn("p")->inputVar(0)->setReadOnly();
    Ref<FunctionModRefInfo> unknown(pool, FunctionModRefInfo::createInfoForUnknownFunction(fcn("p"), pool));
    // The read-only mark removes the write, the write through memory and the escape from the
    // conservative answer. Reads and exposure remain, and input 1, which is not marked, gets the
    // full set.
    EXPECT_EQ(unknown->getParameterInfo(0)->toString(), "(R)( )(RM)(  )( )(  )( )(U)");
    EXPECT_EQ(unknown->getParameterInfo(1)->toString(), conservative);

    // Records are made on demand, so the bound is the inputs, not the records present.
    analysed->removeParam(1);
    EXPECT_TRUE(asserts.empty());
    EXPECT_FALSE(analysed->getParameterInfo(1)->getWrites());
    analysed->removeParam(0); // no record yet: nothing to drop, nothing to report
    EXPECT_TRUE(asserts.empty());
    // The inputs are 0 and 1, so 2 is the first index outside the range.
    analysed->removeParam(2);
    EXPECT_TRUE(asserts.contains("aParamIndex >= 0 && aParamIndex < fFunction->numInputs()"));
    // The message just recorded begins with the text looked for next, so the recorder is emptied
    // first.
    asserts.clear();
    analysed->getParameterInfo(-1);
    EXPECT_TRUE(asserts.contains("aParamIndex >= 0"));
}

TEST_F(Records, GlobalAccessesRaiseTheEffectFlags) {
    parse("scope s { global g: int32; global h: int32; fcn f() { } }");
    CountingAnalysis an;
    Ref<FunctionModRefInfo> r = record(fcn("f"), FunctionModRefInfo::ANALYZED_FUNCTION);
    r->addGlobalVarModRefInformation(global("g"), &an, Write);
    EXPECT_EQ(an.fCalls, 3); // the set, impurity, side effect
    EXPECT_TRUE(r->hasSideEffect());
    EXPECT_TRUE(r->hasImpurity());
    EXPECT_FALSE(r->hasProgramEffect());
    // The set already has this write, so neither the set nor the flags change and the total stays
    // at 3.
    r->addGlobalVarModRefInformation(global("g"), &an, Write);
    EXPECT_EQ(an.fCalls, 3);

    Ref<FunctionModRefInfo> claimed = record(fcn("f"), FunctionModRefInfo::ANALYZED_FUNCTION);
    claimed->getGlobals()->setContainsAllInCategory(Write);
    // The claim already covers g, so the call stops short of the flags. Whoever sets a claim
    // directly on the set has to raise impurity and side effect as well.
    claimed->addGlobalVarModRefInformation(global("g"), &an, Write);
    EXPECT_EQ(an.fCalls, 3);
    EXPECT_FALSE(claimed->hasImpurity());

    Ref<FunctionModRefInfo> reader = record(fcn("f"), FunctionModRefInfo::ANALYZED_FUNCTION);
    GlobalVarSet set(ctx);
    set.add(global("h"), Read);
    // The filter asks for writes and h is just read, so nothing is taken over. With Read the set
    // and the impurity change, two notifications, which takes the total from 3 to 5.
    reader->addGlobalVarSetModRefInformation(&set, &an, Write); // nothing written
    EXPECT_EQ(an.fCalls, 3);
    reader->addGlobalVarSetModRefInformation(&set, &an, Read);
    EXPECT_EQ(an.fCalls, 5);
    EXPECT_TRUE(reader->hasImpurity());
    EXPECT_FALSE(reader->hasSideEffect());

    Ref<FunctionModRefInfo> callee = record(fcn("f"), FunctionModRefInfo::ANALYZED_FUNCTION);
    callee->setHasProgramEffect(nullptr);
    // Two flags change but one notification is sent, so the total goes from 5 to 6.
    reader->combineEffects(callee.get(), &an);
    EXPECT_TRUE(reader->hasProgramEffect() && reader->hasSideEffect());
    EXPECT_EQ(an.fCalls, 6); // the program effect brings the side effect along
}

TEST_F(Records, UnknownFunctionsFromTheirEffects) {
    parse("scope s { fcn p(in a: int32); }");
    Fcn* p = fcn("p");
    struct Case {
        unsigned fMemento;
        bool fIndependent;
        const char* fFlags;   // P S I
        unsigned fClaims;     // categories claimed for all globals
    } cases[] = {
        {EffectTools::generateMemento(Effect::kAllEffects, Effect::CONSERVATIVE), false, "PSI", Write | Read | UpwardsExposed},
        {EffectTools::generateMemento(1u << Effect::WritesGlobalData, Effect::ALWAYS), false, ".SI", Write | Read | UpwardsExposed},
        {EffectTools::generateMemento(1u << Effect::WritesGlobalData, Effect::ALWAYS), true, ".SI", 0},
        {EffectTools::generateMemento(1u << Effect::ReadsGlobalData, Effect::ALWAYS), false, "..I", Read | UpwardsExposed},
        {EffectTools::generateMemento(1u << Effect::DivideByZero, Effect::ON_ERROR), false, "...", 0},
    };
    // The second and third rows share one memento: independence of globals removes the claims but
    // not the flags. A write brings claims of reads and exposure along, while a read brings no
    // claim of writes.
    for (const Case& c : cases) {
        p->setEffectsMemento(c.fMemento);
        p->setGlobalIndependent(c.fIndependent);
        Ref<FunctionModRefInfo> r(pool, FunctionModRefInfo::createInfoForUnknownFunction(p, pool));
        const std::string flags = std::string(r->hasProgramEffect() ? "P" : ".") + (r->hasSideEffect() ? "S" : ".") +
                                  (r->hasImpurity() ? "I" : ".");
        EXPECT_EQ(flags, c.fFlags) << c.fMemento;
        // Kill is tested although no row lists it: a function of unknown content must never be
        // said to overwrite all globals, as that would hide reads of their old values.
        for (unsigned cat : {Write, Read, UpwardsExposed, Kill})
            EXPECT_EQ(r->getGlobals()->containsAllInCategory(cat), (c.fClaims & cat) != 0) << c.fMemento << " " << cat;
        // The claims stand alone, without an entry for any single variable.
        EXPECT_EQ(r->getGlobals()->size(), 0);
        EXPECT_EQ(r->getType(), FunctionModRefInfo::UNKNOWN_FUNCTION);
    }
}

TEST_F(Records, SideEffectWriteBack) {
    parse(R"(scope s {
  global g: int32;
  fcn pure(in a: int32, out y: int32) { y = a; }
  fcn reads(out y: int32) { y = g; }
  fcn writes() { g = 1; }
})");
    // All three functions start from the same memento, so any difference afterwards comes from the
    // write-back. The result is stored in the fixture's info, which has it destroyed at the end.
    const unsigned start = EffectTools::defaultFcnMemento();
    for (const char* name : {"pure", "reads", "writes"})
        fcn(name)->setEffectsMemento(start);
    info = computeModRefAnalysis(scope, pool, nullptr);
    info->updateFcnSideEffectFlags();
    EXPECT_TRUE(EffectTools::hasNoEffects(fcn("pure")));
    // The mementos of reads and writes both stay at the starting value, yet their levels are 2 and
    // 0. The memento alone does not tell the two apart, so the level is checked too.
    EXPECT_EQ(fcn("reads")->classicFcnLevel(), 2);
    EXPECT_EQ(fcn("reads")->effectsMemento(), start);
    // Writing a global it lists: nothing is said never to happen.
    EXPECT_EQ(fcn("writes")->effectsMemento(), start);
    EXPECT_EQ(fcn("writes")->classicFcnLevel(), 0);
}

TEST_F(Records, PrototypeCopySkipsTheDirtySlot) {
    parse("scope s { global g: int32; fcn f(in a: int32, in b: int32) { } }");
    FcnBuilder builder(scope, "p", nullptr, HostPrototypeKind);
    // The prototype has an extra input x in the middle, so inputs a and b of f correspond to slots
    // 0 and 2.
    for (const char* n : {"a", "x", "b"})
        builder.createInput(fcn("f")->inputType(0), n);
    Fcn* p = builder.create();
    Ref<FunctionModRefInfo> from = record(fcn("f"), FunctionModRefInfo::ANALYZED_FUNCTION);
    from->getParameterInfo(0)->setReads(nullptr, from.get());
    from->getParameterInfo(1)->setWrites(nullptr, from.get());
    from->addGlobalVarModRefInformation(global("g"), nullptr, Read);
    Ref<FunctionModRefInfo> to = record(p, FunctionModRefInfo::PROTOTYPE_WITH_FIDELITY);
    ASSERT_TRUE(p->isPrototype());
    // The mark has to be set before the copy, since it tells the copy which slot has no
    // counterpart in f. Record 0 then goes to slot 0, slot 1 is passed over, and record 1 goes to
    // slot 2.
    to->getParameterInfo(1)->setDirty();
    // Hides the fixture's member of the same name, which stays null in this test.
    PrototypeInformation info(p);
    to->copyFunctionModRefInfo(from.get(), &info);
    EXPECT_TRUE(to->getParameterInfo(0)->getReads());
    EXPECT_FALSE(to->getParameterInfo(0)->getWrites());
    EXPECT_TRUE(to->getParameterInfo(2)->getWrites());
    EXPECT_EQ(to->getParameterInfo(1)->toString(), "(R)(W)(RM)(WM)(A)(  )( )(U)"); // left as it was
    EXPECT_TRUE(to->hasImpurity());
    EXPECT_TRUE(to->getGlobals()->containsVarInCategory(global("g"), Read));
    EXPECT_TRUE(asserts.empty());
    // With the roles reversed the target is the record of an analysed function, which is not a
    // permitted target for the copy.
    from->copyFunctionModRefInfo(to.get(), &info);
    EXPECT_TRUE(asserts.contains("fType == PROTOTYPE_WITH_FIDELITY"));
}

// The texts of analysed records: reads, writes, kills and upwards-exposed uses of parameters and globals.
TEST_F(Records, TextsOfAnalysedFunctions) {
    analyse(R"(scope s {
  global g: int32;
  global h: int32;
  fcn onlyReads(in x: int32, out y: int32) {
    y = x;
  }
  fcn mixed(in a: int32, in b: int32, out y: int32) {
    g = a;
    y = h + g;
    b = 1;
    y = y + b;
  }
  fcn caller(out y: int32) {
    local t: int32;
    t = mixed(1, 2);
    y = t;
  }
})");
    // The output y gets no Param line, as the list covers inputs. The flags stay empty because no
    // global is touched.
    EXPECT_EQ(info->lookup(fcn("onlyReads"))->toString(),
              "FunctionModRefInfo: onlyReads\n\tEffects: (...)\n\tWrittenGlobals: { }\n\tReadGlobals: { }"
              "\n\tKilledGlobals: { }\n\tUpwardsExposedGlobals: { }\n\tParam: x (R)( )(  )(  )( )(  )( )(U)");
    // g is written before it is read (killed, not exposed); h is only read; b is written, then read.
    EXPECT_EQ(info->lookup(fcn("mixed"))->toString(),
              "FunctionModRefInfo: mixed\n\tEffects: (.SI)\n\tWrittenGlobals: { g }\n\tReadGlobals: { g h }"
              "\n\tKilledGlobals: { g }\n\tUpwardsExposedGlobals: { h }\n\tParam: a (R)( )(  )(  )( )(  )( )(U)"
              "\n\tParam: b (R)(W)(  )(  )( )(  )(K)( )");
    // The caller takes the callee's globals over; its own locals are not globals.
    EXPECT_EQ(info->lookup(fcn("caller"))->toString(),
              "FunctionModRefInfo: caller\n\tEffects: (.SI)\n\tWrittenGlobals: { g }\n\tReadGlobals: { g h }"
              "\n\tKilledGlobals: { g }\n\tUpwardsExposedGlobals: { h }");
    EXPECT_EQ(info->toString().empty(), false);
}

} // namespace
