/*
 * Checks how passes are collected into groups and in what order a group then runs them. Driver
 * groups come first: add offers a pass to a group, which takes it or leaves it with the caller,
 * and visit runs the children over a function or scope target. Composite passes follow, whose
 * apply runs the children with each one's service hooks around it, and then the builders that nest
 * such composites. Passes and hooks append to one log held by the fixture, so a test reads the
 * order of events from it and clears it between runs.
 */
#include <gtest/gtest.h>

#include "krav_xform/driver/composite.hpp"
#include "krav_xform/xform/compositetransform.hpp"
#include "passfixture.hpp"
#include "voxr/base/assert.hpp"

namespace {

using passtest::Log;
using passtest::LoggingFcnPass;
using passtest::LoggingScopePass;
namespace D = CG::driver;

// Passes as driver transforms, the way the wrappers make them.
class DFcn : public D::FcnTransform, public LoggingFcnPass {
  public:
    DFcn(Log& aLog, std::string aName) : LoggingFcnPass(&aLog, std::move(aName)) {}
    // The qualified name calls the pass's own apply without virtual dispatch. A plain call to
    // apply would come straight back here and never end.
    void apply(CG::Fcn* aFcn, const CG::Service& aService) override {
        CG::FcnTransform::apply(aFcn, aService);
    }
    // A function pass is a scope pass as well. Applied to a scope it works on the functions
    // directly in it and does not go down into nested scopes.
    void apply(CG::Scope* aScope, const CG::Service& aService) override {
        CG::ScopeTransform::apply(aScope, aService);
    }
};

class DScope : public D::ScopeTransform, public LoggingScopePass {
  public:
    DScope(Log& aLog, std::string aName) : LoggingScopePass(&aLog, std::move(aName)) {}
    void apply(CG::Scope* aScope, const CG::Service& aService) override {
        CG::ScopeTransform::apply(aScope, aService);
    }
};

// Says yes to joining each of the three composite kinds, so that a refusal seen in a test comes
// from the other side. The using declaration keeps the overloads for chunks visible, which the
// overrides below would otherwise hide.
class AnyComposite : public D::CompositeTransform {
  public:
    using D::CompositeTransform::shouldAddTo;
    bool shouldAddTo(D::CompositeScopeTransform&) const override { return true; }
    bool shouldAddTo(D::CompositeTransform&) const override { return true; }
    bool shouldAddTo(D::CompositeFcnTransform&) const override { return true; }
    void push(boost::shared_ptr<D::Transform> aChild) { fTransforms.push_back(std::move(aChild)); }
};

// Both apply bodies are empty because visit runs the children itself. The push method fills the
// list directly, since the passes used here are not accepted by a chunk through add.
class FcnChunk : public D::ChunkingFcnTransform {
  public:
    void apply(CG::Fcn*, const CG::Service&) override {}
    void apply(CG::Scope*, const CG::Service&) override {}
    void push(boost::shared_ptr<D::Transform> aChild) { fTransforms.push_back(std::move(aChild)); }
};

// Wraps a function as something a group can visit. The pointer is borrowed, so the function must
// outlive the target.
struct FcnTarget : D::FcnTransformable {
    explicit FcnTarget(CG::Fcn* aFcn) : fcn(aFcn) {}
    CG::Fcn* getFcn() override { return fcn; }
    CG::Fcn* fcn;
};

struct ScopeTarget : D::ScopeTransformable {
    explicit ScopeTarget(CG::Scope* aScope) : scope(aScope) {}
    CG::Scope* getScope() override { return scope; }
    CG::Scope* scope;
};

// S holds f1 and f2 and the nested scope C with g.
class GroupTest : public passtest::IrFixture {
  protected:
    // The order of creation matters: the walks over the tree are expected to meet f1, then f2, and
    // then C with g.
    GroupTest() {
        S = makeScope("S");
        f1 = addFcn(S, "f1");
        f2 = addFcn(S, "f2");
        C = makeScope("C", S);
        addFcn(C, "g");
    }
    // Every pass made here holds the fixture's log, so the entries of different passes end up in
    // one sequence.
    boost::shared_ptr<D::Transform> fcnPass(const char* aName) {
        return boost::shared_ptr<D::Transform>(new DFcn(log, aName));
    }
    boost::shared_ptr<D::Transform> scopePass(const char* aName) {
        return boost::shared_ptr<D::Transform>(new DScope(log, aName));
    }
    CG::Scope *S, *C;
    CG::Fcn *f1, *f2;
    // Lets every pass run and adds nothing to the log, so tests using it see the work entries
    // alone.
    CG::DefaultServices services;
};

// The values of both enums index the table of the test below, and its loops run from the first to
// the last enumerator. A new or moved enumerator needs the same change in the rows or columns.
enum Cand { Fcn, Scope, CompFcn, CompScope, ChunkFcn, ChunkScope };
enum Cont { IntoCompFcn, IntoComp, IntoCompScope, IntoChunkFcn, IntoChunkScope };

// Makes a new object on each call, because a candidate that is taken passes to its container and
// cannot be offered again.
boost::shared_ptr<D::Transform> makeCandidate(Cand aKind, Log& aLog) {
    switch (aKind) {
    case Fcn:
        return boost::shared_ptr<D::Transform>(new DFcn(aLog, "F"));
    case Scope:
        return boost::shared_ptr<D::Transform>(new DScope(aLog, "S"));
    case CompFcn:
        return boost::shared_ptr<D::Transform>(new D::CompositeFcnTransform);
    case CompScope:
        return boost::shared_ptr<D::Transform>(new D::CompositeScopeTransform);
    case ChunkFcn:
        return boost::shared_ptr<D::Transform>(new FcnChunk);
    case ChunkScope:
        return boost::shared_ptr<D::Transform>(new D::ChunkingScopeTransform);
    }
    // Reached only for a value outside the enum, and then gives an empty pointer.
    return {};
}

boost::shared_ptr<D::Transform> makeContainer(Cont aKind) {
    switch (aKind) {
    case IntoCompFcn:
        return boost::shared_ptr<D::Transform>(new D::CompositeFcnTransform);
    case IntoComp:
        // Even this container, whose class is the most willing to join others, must refuse all six
        // candidates: its column in the table is false throughout.
        return boost::shared_ptr<D::Transform>(new AnyComposite);
    case IntoCompScope:
        return boost::shared_ptr<D::Transform>(new D::CompositeScopeTransform);
    case IntoChunkFcn:
        return boost::shared_ptr<D::Transform>(new FcnChunk);
    case IntoChunkScope:
        return boost::shared_ptr<D::Transform>(new D::ChunkingScopeTransform);
    }
    return {};
}

TEST_F(GroupTest, EachContainerTakesOnlyWhatItsTableSays) {
    // Rows: candidates; columns: the containers in the order of the enum Cont.
    const bool kTakes[6][5] = {
        /* Fcn        */ {true, false, false, false, false},
        /* Scope      */ {false, false, true, false, false},
        /* CompFcn    */ {true, false, false, false, false},
        /* CompScope  */ {false, false, true, false, false},
        /* ChunkFcn   */ {true, false, false, false, false},
        /* ChunkScope */ {false, false, false, false, false},
    };
    // Tries all 30 pairs, each with a new container and a new candidate, so no pair is affected by
    // what an earlier one added.
    for (int cand = Fcn; cand <= ChunkScope; ++cand)
        for (int cont = IntoCompFcn; cont <= IntoChunkScope; ++cont) {
            SCOPED_TRACE(testing::Message() << "candidate " << cand << " container " << cont);
            boost::shared_ptr<D::Transform> container = makeContainer(static_cast<Cont>(cont));
            boost::shared_ptr<D::Transform> candidate = makeCandidate(static_cast<Cand>(cand), log);
            // Remembered before the move, since afterwards the pointer may be empty. A candidate
            // that is taken must leave the caller's pointer null, and a refused one must still be
            // there unchanged.
            D::Transform* raw = candidate.get();
            const bool taken = container->add(std::move(candidate));
            EXPECT_EQ(taken, kTakes[cand][cont]);
            EXPECT_EQ(candidate.get(), taken ? nullptr : raw);
        }
}

TEST_F(GroupTest, CandidatesAnswerWhetherTheyJoin) {
    // What each group answers for itself; the composite container's column differs from what it takes.
    D::CompositeFcnTransform cf;
    D::CompositeScopeTransform cs;
    FcnChunk chf;
    D::ChunkingScopeTransform chs;
    AnyComposite any;
    // The candidate agrees here, yet the table has add refusing the same pair. A yes from
    // shouldAddTo is therefore not enough for a composite container to take it.
    EXPECT_TRUE(cf.shouldAddTo(any));
    EXPECT_TRUE(cs.shouldAddTo(any));
    EXPECT_FALSE(chf.shouldAddTo(any));
    EXPECT_FALSE(chs.shouldAddTo(any));
    EXPECT_FALSE(cs.shouldAddTo(cf));
    EXPECT_FALSE(chs.shouldAddTo(cs));
    EXPECT_FALSE(any.shouldAddTo(chf));
    EXPECT_FALSE(any.shouldAddTo(chs));
    // Stays false although this class answers yes to shouldAddTo for all three kinds, so addTo
    // does not follow from that answer either.
    EXPECT_FALSE(any.addTo(any));
    EXPECT_FALSE(any.addTo(cf));
    EXPECT_FALSE(any.addTo(cs));
    // Neither the questions nor the refused addTo may leave anything behind in the group.
    EXPECT_TRUE(cf.transforms().empty());

    // The two classes defined above report the kind of the library group they derive from.
    EXPECT_EQ(any.getTransformKind(), D::Transform::CompositeKind);
    EXPECT_EQ(cf.getTransformKind(), D::Transform::CompositeFcnKind);
    EXPECT_EQ(cs.getTransformKind(), D::Transform::CompositeScopeKind);
    EXPECT_EQ(chf.getTransformKind(), D::Transform::ChunkingFcnKind);
    EXPECT_EQ(chs.getTransformKind(), D::Transform::ChunkingScopeKind);
}

TEST_F(GroupTest, CompositeRunsPassAfterPassChunkRunsUnitAfterUnit) {
    // The scope S has f1 and f2 directly and g one level down, which is what separates the two
    // kinds of group below.
    ScopeTarget target(S);
    D::CompositeFcnTransform composite;
    composite.add(fcnPass("A"));
    composite.add(fcnPass("B"));
    composite.visit(target, services);
    // A finishes the whole scope before B starts, and g is missing because the nested scope is not
    // entered.
    EXPECT_EQ(log, (Log{"A.work(f:f1)", "A.work(f:f2)", "B.work(f:f1)", "B.work(f:f2)"}));

    log.clear();
    FcnChunk chunk;
    chunk.push(fcnPass("A"));
    chunk.push(fcnPass("B"));
    chunk.visit(target, services);
    // Both passes finish with one function before the next is begun, and the chunk does go down
    // into C. That gives two passes times three functions, six entries.
    EXPECT_EQ(log, (Log{"A.work(f:f1)", "B.work(f:f1)", "A.work(f:f2)", "B.work(f:f2)", "A.work(f:g)",
                        "B.work(f:g)"}));

    log.clear();
    FcnTarget one(f2);
    // A function target is a single unit, so the chunk runs its passes once on f2 and touches
    // nothing else.
    chunk.visit(one, services);
    EXPECT_EQ(log, (Log{"A.work(f:f2)", "B.work(f:f2)"}));

    log.clear();
    D::ChunkingScopeTransform scopes;
    boost::shared_ptr<D::Transform> a = scopePass("A"), b = scopePass("B");
    // Nothing of this library joins a chunk through add; a derived chunk fills its list itself.
    EXPECT_FALSE(scopes.add(std::move(a)));
    D::CompositeScopeTransform inOrder;
    inOrder.add(scopePass("A"));
    inOrder.add(std::move(b));
    inOrder.visit(target, services);
    // Each scope pass runs once on S itself, and the nested scope C gets no entry.
    EXPECT_EQ(log, (Log{"A.work(s:S)", "B.work(s:S)"}));
}

TEST_F(GroupTest, NestedCompositesRecurseDepthFirst) {
    auto inner = boost::shared_ptr<D::Transform>(new D::CompositeFcnTransform);
    // Filled before it is handed over, because moving it into outer leaves this pointer empty.
    inner->add(fcnPass("B"));
    D::CompositeFcnTransform outer;
    outer.add(fcnPass("A"));
    outer.add(std::move(inner));
    outer.add(fcnPass("C"));
    FcnTarget target(f1);
    outer.visit(target, services);
    // The inner group's child runs at the place where the group was added, between A and C, and
    // not after all the outer passes.
    EXPECT_EQ(log, (Log{"A.work(f:f1)", "B.work(f:f1)", "C.work(f:f1)"}));
}

TEST_F(GroupTest, ScopeGroupsIgnoreFunctionsAndEmptyGroupsDoNothing) {
    D::CompositeScopeTransform scopes;
    auto composite = boost::shared_ptr<D::Transform>(new D::CompositeScopeTransform);
    composite->add(scopePass("A"));
    scopes.add(std::move(composite));
    scopes.add(scopePass("B"));
    // The groups do hold passes here, one of them nested, so an empty log shows that a function
    // target is ignored and not that there was nothing to run.
    FcnTarget fcn(f1);
    scopes.visit(fcn, services);
    D::ChunkingScopeTransform chunk;
    chunk.visit(fcn, services);
    EXPECT_TRUE(log.empty());

    ScopeTarget scope(S);
    D::CompositeFcnTransform emptyFcn;
    D::CompositeScopeTransform emptyScope;
    FcnChunk emptyChunk;
    emptyFcn.visit(scope, services);
    emptyFcn.visit(fcn, services);
    emptyScope.visit(scope, services);
    emptyChunk.visit(scope, services);
    // This chunk never had a pass added, so it belongs with the empty groups.
    chunk.visit(scope, services);
    EXPECT_TRUE(log.empty());
}

TEST_F(GroupTest, ScopeChunkWalksTheTreeScopeByScope) {
    // A chunk takes a candidate whose class says it joins chunks.
    class JoiningScopePass : public DScope {
      public:
        using DScope::DScope;
        // This answer alone makes add succeed; the same pass without the override is refused by a
        // chunk, as an earlier test shows.
        bool shouldAddTo(D::ChunkingScopeTransform&) const override { return true; }
    };
    D::ChunkingScopeTransform chunk;
    EXPECT_TRUE(chunk.add(boost::shared_ptr<D::Transform>(new JoiningScopePass(log, "A"))));
    EXPECT_TRUE(chunk.add(boost::shared_ptr<D::Transform>(new JoiningScopePass(log, "B"))));
    ScopeTarget target(S);
    // The tree has eight scopes: S, f1 and its local scope, f2 and its local scope, C, then g and
    // its local scope. With two passes on each that makes sixteen entries.
    chunk.visit(target, services);
    // Every scope of the tree, root first, the functions' own scopes included.
    EXPECT_EQ(log, (Log{"A.work(s:S)", "B.work(s:S)", "A.work(s:f1)", "B.work(s:f1)", "A.work(s:local)",
                        "B.work(s:local)", "A.work(s:f2)", "B.work(s:f2)", "A.work(s:local)",
                        "B.work(s:local)", "A.work(s:C)", "B.work(s:C)", "A.work(s:g)", "B.work(s:g)",
                        "A.work(s:local)", "B.work(s:local)"}));
    log.clear();
    FcnTarget fcn(f1);
    // A function target is passed over, even though the scope belonging to f1 was visited during
    // the walk from S.
    chunk.visit(fcn, services);
    EXPECT_TRUE(log.empty());
}

// --- composite passes and builders ---

// Records hooks with the transform's name: "<hook>(<unit>,<pass>)".
class NamedRecorder : public CG::Service {
  public:
    explicit NamedRecorder(Log& aLog) : fLog(&aLog) {}
    // Name of the pass to skip. While it is empty, no pass with a name is held back.
    std::string vetoed;
    // The only hook whose result can stop a pass; the pre and post hooks below drop what note
    // returns.
    ResultType shouldApplyTransform(const CG::Fcn* f, const CG::FcnTransform* t) const override {
        return note("should", passtest::unit(f), t->name());
    }
    ResultType shouldApplyTransform(const CG::Scope* s, const CG::ScopeTransform* t) const override {
        return note("should", passtest::unit(s), t->name());
    }
    void prepass(const CG::Fcn* f, const CG::FcnTransform* t) const override {
        note("pre", passtest::unit(f), t->name());
    }
    void prepass(const CG::Scope* s, const CG::ScopeTransform* t) const override {
        note("pre", passtest::unit(s), t->name());
    }
    void postpass(const CG::Fcn* f, const CG::FcnTransform* t) const override {
        note("post", passtest::unit(f), t->name());
    }
    void postpass(const CG::Scope* s, const CG::ScopeTransform* t) const override {
        note("post", passtest::unit(s), t->name());
    }

