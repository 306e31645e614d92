/*
 * Runs small logging passes through the driver and checks which of them run, on what and in which
 * order. A pass is found by name in the function or the scope registry, built inside a wrapper,
 * kept in the driver's list and applied to a target under a service. Passes and the recording
 * service write to one log, so hooks and work can be compared as a single sequence. The passes
 * find that log through a global, which the fixture has to set before a pass is built. Further
 * tests cover configurations, ownership of the transforms, and the pool memory kept from one
 * transform to the next.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "krav_xform/driver/driver.hpp"
#include "krav_xform/driver/kravfcntransform.hpp"
#include "krav_xform/driver/kravscopetransform.hpp"
#include "krav_xform/driver/registration.hpp"
#include "passfixture.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"

using passtest::Log;
using passtest::RecordingService;

namespace wraptest {

// Where the driver-built passes below write; the driver builds them with fixed arguments only.
Log* gLog = nullptr;
// Counts destructions of FcnPassA and ScopePassA; the fixture sets it back to zero for each test.
int gDestroyed = 0;

struct FcnPassA : passtest::LoggingFcnPass {
    // The log pointer is read when the pass is built, so a pass made while no fixture is alive
    // would get null.
    FcnPassA() : LoggingFcnPass(gLog, "A") {}
    ~FcnPassA() override { ++gDestroyed; }
};
struct FcnPassB : passtest::LoggingFcnPass {
    FcnPassB() : LoggingFcnPass(gLog, "B") {}
};
struct ScopePassA : passtest::LoggingScopePass {
    ScopePassA() : LoggingScopePass(gLog, "SA") {}
    ~ScopePassA() override { ++gDestroyed; }
};

// A pass the driver builds with arguments, one of them a shared default predicate held by reference.
struct Predicate {
    static const Predicate& shared() {
        // The local static gives one object with one address for the whole run, which lets tests
        // compare predicates by address.
        static const Predicate p;
        return p;
    }
};
struct ArgPass : passtest::LoggingFcnPass {
    ArgPass(bool aFlag, int aLimit, const Predicate& aPredicate)
        : LoggingFcnPass(gLog, "Arg"), fFlag(aFlag), fLimit(aLimit), fPredicate(&aPredicate) {}
    // Assignment is deleted while copying stays possible. The wrapper must show the same pair of
    // properties, which the tests check at compile time.
    ArgPass& operator=(const ArgPass&) = delete;
    ArgPass(const ArgPass&) = default;
    bool fFlag;
    int fLimit;
    const Predicate* fPredicate;
};

// A scope pass that owns something and so cannot be copied.
struct NoCopyPass : passtest::LoggingScopePass {
    NoCopyPass() = default;
    NoCopyPass(const NoCopyPass&) = delete;
    NoCopyPass& operator=(const NoCopyPass&) = delete;
};

// What the context's pool cache keeps when each function's run of the passes below starts.
std::vector<unsigned long long> gKeptAtStart;

// Builds as a large analysis does: a pool that may keep, past the cache's bound, what it gives back for the
// next such build; it is filled and destroyed for each function. Blocks of aBlockBytes: small ones lie in
// chunks, large ones are blocks of their own.
constexpr unsigned long long kBuildBytes = 8ull << 20;
template <unsigned aBlockBytes> struct BuildingPass : passtest::LoggingFcnPass {
    void processFcn(CG::Fcn* aFcn) const override {
        CG_Ctx* ctx = aFcn->ctx();
        // Read before this pass takes a pool, so the entry shows what earlier functions and
        // transforms left in the cache.
        gKeptAtStart.push_back(cg_ctx_kept_bytes(ctx));
        MemPool* p = cg_pool_create(ctx);
        // The limit is twice what the loop below takes, so everything this build used may be kept.
        mempool_keep_up_to(p, 2 * kBuildBytes);
        // The total is rounded up to whole blocks: 8 MB takes 8389 blocks of 1000 bytes or 132
        // blocks of 64000.
        for (unsigned long long made = 0; made < kBuildBytes; made += aBlockBytes)
            mempool_alloc_fast(p, aBlockBytes);
        // Giving the pool back to the context is what leaves its memory in the cache for the next
        // reading.
        cg_pool_destroy(ctx, p);
    }
};
// Builds nothing; aBytes: what it takes in a pool of the plain kind (which takes kept chunks as well).
template <unsigned aBytes> struct ProbePass : passtest::LoggingFcnPass {
    void processFcn(CG::Fcn* aFcn) const override {
        CG_Ctx* ctx = aFcn->ctx();
        // The reading is taken even when aBytes is 0. The loop below then makes no round, and the
        // pool is created and destroyed unused.
        gKeptAtStart.push_back(cg_ctx_kept_bytes(ctx));
        MemPool* p = cg_pool_create(ctx);
        for (unsigned made = 0; made < aBytes; made += 1000)
            mempool_alloc_fast(p, 1000);
        cg_pool_destroy(ctx, p);
    }
};

} // namespace wraptest

// The specialization has to be declared before the wrapper of ArgPass is first instantiated, or
// the general template would be used there.
template <> struct CG::driver::DriverPassArgs<wraptest::ArgPass> {
    // The last tuple element is a reference, so the pass receives the shared predicate itself and
    // not a copy.
    static std::tuple<bool, int, const wraptest::Predicate&> get() {
        return {true, 1024, wraptest::Predicate::shared()};
    }
};

namespace {

using namespace wraptest;
using CG::driver::KRAVFcnTransform;
using CG::driver::KRAVScopeTransform;
using CG::driver::Transform;
using CG::driver::WrappedConfig;

// The condition's source text as the assertion reports it; the comparison is character by
// character, spaces included. compare() answers 0 for equal names, hence the negation.
const char* const kFcnCondition =
    "config == nullptr || (config->wrappedPtr && "
    "!config->wrappedPtr->transformName().compare(GetFcnType<T>::transformName))";
const char* const kScopeCondition =
    "config == nullptr || (config->wrappedPtr && "
    "!config->wrappedPtr->transformName().compare(GetScopeType<T>::transformName))";

class NamedConfig : public CG::driver::Config {
  public:
    // Both counters are optional. They live outside the object, so the name can be counted in a
    // const method and the deletion can still be read once the object is gone.
    explicit NamedConfig(std::string aName, int* aAsked = nullptr, int* aDeleted = nullptr)
        : fName(std::move(aName)), fAsked(aAsked), fDeleted(aDeleted) {}
    ~NamedConfig() override {
        if (fDeleted)
            ++*fDeleted;
    }
    std::string transformName() const override {
        if (fAsked)
            ++*fAsked;
        return fName;
    }
    std::string description() const override { return "test"; }
    bool isDefault() const override { return false; }

  private:
    std::string fName;
    int* fAsked;
    int* fDeleted;
};

struct FcnTarget : CG::driver::FcnTransformable {
    // A null function is stored and handed out as it is, which lets a test give the driver a
    // target without a unit.
    explicit FcnTarget(CG::Fcn* aFcn) : fFcn(aFcn) {}
    CG::Fcn* getFcn() override { return fFcn; }
    CG::Fcn* fFcn;
};
struct ScopeTarget : CG::driver::ScopeTransformable {
    explicit ScopeTarget(CG::Scope* aScope) : fScope(aScope) {}
    CG::Scope* getScope() override { return fScope; }
    CG::Scope* fScope;
};

// Offers the test passes by name, next to the library's table.
class TestDriver : public CG::driver::Driver {
  public:
    // Runs for every fixture, though the registries last for the whole process. Registering a name
    // again is refused and leaves the first factory in place, so repeating it changes nothing.
    static void registerTestPasses() {
        using CG::driver::createTransform;
        registerFcnTransform("FcnPassA", &createTransform<KRAVFcnTransform<FcnPassA>>);
        registerFcnTransform("FcnPassB", &createTransform<KRAVFcnTransform<FcnPassB>>);
        registerFcnTransform("ArgPass", &createTransform<KRAVFcnTransform<ArgPass>>);
        // Stands for a factory that answers without an object, as opposed to the next one, which
        // fails by an exception.
        registerFcnTransform("EmptyFactory", [](WrappedConfig*) { return boost::shared_ptr<Transform>(); });
        // The return type is written out because a lambda that only throws would be deduced to
        // return void and would not fit the registry.
        registerFcnTransform("ThrowingFactory", [](WrappedConfig*) -> boost::shared_ptr<Transform> {
            throw std::runtime_error("no memory");
        });
        registerScopeTransform("ScopePassA", &createTransform<KRAVScopeTransform<ScopePassA>>);
    }
    using Driver::registerFcnTransform;
};

class DriverTest : public passtest::IrFixture {
  protected:
    DriverTest() {
        // Set before any test body can build a pass, since the passes copy this pointer in their
        // constructors.
        gLog = &log;
        gDestroyed = 0;
        TestDriver::registerTestPasses();
        S = makeScope("S");
        f1 = addFcn(S, "f1");
        addFcn(S, "f2");
        // The nested scope with its function g shows that a function pass run on S stays with f1
        // and f2: no expected log mentions g.
        CG::Scope* nested = makeScope("C", S);
        addFcn(nested, "g");
    }
    // The log ends with the fixture, so the global pointer is cleared and not left pointing at it.
    ~DriverTest() override { gLog = nullptr; }
    // Runs the driver on S or on f1.
    void executeOn(CG::driver::Driver& aDriver, bool aOnScope, const CG::Service& aService) {
        FcnTarget fcnTarget(f1);
        ScopeTarget scopeTarget(S);
        if (aOnScope)
            aDriver.execute(scopeTarget, aService);
        else
            aDriver.execute(fcnTarget, aService);
    }
    CG::Scope* S;
    CG::Fcn* f1;
};

// ---- the road from the driver to the service ------------------------------------------------------

struct RoadCase {
    // The label is shown with a failure, because all cases run inside one test.
    const char* what;
    const char* transform; // a registered name: FcnPassA or ScopePassA
    bool onScope;          // the target is the scope S, else the function f1
    const char* vetoed;    // a unit the service refuses, or ""
    Log expected;
};

// "f:" marks a function and "s:" a scope. A refused unit still shows its "should" line but no pre,
// work or post. With f1 refused, f2 is processed as usual and the hooks of S stay paired around
// it.
const RoadCase kRoadCases[] = {
    {"function pass, function",
     "FcnPassA",
     false,
     "",
     {"S.should(f:f1)", "S.pre(f:f1)", "A.work(f:f1)", "S.post(f:f1)"}},
    {"function pass, scope: its own functions, not the nested scope's",
     "FcnPassA",
     true,
     "",
     {"S.should(s:S)", "S.pre(s:S)", "S.should(f:f1)", "S.pre(f:f1)", "A.work(f:f1)", "S.post(f:f1)",
      "S.should(f:f2)", "S.pre(f:f2)", "A.work(f:f2)", "S.post(f:f2)", "S.post(s:S)"}},
    {"function pass, scope, first function vetoed",
     "FcnPassA",
     true,
     "f:f1",
     {"S.should(s:S)", "S.pre(s:S)", "S.should(f:f1)", "S.should(f:f2)", "S.pre(f:f2)", "A.work(f:f2)",
      "S.post(f:f2)", "S.post(s:S)"}},
    {"scope pass, scope",
     "ScopePassA",
     true,
     "",
     {"S.should(s:S)", "S.pre(s:S)", "SA.work(s:S)", "S.post(s:S)"}},
    {"scope pass, scope vetoed", "ScopePassA", true, "s:S", {"S.should(s:S)"}},
    {"scope pass, function: nothing at all", "ScopePassA", false, "", {}},
};

TEST_F(DriverTest, ServiceSeesTheHooksOfEachRoad) {
    for (const RoadCase& c : kRoadCases) {
        SCOPED_TRACE(c.what);
        // The log and the service start afresh for each case, so neither entries nor a veto carry
        // over.
        log.clear();
        RecordingService service("S", log);
        if (*c.vetoed)
            service.veto(c.vetoed);
        CG::driver::Driver driver;
        const bool scopePass = std::string(c.transform) == "ScopePassA";
        // Each kind of pass is only known to its own registry, so the adding method has to match
        // the pass.
        ASSERT_TRUE(scopePass ? driver.addScopeTransform(c.transform, nullptr)
                              : driver.addFcnTransform(c.transform, nullptr));
        executeOn(driver, c.onScope, service);
        EXPECT_EQ(log, c.expected);
    }
}

TEST_F(DriverTest, NullTargetsCallNoHook) {
    // Both kinds of pass are in the list, so each null target meets a pass that would otherwise
    // work on it.
    RecordingService service("S", log);
    CG::driver::Driver driver;
    driver.addFcnTransform("FcnPassA", nullptr);
    driver.addScopeTransform("ScopePassA", nullptr);
    FcnTarget noFcn(nullptr);
    ScopeTarget noScope(nullptr);
    driver.execute(noFcn, service);
    driver.execute(noScope, service);
    EXPECT_TRUE(log.empty());
}

// ---- finding names ---------------------------------------------------------------------------------

TEST_F(DriverTest, NamesAreFoundExactlyAndOnlyInTheirOwnRegistry) {
    CG::driver::Driver driver;
    struct Lookup {
        const char* name;
        bool scope;
        bool found;
    };
    const Lookup lookups[] = {
        {"FcnPassA", false, true},   {"fcnpassa", false, false},   {"FcnPassA ", false, false},
        {" FcnPassA", false, false}, {"FcnPass", false, false},    {"FcnPassAB", false, false},
        {"", false, false},          {"ScopePassA", false, false}, {"ScopePassA", true, true},
        {"FcnPassA", true, false},   {"SCOPEPASSA", true, false},
    };
    // Counts the names found so far. Only FcnPassA as a function pass and ScopePassA as a scope
    // pass succeed, so it ends at 2.
    std::size_t expected = 0;
    for (const Lookup& l : lookups) {
        SCOPED_TRACE(l.name);
        const bool found =
            l.scope ? driver.addScopeTransform(l.name, nullptr) : driver.addFcnTransform(l.name, nullptr);
        EXPECT_EQ(found, l.found);
        expected += l.found;
        // A name that is not found must leave the list as it was, so the size is compared after
        // every lookup.
        EXPECT_EQ(driver.transforms().size(), expected);
    }
    // A null name is answered like an unknown one.
    EXPECT_FALSE(driver.addFcnTransform(nullptr, nullptr));
}

TEST_F(DriverTest, CloseNamesOfAnUnknownName) {
    using CG::driver::Driver;
    using CG::driver::TransformNameMatch;
    // The name differs from the registered one in case and by a trailing blank. An exact lookup
    // refuses it, but it still leads the suggestions.
    const auto close = Driver::closeTransformNames("fcnpassa ");
    ASSERT_FALSE(close.empty());
    EXPECT_EQ(close[0], (TransformNameMatch{"FcnPassA", false}));
    // The name of a pass of the other kind is close to itself.
    const auto other = Driver::closeTransformNames("ScopePassA");
    ASSERT_FALSE(other.empty());
    // The flag is true for a scope pass, so a caller can tell that the name exists but was asked
    // for as the wrong kind.
    EXPECT_EQ(other[0], (TransformNameMatch{"ScopePassA", true}));
    EXPECT_TRUE(Driver::closeTransformNames("Unrelated").empty());
    EXPECT_TRUE(Driver::closeTransformNames("").empty());
    // The second argument caps the number of suggestions.
    EXPECT_LE(Driver::closeTransformNames("FcnPass", 2).size(), 2u);
}

TEST_F(DriverTest, RegisteredNamesKeepTheirFirstFactory) {
    // The second factory would build FcnPassB under the same name. The run below logs A, so the
    // first factory was kept.
    EXPECT_FALSE(TestDriver::registerFcnTransform("FcnPassA",
                                                  &CG::driver::createTransform<KRAVFcnTransform<FcnPassB>>));
    CG::driver::Driver driver;
    driver.addFcnTransform("FcnPassA", nullptr);
    FcnTarget target(f1);
    // This service writes nothing to the log, so only the work of the passes appears there.
    CG::DefaultServices service;
    driver.execute(target, service);
    EXPECT_EQ(log, (Log{"A.work(f:f1)"}));
    const auto names = CG::driver::Driver::fcnTransformNames();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(std::count(names.begin(), names.end(), "FcnPassA"), 1);
}

// Runs in a fresh process, where no request has filled either registry yet.
TEST(DriverRegistry, EachRegistryIsFilledByTheFirstRequestOfItsKind) {
    // The derived class opens the driver's fill state to the test without making it public.
    struct Probe : CG::driver::Driver {
        static bool fcnFilled() { return isFcnRegistryFilled(); }
        static bool scopeFilled() { return isScopeRegistryFilled(); }
    };
    // In this style googletest starts the test program again for the child, so registries filled
    // by earlier tests do not show there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // What the child finds out is lost with its process, so the result travels in the exit code: 0
    // when all steps held. An unknown name is enough to fill a registry, because the table has to
    // be there before the lookup can fail.
    EXPECT_EXIT(
        {
            bool ok = !Probe::fcnFilled() && !Probe::scopeFilled();
            CG::driver::Driver first;
            first.addScopeTransform("NoSuchPass", nullptr);
            ok = ok && Probe::scopeFilled() && !Probe::fcnFilled();
            CG::driver::Driver second;
            second.addFcnTransform("NoSuchPass", nullptr);
            ok = ok && Probe::fcnFilled();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- the list --------------------------------------------------------------------------------------

TEST_F(DriverTest, TransformsRunInTheOrderAddedEachOverTheWholeTarget) {
    CG::driver::Driver driver;
    ASSERT_TRUE(driver.addFcnTransform("FcnPassA", nullptr));
    ASSERT_TRUE(driver.addFcnTransform("FcnPassB", nullptr));
    ASSERT_TRUE(driver.addFcnTransform("FcnPassA", nullptr));
    // Adding the same name twice builds two objects, so the repeated pass shares no state with the
    // first.
    EXPECT_NE(driver.transforms()[0].get(), driver.transforms()[2].get());
    ScopeTarget target(S);
    CG::DefaultServices service;
    driver.execute(target, service);
    // The first transform finishes both functions before the second begins; the order is not
    // function by function.
    EXPECT_EQ(log, (Log{"A.work(f:f1)", "A.work(f:f2)", "B.work(f:f1)", "B.work(f:f2)", "A.work(f:f1)",
                        "A.work(f:f2)"}));
    log.clear();
    driver.execute(target, service); // the same objects again
    // Three transforms over two functions give six entries, so running did not use up the list.
    EXPECT_EQ(log.size(), 6u);
}

TEST_F(DriverTest, EmptyAndFlushedDriversRunNothing) {
    CG::driver::Driver driver;
    ScopeTarget target(S);
    CG::DefaultServices service;
    driver.execute(target, service);
    // Flushing an empty list is allowed and leaves the driver usable.
    driver.flush();
    driver.addScopeTransform("ScopePassA", nullptr);
    driver.flush();
    EXPECT_TRUE(driver.transforms().empty());
    // The driver held the only reference, so the flush destroyed the pass.
    EXPECT_EQ(gDestroyed, 1);
    driver.execute(target, service);
    EXPECT_TRUE(log.empty());
    driver.addScopeTransform("ScopePassA", nullptr); // filled again after a flush
    driver.execute(target, service);
    EXPECT_EQ(log, (Log{"SA.work(s:S)"}));
}

TEST_F(DriverTest, CopiesShareTheTransformObjects) {
    CG::driver::Driver driver;
    driver.addFcnTransform("FcnPassA", nullptr);
    CG::driver::Driver copy(driver);
    ASSERT_EQ(copy.transforms().size(), 1u);
    EXPECT_EQ(copy.transforms()[0].get(), driver.transforms()[0].get());
    // The copy has its own list of shared pointers. Flushing it drops only its references, and the
    // pass lives on through the first driver.
    copy.flush();
    EXPECT_EQ(driver.transforms().size(), 1u);
    EXPECT_EQ(gDestroyed, 0);
    CG::driver::Driver assigned;
    assigned = driver;
    EXPECT_EQ(assigned.transforms()[0].get(), driver.transforms()[0].get());
}

TEST_F(DriverTest, AddTakesAnyTransformOver) {
    CG::driver::Driver driver;
    boost::shared_ptr<Transform> t(new KRAVScopeTransform<ScopePassA>(nullptr));
    Transform* raw = t.get();
    driver.add(std::move(t));
    // The pointer was moved into the list, so the caller keeps no share in the transform.
    EXPECT_FALSE(t);
    EXPECT_EQ(driver.transforms()[0].get(), raw);
}

TEST_F(DriverTest, FactoryFailuresLeaveTheListAsItWas) {
    CG::driver::Driver driver;
    driver.addFcnTransform("FcnPassA", nullptr);
    {
        // The recorder collects the report so that the test can look at it, and the block ends it
        // before the next factory is tried.
        CG::AssertionRecorder recorder;
        EXPECT_FALSE(driver.addFcnTransform("EmptyFactory", nullptr));
        ASSERT_EQ(recorder.size(), 1u);
        EXPECT_EQ(recorder.reports()[0].text, "transform.get() != nullptr");
    }
    // The exception passes through the driver to the caller. The list still holds only the
    // transform added first.
    EXPECT_THROW(driver.addFcnTransform("ThrowingFactory", nullptr), std::runtime_error);
    EXPECT_EQ(driver.transforms().size(), 1u);
}

// ---- configurations --------------------------------------------------------------------------------

TEST_F(DriverTest, ConfigurationMustNameThePassExactly) {
    struct ConfigCase {
        const char* name;
        bool accepted;
    };
    // The accepted name is the prefix "KRAV." followed by the class name, with case and length
    // exact: a missing prefix, a shorter name or a trailing blank is refused.
    const ConfigCase cases[] = {
        {"KRAV.FcnPassA", true},   {"FcnPassA", false},       {"krav.fcnpassa", false},
        {"KRAV.FCNPASSA", false},  {"KRAV.FcnPass", false},   {"KRAV.", false},
        {"KRAV.FcnPassAB", false}, {"KRAV.FcnPassA ", false}, {"", false},
        {"KRAV.FcnPassB", false},
    };
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        // The handle takes the configuration over and deletes it with the last handle, so the test
        // does not free it.
        WrappedConfig config(new NamedConfig(c.name, &asked));
        CG::AssertionRecorder recorder;
        CG::driver::Driver driver;
        EXPECT_TRUE(driver.addFcnTransform("FcnPassA", &config));
        // The name is asked for once whether it fits or not.
        EXPECT_EQ(asked, 1);
        if (c.accepted) {
            EXPECT_TRUE(recorder.empty());
        } else {
            // A wrong name is reported, yet the call above still answered true and the transform
            // was added.
            ASSERT_EQ(recorder.size(), 1u);
            EXPECT_EQ(recorder.reports()[0],
                      (CG::AssertionReport{"krav_xform/export/include/krav_xform/driver/kravfcntransform",
                                           recorder.reports()[0].line, kFcnCondition}));
        }
        // Built all the same, and it runs.
        log.clear();
        FcnTarget target(f1);
        CG::DefaultServices service;
        driver.execute(target, service);
        EXPECT_EQ(log, (Log{"A.work(f:f1)"}));
    }
}

TEST_F(DriverTest, EmptyHandleAndScopeWrappersReportTheirCondition) {
    CG::AssertionRecorder recorder;
    // The cast picks the constructor that takes a raw pointer; a handle can also be made from a
    // shared pointer.
    WrappedConfig empty(static_cast<CG::driver::Config*>(nullptr));
    // The handle is there but holds no configuration, which fails the second half of the
    // condition. Passing no handle at all meets the first half and reports nothing, as noConfig
    // shows below.
    KRAVFcnTransform<FcnPassA> fcnWrapper(&empty);
    ASSERT_EQ(recorder.size(), 1u);
    EXPECT_EQ(recorder.reports()[0].text, kFcnCondition);

    recorder.clear();
    WrappedConfig fcnName(new NamedConfig("KRAV.FcnPassA"));
    // The name carries the prefix but belongs to a function pass, so the scope wrapper reports its
    // own condition under its own file.
    KRAVScopeTransform<ScopePassA> scopeWrapper(&fcnName);
    ASSERT_EQ(recorder.size(), 1u);
    EXPECT_EQ(recorder.reports()[0].file, "krav_xform/export/include/krav_xform/driver/kravscopetransform");
    EXPECT_EQ(recorder.reports()[0].text, kScopeCondition);

    recorder.clear();
    WrappedConfig scopeName(new NamedConfig("KRAV.ScopePassA"));
    KRAVScopeTransform<ScopePassA> accepted(&scopeName);
    KRAVFcnTransform<FcnPassA> noConfig(nullptr);
    EXPECT_TRUE(recorder.empty());
}

TEST_F(DriverTest, HandleKeepsItsConfigurationAliveAfterTheCall) {
    int deleted = 0;
    {
        // Declared in the outer block so that it outlives both the driver and the handle the
        // configuration came with.
        WrappedConfig outer(static_cast<CG::driver::Config*>(nullptr));
        {
            WrappedConfig handle(new NamedConfig("KRAV.FcnPassA", nullptr, &deleted));
            CG::driver::Driver driver;
            driver.addFcnTransform("FcnPassA", &handle);
            // Assigning shares the configuration, so the end of the inner block deletes nothing.
            outer = handle;
        }
        EXPECT_EQ(deleted, 0);
        boost::shared_ptr<CG::driver::Config> shared = outer.wrappedPtr;
        WrappedConfig fromShared(shared);
        EXPECT_EQ(fromShared.wrappedPtr.get(), shared.get());
    }
    // Three holders ended with the block: outer, shared and fromShared. A count of exactly 1 shows
    // that they shared one ownership.
    EXPECT_EQ(deleted, 1);
}

// ---- the wrappers ----------------------------------------------------------------------------------

TEST_F(DriverTest, ConfigurationNamesComeFromTheClassName) {
    // The name is made from the class name without its namespace: wraptest does not appear in it.
    EXPECT_STREQ(CG::driver::GetFcnType<FcnPassA>::transformName, "KRAV.FcnPassA");
    EXPECT_STREQ(CG::driver::GetScopeType<ScopePassA>::transformName, "KRAV.ScopePassA");
    EXPECT_STREQ(CG::driver::GetFcnType<ArgPass>::transformName, "KRAV.ArgPass");
}

TEST_F(DriverTest, WrapperBuildsThePassWithItsFixedArguments) {
    KRAVFcnTransform<ArgPass> one(nullptr), two(nullptr);
    EXPECT_TRUE(one.fFlag);
    EXPECT_EQ(one.fLimit, 1024);
    // Equal addresses show that the reference came through the argument tuple without a copy.
    EXPECT_EQ(one.fPredicate, &Predicate::shared());
    EXPECT_EQ(two.fPredicate, one.fPredicate);
    KRAVFcnTransform<ArgPass> copy(one);
    EXPECT_EQ(copy.fPredicate, one.fPredicate);
    // The wrapper takes over what its pass allows: ArgPass forbids assignment, FcnPassA permits
    // it, and NoCopyPass forbids copying as well.
    static_assert(!std::is_copy_assignable_v<KRAVFcnTransform<ArgPass>>);
    static_assert(std::is_copy_assignable_v<KRAVFcnTransform<FcnPassA>>);
    static_assert(!std::is_copy_constructible_v<KRAVScopeTransform<NoCopyPass>>);
    static_assert(!std::is_copy_assignable_v<KRAVScopeTransform<NoCopyPass>>);
}

TEST_F(DriverTest, WrappersAreDriverTransformsOfTheirKind) {
    KRAVFcnTransform<FcnPassA> fcnWrapper(nullptr);
    KRAVScopeTransform<ScopePassA> scopeWrapper(nullptr);
    EXPECT_EQ(fcnWrapper.getTransformKind(), Transform::FcnKind);
    EXPECT_EQ(scopeWrapper.getTransformKind(), Transform::ScopeKind);
    // The numbers themselves are pinned, so adding a kind before these two in the enumeration
    // makes the test fail.
    EXPECT_EQ(static_cast<int>(Transform::FcnKind), 5);
    EXPECT_EQ(static_cast<int>(Transform::ScopeKind), 6);
    // The wrapper answers the name the pass gives itself, not the configuration name
    // "KRAV.FcnPassA".
    EXPECT_EQ(fcnWrapper.name(), "A");
    // The driver base comes first.
    EXPECT_EQ(static_cast<void*>(static_cast<Transform*>(&fcnWrapper)), static_cast<void*>(&fcnWrapper));

    boost::shared_ptr<Transform> other(new KRAVFcnTransform<FcnPassB>(nullptr));
    // Neither wrapper takes another transform in. std::move only offers the pointer; as the call
    // refuses it, it stays filled and can be offered again.
    EXPECT_FALSE(fcnWrapper.add(std::move(other)));
    EXPECT_TRUE(other);
    EXPECT_FALSE(scopeWrapper.add(std::move(other)));
    EXPECT_TRUE(other);
}

TEST_F(DriverTest, DeletingThroughEitherBaseDestroysThePassOnce) {
    Transform* viaDriver = new KRAVFcnTransform<FcnPassA>(nullptr);
    delete viaDriver;
    EXPECT_EQ(gDestroyed, 1);
    // The same kind of wrapper is deleted through its pass base here, so both bases need a virtual
    // destructor to reach the whole object.
    CG::ScopeTransform* viaPass = new KRAVScopeTransform<ScopePassA>(nullptr);
    delete viaPass;
    EXPECT_EQ(gDestroyed, 2);
}

TEST_F(DriverTest, WrapperApplyRunsThePassUnderTheService) {
    RecordingService service("S", log);
    KRAVFcnTransform<FcnPassA> wrapper(nullptr);
    wrapper.apply(f1, service);
    // The casts choose between the function and the scope overload, since a bare null would fit
    // either. Neither call adds to the log.
    wrapper.apply(static_cast<CG::Fcn*>(nullptr), service);
    wrapper.apply(static_cast<CG::Scope*>(nullptr), service);
    EXPECT_EQ(log, (Log{"S.should(f:f1)", "S.pre(f:f1)", "A.work(f:f1)", "S.post(f:f1)"}));
    // The pass saw the very service given to apply(), not a copy.
    EXPECT_EQ(wrapper.fSeen, &service);
}

// ---- memory between transforms ---------------------------------------------------------------------

// What a transform's builds kept for a build again stays while the builds take it (the next function's, the
// next transform's over the same functions) and goes back at the end of a transform that took none of it,
// and at the end of the driver's list.
TEST_F(DriverTest, MemoryKeptForTheNextBuildStaysWhileBuildsTakeIt) {
    // The context's cache keeps 4 MB within its bound; a build leaves twice that past it.
    constexpr unsigned long long kBound = 4ull << 20;
    // One letter of steps adds one transform. The letters of kept are the readings in the order
    // they are made, one per transform and function, plus one after the run.
    struct Case {
        const char* what;
        bool onScope;      // S's f1 and f2, else f1 alone
        const char* steps; // B: BuildingPass of small blocks, b: of large ones, P: ProbePass, p: one that
                           // takes 256 KB
        const char* kept;  // at each function's start, then after the last: L within the bound, G past it
    };
    // In "BPB" on S the readings are L and G for the first build, G and G for the probe that uses
    // nothing, then L and G for the second build and L at the end. On f1 alone, each transform
    // ends before another build can take what it left, so all readings are low.
    const Case cases[] = {
        {"one build a transform: nothing takes what it left", false, "BBP", "LLLL"},
        {"each build takes the last one's, and a transform that builds nothing gives it back", true, "BBP",
         "LGGGGGL"},
        {"a build after the memory went starts afresh", true, "BPB", "LGGGLGL"},
        {"large blocks as chunks", true, "bbP", "LGGGGGL"},
        {"what pools of no build take counts for nothing", true, "Bp", "LGGGL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gKeptAtStart.clear();
        CG::driver::Driver driver;
        for (const char* s = c.steps; *s; ++s)
            driver.add(*s == 'B'   ? boost::shared_ptr<Transform>(new KRAVFcnTransform<BuildingPass<1000>>(nullptr))
                       : *s == 'b' ? boost::shared_ptr<Transform>(new KRAVFcnTransform<BuildingPass<64000>>(nullptr))
                       : *s == 'P' ? boost::shared_ptr<Transform>(new KRAVFcnTransform<ProbePass<0>>(nullptr))
                                   : boost::shared_ptr<Transform>(new KRAVFcnTransform<ProbePass<256000>>(nullptr)));
        // The service writes to the fixture's log, which is not compared here; only the readings
        // count.
        RecordingService service("S", log);
        executeOn(driver, c.onScope, service);
        // The last reading comes after the whole list has run, when the driver should have given
        // back what was kept.
        gKeptAtStart.push_back(cg_ctx_kept_bytes(ctx));
        // Two functions and three transforms, for example, must give 2 * 3 + 1 = 7 readings.
        ASSERT_EQ(gKeptAtStart.size(), std::strlen(c.kept));
        for (std::size_t i = 0; i < gKeptAtStart.size(); ++i) {
            SCOPED_TRACE(i);
            if (c.kept[i] == 'L') {
                EXPECT_LE(gKeptAtStart[i], kBound);
            } else if (!kMempoolSanitized) {
                // The threshold is 4 MB plus half a build, 8 MB in all, so G means that a good
                // part of the build was kept and not just a little over the bound. The check is
                // left out when the pools run sanitized.
                EXPECT_GT(gKeptAtStart[i], kBound + kBuildBytes / 2);
            }
        }
        // Nothing of one case is left for the next.
        cg_ctx_give_back_kept_for_builds(ctx);
    }
}

} // namespace