  private:
    // Writes its entry before deciding, so a vetoed pass still shows its should entry. The method
    // can be const because it changes the log behind the pointer and not the recorder itself.
    ResultType note(const char* aHook, const std::string& aUnit, const std::string& aPass) const {
        fLog->push_back(std::string(aHook) + "(" + aUnit + "," + aPass + ")");
        return aPass == vetoed && std::string(aHook) == "should" ? SkipTransform : ApplyTransform;
    }
    // Borrowed from the fixture, which must outlive the recorder.
    Log* fLog;
};

TEST_F(GroupTest, CompositePassRunsEachChildUnderItsOwnHooks) {
    NamedRecorder recorder(log);
    CG::CompositeFcnTransform composite("C", "docs");
    composite.addTransform(boost::shared_ptr<CG::FcnTransform>(new LoggingFcnPass(&log, "A")));
    composite.addTransform(boost::shared_ptr<CG::FcnTransform>(new LoggingFcnPass(&log, "B")));
    EXPECT_EQ(composite.name(), "C");
    // The composite is asked and announced first, then each child goes through its own should,
    // pre, work and post, and the composite's post comes last.
    composite.apply(f1, recorder);
    EXPECT_EQ(log, (Log{"should(f:f1,C)", "pre(f:f1,C)", "should(f:f1,A)", "pre(f:f1,A)", "A.work(f:f1)",
                        "post(f:f1,A)", "should(f:f1,B)", "pre(f:f1,B)", "B.work(f:f1)", "post(f:f1,B)",
                        "post(f:f1,C)"}));

    // A vetoed child is skipped alone.
    log.clear();
    recorder.vetoed = "A";
    // A loses its pre, work and post entries, while B and the closing hook of the composite are
    // unaffected.
    composite.apply(f1, recorder);
    EXPECT_EQ(log, (Log{"should(f:f1,C)", "pre(f:f1,C)", "should(f:f1,A)", "should(f:f1,B)", "pre(f:f1,B)",
                        "B.work(f:f1)", "post(f:f1,B)", "post(f:f1,C)"}));

    // Over a scope: the composite's scope hooks once, its function hooks around A then B per function.
    log.clear();
    recorder.vetoed.clear();
    CG::CompositeFcnTransform empty("E", "");
    empty.apply(f1, recorder);
    // A composite without children still gets its own three hooks, with nothing between pre and
    // post.
    EXPECT_EQ(log, (Log{"should(f:f1,E)", "pre(f:f1,E)", "post(f:f1,E)"}));
}

TEST_F(GroupTest, ScopeCompositePassRunsItsChildren) {
    NamedRecorder recorder(log);
    CG::CompositeScopeTransform composite("C", "");
    composite.addTransform(boost::shared_ptr<CG::ScopeTransform>(new LoggingScopePass(&log, "A")));
    // A function pass fits in a scope composite because it is a scope pass too. It gets scope
    // hooks for C and, inside them, function hooks around its work on g.
    composite.addTransform(boost::shared_ptr<CG::ScopeTransform>(new LoggingFcnPass(&log, "F")));
    recorder.vetoed = "A";
    // The scope and the composite are both called C here, so in should(s:C,C) the first C is the
    // scope and the second the pass.
    composite.apply(C, recorder);
    EXPECT_EQ(log, (Log{"should(s:C,C)", "pre(s:C,C)", "should(s:C,A)", "should(s:C,F)", "pre(s:C,F)",
                        "should(f:g,F)", "pre(f:g,F)", "F.work(f:g)", "post(f:g,F)", "post(s:C,F)",
                        "post(s:C,C)"}));
}

TEST_F(GroupTest, BuilderNestsCompositesInBrackets) {
    auto a = boost::shared_ptr<CG::FcnTransform>(new LoggingFcnPass(&log, "A"));
    auto b = boost::shared_ptr<CG::FcnTransform>(new LoggingFcnPass(&log, "B"));
    auto c = boost::shared_ptr<CG::FcnTransform>(new LoggingFcnPass(&log, "C"));
    CG::CompositeFcnTransformBuilder builder;
    // Each end call closes the innermost open bracket. After inner is closed, c is therefore added
    // to outer again.
    builder.beginCompositeTransform("outer", "the whole")
        .transform("ignored", "not kept", a)
        .beginCompositeTransform("inner", "")
        .transform("", "", b)
        .endCompositeTransform()
        .transform("x", "y", c)
        .endCompositeTransform();
    boost::shared_ptr<CG::CompositeFcnTransform> outer = builder.compositeTransform();
    ASSERT_TRUE(outer);
    EXPECT_EQ(outer->name(), "outer");
    // The three children are a, the inner composite and c. The pass b is counted in inner, and the
    // pointers are the very ones handed in, without the names given along with them.
    ASSERT_EQ(outer->transforms().size(), 3u);
    EXPECT_EQ(outer->transforms()[0], a);
    EXPECT_EQ(outer->transforms()[1]->name(), "inner");
    EXPECT_EQ(outer->transforms()[2], c);
    // Running the finished tree gives depth-first order, with B at the place of its bracket.
    outer->apply(f1, services);
    EXPECT_EQ(log, (Log{"A.work(f:f1)", "B.work(f:f1)", "C.work(f:f1)"}));

    // A new bracket after the first closed starts a new outermost composite.
    builder.beginCompositeTransform("second", "").transform("", "", a);
    // The composite can be asked for while its bracket is still open. The first tree is held by
    // outer and keeps its three children, so starting another does not disturb it, and a may be
    // part of both.
    EXPECT_EQ(builder.compositeTransform()->name(), "second");
    EXPECT_EQ(outer->transforms().size(), 3u);
}

TEST_F(GroupTest, BuilderMisuseIsReported) {
    // Lives through the whole test, so it is cleared after each step to keep the reports of one
    // step out of the next.
    CG::AssertionRecorder recorder;
    CG::CompositeScopeTransformBuilder builder;
    // With no bracket opened yet there is nothing to give, so the result is null and the failed
    // check is recorded.
    EXPECT_FALSE(builder.compositeTransform());
    EXPECT_TRUE(recorder.contains("fCompositeTransform.get() != 0"));
    recorder.clear();
    // Both calls need an open bracket, and without one each adds a single report, which makes the
    // two counted below.
    builder.transform("", "", boost::shared_ptr<CG::ScopeTransform>(new LoggingScopePass(&log, "A")));
    builder.endCompositeTransform();
    EXPECT_EQ(recorder.size(), 2u);
    recorder.clear();
    // An unclosed bracket is part of the tree as it stands.
    builder.beginCompositeTransform("open", "").beginCompositeTransform("inner", "");
    // The inner composite becomes a child as soon as its bracket opens, so open already has one
    // child without any end call.
    EXPECT_EQ(builder.compositeTransform()->transforms().size(), 1u);
    EXPECT_TRUE(recorder.empty());
}

} // namespace
