// Location logging: the record types, the loggable paths and iteration nests, the generated logging and
// table initialisation functions run in the interpreter, the context's registry and the knob-names tag.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/interptools.hpp"
#include "krav_xform/dom_core/utility/locationlogginginstrumentation.hpp"
#include "krav_xform/featureflags.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/constructionfacade.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/print/prettyprinter.hpp"
#include "voxr/sanity/sanitychecker.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/var/var.hpp"
#include "tyxo/tyxo.hpp"

namespace {

using namespace CG;
using namespace CG::LOGGING;

// Also the initial values of a record: SimMin starts at plus infinity and SimMax at minus
// infinity, so the first ordinary number logged replaces both. A record that still has them was
// never written.
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

class LocationLogging : public ::testing::Test {
  protected:
    // The initialisers run in the order in which the members are declared, so fCtx has to stay
    // ahead of the two factories that are built from it.
    LocationLogging() : fCtx(cg_ctx_create()), fPool(mempool_create("loclog_test")), fTypes(fCtx), fConsts(fCtx) {}
    ~LocationLogging() override {
        // The logging context is registered under fCtx, so it goes first, while fCtx still exists.
        // The call does nothing if a test created none or has destroyed it already.
        LocationLoggingCtx::destroy(fCtx);
        mempool_destroy(fPool);
        cg_ctx_destroy(fCtx);
    }

    // drive(x0..x{k-1}: T, idx) -> (y, records[, hist]): initialises the tables, logs each x at idx and
    // hands the tables back.
    struct Run {
        // In the order in which drive declares its outputs, y first. Stays empty if the
        // interpreter threw.
        std::vector<Const*> outs;
        Fcn* log = nullptr;
        Fcn* drive = nullptr;
    };
    // With aMake, the inputs have the types aInTypes and the one logged value is aMake of them (the
    // interpreter takes no aggregate arguments).
    using Maker = std::function<Expr*(CoreConstructionFacade&, const std::vector<Var*>&)>;
    // Leaves its logging context registered when it returns, so that r.log can still be examined.
    // A test that calls it more than once destroys the context between runs. aInTypes must have an
    // entry for each value when aMake is given.
    Run logValues(Type* aType, const std::vector<Const*>& aValues, int aIndex, int aNumRecords, bool aHist,
                  const std::vector<Type*>& aInTypes = {}, const Maker& aMake = Maker()) {
        // The tables live in drive's own scope, so the interpreter holds them for the run.
        Type* recordsT = fTypes.colMajorVectorType(loggedDataType(fCtx, aHist ? 256 : 0), aNumRecords);
        Type* histT = fTypes.colMajorVectorType(loggedHistType(fCtx, aHist ? 256 : 0), aHist ? aNumRecords : 0);
        FcnBuilder b(fCtx->rootScope(), "drive");
        std::vector<Var*> xs;
        for (std::size_t i = 0; i < aValues.size(); ++i)
            xs.push_back(b.createInput(aMake ? aInTypes.at(i) : aType, ("x" + std::to_string(i)).c_str()));
        Var* idx = b.createInput(fTypes.indexType(), "idx");
        Var* y = b.createOutput(aType, "y");
        // Records hold pointers, which do not come back as constants: hand back their fields instead.
        Type* dblN = fTypes.colMajorVectorType(fTypes.doubleType(), aNumRecords);
        Var* mins = b.createOutput(dblN, "mins");
        Var* maxs = b.createOutput(dblN, "maxs");
        Var* ints = b.createOutput(fTypes.colMajorVectorType(fTypes.boolType(), aNumRecords), "ints");
        // Five counters for each record in one flat vector: counter j of record k sits at 5 * k +
        // j. With two records, the total of record 1 is element 8.
        Var* counts = aHist ? b.createOutput(fTypes.colMajorVectorType(fTypes.doubleType(), 5 * aNumRecords), "counts") : nullptr;
        Var* pos = aHist ? b.createOutput(fTypes.colMajorVectorType(fTypes.doubleType(), 256), "pos") : nullptr;
        Var* neg = aHist ? b.createOutput(fTypes.colMajorVectorType(fTypes.doubleType(), 256), "neg") : nullptr;
        (void)recordsT;
        (void)histT;
        Run r;
        r.drive = b.create();
        r.drive->setCfg(Cfg::create(fCtx, r.drive));
        // The tables become locals of drive, which is why the function and its graph must exist
        // before the context is created. Their number of records is fixed just below, before any
        // code refers to them.
        LocationLoggingCtx::create(fCtx, r.drive->localScope(), aHist, true);
        LocationLoggingCtx* c = LocationLoggingCtx::get(fCtx);
        Var* dt = c->finalizeDataTablesVar(aNumRecords);
        Var* ht = aHist ? c->makeHistTablesVar(aNumRecords) : nullptr;
        CoreConstructionFacade f(r.drive);
        // The facade builds the body of drive, but helper functions it needs, such as the logging
        // function, go into the root scope.
        f.setDefaultUtilityFcnScope(fCtx->rootScope());
        r.log = c->createLoggingFcn(f, aType);
        // The parameter's type has an open size, while the table variable has a fixed number of
        // records. The argument is therefore cast to the type read from the finished function.
        Type* tableType = r.log->inputVar(1)->type();
        f.beginControlFlowStack();
        auto logOne = [&](Expr* aValue) {
            // The logging function returns its input, so the call can stand wherever the value was
            // used. Since y is assigned on every call, it ends up with the last value logged.
            f.assignS(y, f.callE(r.log, {aValue, f.castE(f.varE(dt), tableType), f.readVarE(idx)}));
        };
        if (aMake)
            logOne(aMake(f, xs));
        else
            for (Var* x : xs)
                logOne(f.readVarE(x));
        // Runs after all the logging, so the outputs show the final state of each record.
        for (int k = 0; k < aNumRecords; ++k) {
            auto field = [&](Var* aTables, const char* aName) {
                // Builds the expression for one named field of record k, in either the data table
                // or the histogram table.
                return f.structMemberE(f.matrixElementRefE(f.varE(aTables), f.indexConst(k)), aName);
            };
            f.assignS(f.matrixElementRefE(f.varE(mins), f.indexConst(k)), field(dt, "SimMin"));
            f.assignS(f.matrixElementRefE(f.varE(maxs), f.indexConst(k)), field(dt, "SimMax"));
            f.assignS(f.matrixElementRefE(f.varE(ints), f.indexConst(k)), field(dt, "IsAlwaysInteger"));
            if (!aHist)
                continue;
            const char* names[] = {"NumberOfZeros", "NumberOfPositiveValues", "NumberOfNegativeValues",
                                   "TotalNumberOfValues", "SimSum"};
            for (int j = 0; j < 5; ++j)
                f.assignS(f.matrixElementRefE(f.varE(counts), f.indexConst(5 * k + j)), field(ht, names[j]));
            // Only record 0 hands back its bins, as pos and neg have room for one record's 256
            // values. Tests that look at bins therefore log at index 0.
            if (k == 0) {
                f.assignS(pos, field(ht, "HistogramOfPositiveValues"));
                f.assignS(neg, field(ht, "HistogramOfNegativeValues"));
            }
        }
        f.endControlFlowStack();
        // Called after the body has been built, yet it takes effect first: the call of the
        // initialising function is put at the start of drive. Without it the comparisons would
        // work on records that hold no starting values.
        c->initDataTable(r.drive);
        // One argument for each input value and a last one for idx, matching the order in which
        // the inputs were created.
        InterpTools::Args args(fPool, static_cast<int>(aValues.size()) + 1);
        for (std::size_t i = 0; i < aValues.size(); ++i)
            args[static_cast<int>(i)] = aValues[i];
        args[static_cast<int>(aValues.size())] = fConsts.indexConst(aIndex);
        // Setting this environment variable prints both generated functions to stderr, which helps
        // when a run gives an unexpected number.
        if (getenv("LOCLOG_DUMP")) {
            PrettyPrinter p(fCtx, false);
            std::cerr << p.fcnText(r.log) << p.fcnText(r.drive);
        }
        // The table parameter is a matrix of open size: the interpreter takes such a matrix only with
        // its testing switch on.
        KQFEAT_EnableMultiWordIREvaluation->setValue(1);
        // An interpreter error becomes a test failure with its key and the node concerned, and the
        // function still goes on to switch the flag off.
        try {
            r.outs = InterpTools::runInterpreterOutputsThrowErrors(r.drive, &args);
        } catch (const CGI::InterpError& e) {
            ADD_FAILURE() << e.key() << " " << e.type() << " at " << (e.getNode() ? PrettyPrinter(fCtx, false).objText(e.getNode()) : std::string("?"));
        }
        // The switch is global, so it is put back for the tests that follow in the same process.
        KQFEAT_EnableMultiWordIREvaluation->setValue(0);
        return r;
    }
    // Output aOut (1 mins, 2 maxs, 3 ints, 4 counts, 5 pos, 6 neg), element aIndex.
    static double out(const Run& aRun, int aOut, int aIndex) {
        // Covers runs that threw as well as outputs that were not created, such as the counters
        // without histograms. The caller gets NaN, which compares unequal to any expected number.
        if (aRun.outs.size() <= static_cast<std::size_t>(aOut) || !aRun.outs[aOut]) {
            ADD_FAILURE() << "the run gave no output " << aOut;
            return std::nan("");
        }
        // Needs a matrix constant. Output 0 has the logged type itself and may be a scalar, so it
        // isn't read through here; NegativeIndexTouchesNoRecord casts it on its own.
        return static_cast<StaticMatrixConst*>(aRun.outs[aOut])->elementDoubleValue(aIndex);
    }
    static double minOf(const Run& aRun, int aK) { return out(aRun, 1, aK); }
    static double maxOf(const Run& aRun, int aK) { return out(aRun, 2, aK); }
    static double intOf(const Run& aRun, int aK) { return out(aRun, 3, aK); }
    // Counter aJ of histogram record aK: zeros, positives, negatives, total, sum.
    static double countOf(const Run& aRun, int aK, int aJ) { return out(aRun, 4, 5 * aK + aJ); }

    // Declaration order matters here, as the constructor builds the factories from fCtx.
    CG_Ctx* fCtx;
    MemPool* fPool;
    TypeFactory fTypes;
    ConstFactory fConsts;
};

std::vector<Const*> doubles(ConstFactory& aConsts, std::initializer_list<double> aValues) {
    std::vector<Const*> r;
    for (double d : aValues)
        r.push_back(aConsts.doubleConst(d));
    return r;
}


TEST_F(LocationLogging, RecordTypesHaveTheContractsFieldsInOrder) {
    // Both calls use the same number of bins. The last field of the data record points to the
    // histogram record, and the check below expects exactly the type h.
    StructType* d = loggedDataType(fCtx, 256);
    StructType* h = loggedHistType(fCtx, 256);
    EXPECT_STREQ(d->name(), "zubrtLocationLoggingDataType");
    EXPECT_STREQ(h->name(), "zubrtLocationLoggingHistogramType");
    const std::vector<std::pair<const char*, Type*>> dataFields = {
        {"SimMin", fTypes.doubleType()},      {"SimMax", fTypes.doubleType()},
        {"OverflowWraps", fTypes.sint32T()},  {"Saturations", fTypes.sint32T()},
        {"IsAlwaysInteger", fTypes.boolType()}, {"HistogramTable", fTypes.pointerType(h)}};
    // Stops before the loop if the count differs, since the loop indexes both the type and the
    // expected list. Reordering the fields fails the test even when their names and types stay the
    // same.
    ASSERT_EQ(d->numFields(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_STREQ(d->fieldName(i), dataFields[i].first);
        // Types are compared by address, which relies on the factory returning the same object for
        // the same type.
        EXPECT_EQ(d->fieldType(i), dataFields[i].second) << dataFields[i].first;
    }
    const char* histNames[] = {"NumberOfZeros", "NumberOfPositiveValues", "NumberOfNegativeValues",
                               "TotalNumberOfValues", "SimSum", "HistogramOfPositiveValues",
                               "HistogramOfNegativeValues"};
    ASSERT_EQ(h->numFields(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_STREQ(h->fieldName(i), histNames[i]);
        EXPECT_EQ(h->fieldType(i), i < 5 ? static_cast<Type*>(fTypes.doubleType())
                                         : fTypes.colMajorVectorType(fTypes.doubleType(), 256));
    }
    // Without histograms the bins are empty vectors.
    EXPECT_EQ(loggedHistType(fCtx, 0)->fieldType(5), fTypes.colMajorVectorType(fTypes.doubleType(), 0));
}

TEST_F(LocationLogging, LoggableTypesAndPaths) {
    Type* dbl = fTypes.doubleType();
    // Zero rows and three columns, so the matrix has no elements and there is nothing to log.
    Type* empty = fTypes.matrixType(dbl, {0, 3});
    Type* ptr = fTypes.pointerType(dbl);
    AggregateTypeField e1{fCtx->cgString("e1"), empty}, e2{fCtx->cgString("e2"), empty};
    AggregateTypeField p1{fCtx->cgString("p1"), ptr}, dd{fCtx->cgString("d"), dbl};
    struct Case {
        const char* what;
        Type* type;
        bool loggable;
    } cases[] = {
        {"double", dbl, true},
        {"int8 matrix", fTypes.matrixType(fTypes.sint8T(), {2, 2}), true},
        {"complex single", fTypes.complexType(fTypes.singleType()), true},
        {"bool", fTypes.boolType(), true},
        {"empty matrix", empty, false},
        {"struct of empty matrices", fTypes.structType("SE", {e1, e2}), false},
        {"struct with a double among pointers", fTypes.structType("SP", {p1, dd}), true},
        {"struct without fields", fTypes.structType("S0", static_cast<const AggregateTypeField*>(nullptr), 0), false},
        {"pointer", ptr, false},
    };
    // The rule behind the table is that one leaf with a loggable value is enough. A double beside
    // a pointer makes a struct loggable, while empty matrices, pointers and a struct without
    // fields contribute nothing.
    for (const Case& c : cases)
        EXPECT_EQ(typeIsLoggable(c.type), c.loggable) << c.what;

    std::vector<std::string> out;
    // A plain double has no field to name, so the list stays empty although the type itself is
    // loggable.
    collectLoggableFieldsInType(dbl, out);
    EXPECT_TRUE(out.empty());
    AggregateTypeField fc{fCtx->cgString("c"), fTypes.colMajorVectorType(fTypes.sint16T(), 3)};
    AggregateTypeField fd{fCtx->cgString("d"), fTypes.boolType()};
    Type* inner = fTypes.structType("Inner", {fc, fd});
    AggregateTypeField fa{fCtx->cgString("a"), dbl}, fb{fCtx->cgString("b"), inner},
        fe{fCtx->cgString("e"), empty};
    Type* outer = fTypes.structType("Outer", {fa, fe, fb});
    // Shows that the paths are added behind what the list already holds.
    out.push_back("kept");
    collectLoggableFieldsInType(outer, out);
    // e is left out because it is empty. b appears only through its leaves, and the vector c
    // counts as one leaf, not as three.
    EXPECT_EQ(out, (std::vector<std::string>{"kept", "a", "b.c", "b.d"}));
    std::vector<Path> paths;
    allPathsInType(fTypes.matrixType(fTypes.complexType(dbl), {2, 2}), paths);
    // A matrix of complex numbers has a single path, printed as the empty string. Real and
    // imaginary parts don't get paths of their own.
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].size(), 1u);
    EXPECT_EQ(pathToString(paths[0]), "");
}

// The two calls work as a pair: begin opens the loops and reports how many, and end must be given
// that number to close them again.
TEST_F(LocationLogging, IterationNestsOpenOneLoopPerMatrixLevel) {
    AggregateTypeField fc{fCtx->cgString("c"), fTypes.colMajorVectorType(fTypes.sint16T(), 3)};
    AggregateTypeField fd{fCtx->cgString("d"), fTypes.boolType()};
    Type* inner = fTypes.structType("Inner", {fc, fd});
    AggregateTypeField fb{fCtx->cgString("b"), inner};
    Type* s = fTypes.structType("Outer", {fb});
    struct Case {
        Type* type;
        const char* path;
        int loops;
        Type* leaf;
    } cases[] = {
        {fTypes.matrixType(s, {2, 2}), "b.c", 2, fTypes.sint16T()},
        {fTypes.matrixType(s, {2, 2}), "b.d", 1, fTypes.boolType()},
        {fTypes.doubleType(), "", 0, fTypes.doubleType()},
        {fTypes.matrixType(fTypes.doubleType(), {3, 2}), "", 1, fTypes.doubleType()},
    };
    // For b.c in a 2 by 2 matrix of structs, one loop walks the four structs and a second one the
    // three elements of c, giving 2. b.d needs just the outer loop. The 3 by 2 matrix is walked by
    // one loop as well, so the number of dimensions doesn't matter.
    for (const Case& c : cases) {
        FcnBuilder b(fCtx->rootScope(), nullptr);
        Var* x = b.createInput(c.type, "x");
        Var* y = b.createOutput(c.leaf, "y");
        Fcn* f = b.create();
        CoreConstructionFacade cf(f);
        cf.beginControlFlowStack();
        // Starts at a value that no case expects, so a count of 0 must really come from the call.
        int n = -1;
        Expr* e = beginStructIterationLoopNest(cf, c.path, cf.readVarE(x), n);
        EXPECT_EQ(n, c.loops) << c.path;
        EXPECT_EQ(cf.controlFlowDepth(), c.loops);
        // y was created with the leaf type, so the assignment below is valid only if the
        // expression has exactly that type.
        ASSERT_EQ(e->type(), c.leaf) << c.path;
        cf.assignS(y, e);
        endStructIterationLoopNest(cf, n);
        // Back at depth 0, all loops of the nest are closed. Only then may the control flow stack
        // itself be ended.
        EXPECT_EQ(cf.controlFlowDepth(), 0);
        cf.endControlFlowStack();
        RecordingSanityReporter rep;
        // The finished function must also satisfy the general consistency checks, which would
        // notice a badly nested loop that the depth counter alone doesn't show.
        SanityChecker(fCtx, sanityCheckerDefaultOptions(), &rep).doObj(f);
        EXPECT_EQ(rep.numErrors(), 0) << rep.text();
    }
}

TEST_F(LocationLogging, HistogramBinsFollowTheBinaryExponent) {
    struct Case {
        double v;
        int posBin, negBin; // -1: no bin raised
    } cases[] = {
        {1.0, 128, -1},
        {0.75, 127, -1},
        {-1.0, -1, 127},
        {-0.75, -1, 127},
        {std::ldexp(1.0, 200), 255, -1},
        {std::ldexp(1.0, -200), 0, -1},
        {-std::ldexp(1.0, -200), -1, 0},
        {-std::ldexp(1.0, 200), -1, 254}, // a negative power of two above the clamp
        {-std::ldexp(1.5, 200), -1, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        Run r = logValues(fTypes.doubleType(), {fConsts.doubleConst(c.v)}, 0, 1, true);
        // Adding up all bins proves that exactly one was raised on one side and none on the other.
        // The checks of a single bin below then say which.
        double posSum = 0, negSum = 0;
        for (int k = 0; k < 256; ++k) {
            posSum += out(r, 5, k);
            negSum += out(r, 6, k);
        }
        EXPECT_EQ(posSum, c.posBin >= 0 ? 1.0 : 0.0);
        EXPECT_EQ(negSum, c.negBin >= 0 ? 1.0 : 0.0);
        if (c.posBin >= 0) {
            EXPECT_EQ(out(r, 5, c.posBin), 1.0);
        }
        if (c.negBin >= 0) {
            EXPECT_EQ(out(r, 6, c.negBin), 1.0);
        }
        EXPECT_EQ(countOf(r, 0, 0), 0.0);
        EXPECT_EQ(countOf(r, 0, 1), c.posBin >= 0 ? 1.0 : 0.0);
        EXPECT_EQ(countOf(r, 0, 2), c.negBin >= 0 ? 1.0 : 0.0);
        EXPECT_EQ(countOf(r, 0, 3), 1.0);
        // One value was logged, so the running sum as well as the minimum and the maximum equal
        // that value.
        EXPECT_EQ(countOf(r, 0, 4), c.v);
        EXPECT_EQ(minOf(r, 0), c.v);
        EXPECT_EQ(maxOf(r, 0), c.v);
        // The next case creates its own context through logValues, so this one has to go first.
        LocationLoggingCtx::destroy(fCtx);
    }
}

// Three values are logged but just the zero is counted by kind. The total still rises for each, so
// total can be larger than zeros, positives and negatives together: here 3 against 1.
TEST_F(LocationLogging, ZeroNaNAndInfinityInTheHistogramAndRecord) {
    Run r = logValues(fTypes.doubleType(), doubles(fConsts, {0.0, kNaN, kInf}), 0, 1, true);
    EXPECT_EQ(countOf(r, 0, 0), 1.0); // zeros
    EXPECT_EQ(countOf(r, 0, 1), 0.0); // infinities and NaN get no bin
    EXPECT_EQ(countOf(r, 0, 2), 0.0);
    EXPECT_EQ(countOf(r, 0, 3), 3.0);
    // The sum takes in every value, and adding a NaN makes it NaN for good.
    EXPECT_TRUE(std::isnan(countOf(r, 0, 4)));
    // NaN never wins a comparison but is no integer.
    EXPECT_EQ(minOf(r, 0), 0.0);
    EXPECT_EQ(maxOf(r, 0), kInf);
    EXPECT_EQ(intOf(r, 0), 0.0);
    LocationLoggingCtx::destroy(fCtx);
    // A separate run without NaN is needed because NaN has already cleared the integer flag above.
    // Infinities alone leave it set.
    Run inf = logValues(fTypes.doubleType(), doubles(fConsts, {kInf, -kInf}), 0, 1, false);
    EXPECT_EQ(intOf(inf, 0), 1.0);
    EXPECT_EQ(minOf(inf, 0), -kInf);
    EXPECT_EQ(maxOf(inf, 0), kInf);
}

TEST_F(LocationLogging, DoubleMinMaxAndIntegerness) {
    // Logs at index 1 of three records, so that a neighbour on either side could show a stray
    // write.
    Run r = logValues(fTypes.doubleType(), doubles(fConsts, {2.0, -3.0}), 1, 3, false);
    EXPECT_EQ(minOf(r, 1), -3.0);
    EXPECT_EQ(maxOf(r, 1), 2.0);
    EXPECT_EQ(intOf(r, 1), 1.0);
    // This also checks the start values written by the initialising function: the integer flag
    // begins as true and a value can only clear it.
    for (int k : {0, 2}) { // untouched records keep their initial values
        EXPECT_EQ(minOf(r, k), kInf);
        EXPECT_EQ(maxOf(r, k), -kInf);
        EXPECT_EQ(intOf(r, k), 1.0);
    }
    LocationLoggingCtx::destroy(fCtx);
    // 2.0 leaves the flag set and 0.5 clears it, so one fraction among whole numbers is enough.
    Run frac = logValues(fTypes.doubleType(), doubles(fConsts, {2.0, 0.5}), 0, 1, false);
    EXPECT_EQ(intOf(frac, 0), 0.0);
}

// A negative index means that this value isn't to be logged. The logging function must still pass
// the value through, because its result stands in for the original expression.
TEST_F(LocationLogging, NegativeIndexTouchesNoRecord) {
    Run r = logValues(fTypes.doubleType(), doubles(fConsts, {5.5}), -1, 2, true);
    // Guards the direct access to output 0 below, which would be out of range if the run had
    // failed.
    ASSERT_FALSE(r.outs.empty());
    EXPECT_EQ(static_cast<DoubleConst*>(r.outs[0])->toDouble(), 5.5);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(minOf(r, k), kInf);
        EXPECT_EQ(maxOf(r, k), -kInf);
        EXPECT_EQ(countOf(r, k, 3), 0.0);
    }
}

// The index passed in is that of the first leaf, and each further leaf takes the next record. With
// index 1, a goes to record 1 and b to record 2.
TEST_F(LocationLogging, StructLeavesGetOneRecordEach) {
    // a: two doubles (one loop, integer test); b: int8 (no loop, always integer).
    AggregateTypeField fa{fCtx->cgString("a"), fTypes.colMajorVectorType(fTypes.doubleType(), 2)};
    AggregateTypeField fb{fCtx->cgString("b"), fTypes.sint8T()};
    StructType* st = fTypes.structType("AB", {fa, fb});
    // Builds the struct inside drive from three scalar inputs: two elements of a, then b. Its
    // result is the single value that gets logged.
    auto make = [&](CoreConstructionFacade& aF, const std::vector<Var*>& aXs) -> Expr* {
        Var* v = aF.localV(st, "v");
        Expr* a = aF.structMemberRefE(aF.varE(v), 0);
        aF.assignS(aF.matrixElementRefE(a, aF.indexConst(0)), aF.readVarE(aXs[0]));
        // The expression a already went into the assignment above, so a second use needs a clone
        // of it.
        aF.assignS(aF.matrixElementRefE(aF.cloneE(a), aF.indexConst(1)), aF.readVarE(aXs[1]));
        aF.assignS(aF.structMemberRefE(aF.varE(v), 1), aF.readVarE(aXs[2]));
        return aF.readVarE(v);
    };
    Run r = logValues(st, {fConsts.doubleConst(1.5), fConsts.doubleConst(-4.0), fConsts.integerConst(fTypes.sint8T(), -7)},
                      1, 3, false, {fTypes.doubleType(), fTypes.doubleType(), fTypes.sint8T()}, make);
    EXPECT_EQ(minOf(r, 1), -4.0);
    EXPECT_EQ(maxOf(r, 1), 1.5);
    EXPECT_EQ(intOf(r, 1), 0.0);
    EXPECT_EQ(minOf(r, 2), -7.0);
    EXPECT_EQ(maxOf(r, 2), -7.0);
    EXPECT_EQ(intOf(r, 2), 1.0);
    // Record 0 lies below the starting index and must still be as initialised.
    EXPECT_EQ(minOf(r, 0), kInf);
    PrettyPrinter p(fCtx, false);
    const std::string text = p.fcnText(r.log);
    // This comment in the generated function is the visible sign that the int8 leaf needs no
    // integer test at run time. Its flag simply stays true.
    EXPECT_NE(text.find("Data type is always integer."), std::string::npos);
    RecordingSanityReporter rep;
    SanityChecker(fCtx, sanityCheckerDefaultOptions(), &rep).doObj(r.log);
    EXPECT_EQ(rep.numErrors(), 0) << rep.text();
}

// A dynamic matrix is walked to its run-time element count (the product of its sizes), its elements
// read by their linear index; with a size of zero nothing is logged.
TEST_F(LocationLogging, DynamicMatricesAreWalkedToTheirRunTimeElementCount) {
    // These are upper bounds, allowing up to 12 elements. The sizes in use are set at run time, to
    // 2 by 2 or 0 by 2, so a walk by the bounds would give the wrong total.
    const Size64 bounds[] = {Size64(3), Size64(4)};
    const bool variable[] = {true, true};
    Type* dm = fTypes.dynamicMatrixType(fTypes.doubleType(), bounds, variable, 2, true);
    for (int rows : {2, 0}) {
        SCOPED_TRACE(rows);
        auto make = [&](CoreConstructionFacade& aF, const std::vector<Var*>& aXs) -> Expr* {
            // The local starts without sizes, so both dimensions are stored before any element is
            // written.
            Var* v = aF.localV(dm, "v");
            Type* dimsT = fTypes.pointerType(fTypes.colMajorVectorType(aF.indexT(), Size64(2)));
            Expr* dims = aF.nodeFactory().matrixDimsRefExpr(aF.varE(v), dimsT);
            aF.assignS(aF.matrixElementRefE(dims, aF.indexConst(0)), aF.indexConst(rows));
            aF.assignS(aF.matrixElementRefE(aF.cloneE(dims), aF.indexConst(1)), aF.indexConst(2));
            // Fills the 2 * rows elements by linear index. With 0 rows no element is written,
            // although drive still has its four inputs.
            for (int k = 0; k < 2 * rows; ++k)
                aF.assignS(aF.matrixElementRefE(aF.varE(v), aF.indexConst(k)), aF.readVarE(aXs[static_cast<size_t>(k)]));
            return aF.readVarE(v);
        };
        Run r = logValues(dm, doubles(fConsts, {1.5, -4.0, 2.0, 8.0}), 0, 1, true, std::vector<Type*>(4, fTypes.doubleType()),
                          make);
        if (rows) {
            EXPECT_EQ(minOf(r, 0), -4.0);
            EXPECT_EQ(maxOf(r, 0), 8.0);
            EXPECT_EQ(intOf(r, 0), 0.0);
            EXPECT_EQ(countOf(r, 0, 3), 4.0); // every element once
        } else {
            // With no elements the record must be exactly as initialised, even though the logging
            // function was called.
            EXPECT_EQ(minOf(r, 0), kInf);
            EXPECT_EQ(maxOf(r, 0), -kInf);
            EXPECT_EQ(countOf(r, 0, 3), 0.0);
        }
        LocationLoggingCtx::destroy(fCtx);
    }
}

TEST_F(LocationLogging, ComplexAndBooleanValues) {
    ComplexType* cd = fTypes.complexType(fTypes.doubleType());
    // Both parts of a complex number go into the same record: from 3.0 - 0.5i the maximum comes
    // from the real part and the minimum from the imaginary one. The value counts as an integer
    // only if both parts are whole.
    Run r = logValues(cd, {fConsts.complexConst(cd, 3.0, -0.5)}, 0, 1, false);
    EXPECT_EQ(minOf(r, 0), -0.5);
    EXPECT_EQ(maxOf(r, 0), 3.0);
    EXPECT_EQ(intOf(r, 0), 0.0);
    LocationLoggingCtx::destroy(fCtx);
    Run whole = logValues(cd, {fConsts.complexConst(cd, 3.0, 2.0)}, 0, 1, false);
    EXPECT_EQ(intOf(whole, 0), 1.0);
    LocationLoggingCtx::destroy(fCtx);
    // Booleans are logged as the numbers 0 and 1.
    Run b = logValues(fTypes.boolType(), {fConsts.boolConst(true), fConsts.boolConst(false)}, 0, 1, false);
    EXPECT_EQ(minOf(b, 0), 0.0);
    EXPECT_EQ(maxOf(b, 0), 1.0);
    EXPECT_EQ(intOf(b, 0), 1.0);
}

TEST_F(LocationLogging, FixedPointWithFractionBitsIsTestedForIntegerness) {
    // A signed type of 16 bits, 3 of them for the fraction, so one step is 1/8. Stored 8 is 1.0,
    // and stored 9 is 1.125.
    FixptType* t = fTypes.fixptTypeBinptScaling(true, 16, 3);
    struct Case {
        double v; // stored integers 8 and 9
        bool integer;
    } cases[] = {{1.0, true}, {1.125, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        Run r = logValues(t, {fConsts.fixptConst(t, c.v)}, 0, 1, false);
        EXPECT_EQ(minOf(r, 0), c.v);
        EXPECT_EQ(maxOf(r, 0), c.v);
        EXPECT_EQ(intOf(r, 0), c.integer ? 1.0 : 0.0);
        LocationLoggingCtx::destroy(fCtx);
    }
    // More bits than a double holds: 2^58 + 1/16 is no integer, though its nearest double is.
    FixptType* wide = fTypes.fixptTypeBinptScaling(true, 64, 4);
    struct Wide {
        std::int64_t stored;
        bool integer;
    } wides[] = {{(std::int64_t(1) << 62) + 1, false}, {std::int64_t(1) << 62, true}, {-(std::int64_t(1) << 62) - 16, true}};
    for (const Wide& w : wides) {
        SCOPED_TRACE(w.stored);
        // Made from the stored integer directly. Going through a double would already round away
        // the last bit, and the first case would turn into the second.
        Const* v = fConsts.quasiNumericConst(wide, FXP::DataValue::fromStoredInteger(wide->dataType(), w.stored));
        Run r = logValues(wide, {v}, 0, 1, false);
        // Minimum and maximum are doubles and can't hold these values exactly in each case, so
        // only the integer flag is compared.
        EXPECT_EQ(intOf(r, 0), w.integer ? 1.0 : 0.0);
        LocationLoggingCtx::destroy(fCtx);
    }
}

TEST_F(LocationLogging, LoggingFunctionsAreCachedPerTypeAndNamedByTheFirstFreeNumber) {
    // A function of the first name exists already in the utility scope.
    FcnBuilder taken(fCtx->rootScope(), "zubrt_update_log_1");
    taken.create();
    FcnBuilder hb(fCtx->rootScope(), "host");
    Fcn* host = hb.create();
    LocationLoggingCtx::create(fCtx, fCtx->rootScope(), false, true);
    LocationLoggingCtx* c = LocationLoggingCtx::get(fCtx);
    CoreConstructionFacade f(host);
    f.setDefaultUtilityFcnScope(fCtx->rootScope());
    // Number 1 is taken by an unrelated function, so the search moves on to 2. The second request
    // for double returns the same function and uses up no number, which is why the int16 function
    // gets 3.
    Fcn* d = c->createLoggingFcn(f, fTypes.doubleType());
    EXPECT_STREQ(d->name(), "zubrt_update_log_2");
    EXPECT_EQ(c->createLoggingFcn(f, fTypes.doubleType()), d);
    Fcn* i = c->createLoggingFcn(f, fTypes.sint16T());
    EXPECT_STREQ(i->name(), "zubrt_update_log_3");
    // The parameters are fetched by position below, so the count has to be right first.
    ASSERT_EQ(d->numInputs(), 3);
    EXPECT_STREQ(d->inputVar(0)->name(), "in");
    EXPECT_STREQ(d->inputVar(1)->name(), "table");
    EXPECT_STREQ(d->inputVar(2)->name(), "index");
    EXPECT_STREQ(d->outputVar(0)->name(), "out");
    // The index parameter has the context's index type, the same type logValues gives to its own
    // idx input.
    EXPECT_EQ(d->inputVar(2)->type(), fTypes.indexType());
}

TEST_F(LocationLogging, InitFunctionSetsTheTablesAndRunsFirst) {
    for (bool hist : {false, true}) {
        SCOPED_TRACE(hist);
        FcnBuilder b(fCtx->rootScope(), hist ? "withHist" : "withoutHist");
        Var* x = b.createInput(fTypes.doubleType(), "x");
        Var* y = b.createOutput(fTypes.doubleType(), "y");
        Fcn* f = b.create();
        f->setCfg(Cfg::create(fCtx, f));
        {
            CoreConstructionFacade cf(f);
            cf.beginControlFlowStack();
            cf.assignS(y, cf.readVarE(x));
            cf.endControlFlowStack();
        }
        LocationLoggingCtx::create(fCtx, f->localScope(), hist, true);
        LocationLoggingCtx* c = LocationLoggingCtx::get(fCtx);
        // The table variables have to exist before initDataTable runs, because it passes them to
        // the new function: one input without histograms, two with them.
        c->finalizeDataTablesVar(3);
        if (hist)
            c->makeHistTablesVar(3);
        Fcn* init = c->initDataTable(f);
        EXPECT_STREQ(init->name(), "zubrtInitVarDataTables");
        EXPECT_EQ(init->numInputs(), hist ? 2 : 1);
        EXPECT_STREQ(init->inputVar(0)->name(), "dataTables");
        PrettyPrinter p(fCtx, false);
        const std::string body = p.fcnText(init);
        // The name iH appears in the generated text exactly when there are histogram tables to
        // clear.
        EXPECT_EQ(body.find("iH") != std::string::npos, hist) << body;
        const std::string host = p.fcnText(f);
        const auto call = host.find("zubrtInitVarDataTables(");
        ASSERT_NE(call, std::string::npos) << host;
        // The call must come ahead of the host's first own assignment, otherwise values could be
        // logged into records that are reset afterwards.
        EXPECT_LT(call, host.find("y = "));
        RecordingSanityReporter rep;
        SanityChecker(fCtx, sanityCheckerDefaultOptions(), &rep).doObj(init);
        // The host is checked too, since putting the call in front has changed its graph.
        SanityChecker(fCtx, sanityCheckerDefaultOptions(), &rep).doObj(f);
        EXPECT_EQ(rep.numErrors(), 0) << rep.text();
        LocationLoggingCtx::destroy(fCtx);
    }
    // With no records the loop never runs.
    Run r = logValues(fTypes.doubleType(), {}, 0, 0, true);
    EXPECT_FALSE(r.outs.empty());
}

TEST_F(LocationLogging, ContextRegistryAndCounters) {
    EXPECT_EQ(LocationLoggingCtx::get(fCtx), nullptr);
    // init creates a context only if the settings ask for logging, whereas create, used by the
    // other tests, does so without asking.
    LocationLoggingCtx::init(fCtx, fCtx->rootScope(), true, false); // request flag clear
    EXPECT_EQ(LocationLoggingCtx::get(fCtx), nullptr);
    fCtx->settings().locationLogging = true;
    LocationLoggingCtx::init(fCtx, fCtx->rootScope(), false, false);
    LocationLoggingCtx* c = LocationLoggingCtx::get(fCtx);
    ASSERT_NE(c, nullptr);
    // A second init keeps the first context along with its choices, so the bin count below is
    // still 0 although histograms are requested here.
    LocationLoggingCtx::init(fCtx, fCtx->rootScope(), true, true); // changes nothing
    EXPECT_EQ(LocationLoggingCtx::get(fCtx), c);
    EXPECT_EQ(c->getNumberOfHistogramBins(), 0u);
    // The last argument of init was false, and no table variable was made. The create call at the
    // end passes true and does get one.
    EXPECT_EQ(c->getDataTablesVar(), nullptr);
    EXPECT_FALSE(LocationLoggingCtx::isInCodeGen(c));
    EXPECT_FALSE(LocationLoggingCtx::isInCodeGen(nullptr));
    EXPECT_EQ(c->getNodeCounter(), 1);
    // Returns the value before raising it, so the calls give 1 and then 2. The counter starts at
    // 1, and setNodeCounter sets the number handed out next.
    EXPECT_EQ(c->getAndIncNodeCounter(), 1);
    EXPECT_EQ(c->getAndIncNodeCounter(), 2);
    c->setNodeCounter(10);
    EXPECT_EQ(c->getAndIncNodeCounter(), 10);
    Var* h = c->makeHistTablesVar(5);
    // Five records were asked for, but this context works without histograms, so the variable
    // exists with an empty matrix type.
    EXPECT_TRUE(static_cast<MatrixType*>(h->type())->isEmpty());
    EXPECT_STREQ(h->name(), "zubrtLocLogHistTables");
    LocationLoggingCtx::createFakeObjectVar(fCtx, fTypes.doubleType());
    EXPECT_STREQ(c->getFakeObjectVar()->name(), "fakeObjVar");
    // The variable's type is a pointer to the type passed in, not that type itself.
    EXPECT_EQ(c->getFakeObjectVar()->type(), fTypes.pointerType(fTypes.doubleType()));
    FcnBuilder fb(fCtx->rootScope(), "k");
    Fcn* k = fb.create();
    // The names are kept per function and come back in the order given.
    c->setKnobsUsedInFcn(k, {"a", "b"});
    EXPECT_EQ(c->getKnobsUsedInFcn(k), (std::vector<std::string>{"a", "b"}));
    LocationLoggingCtx::destroy(fCtx);
    EXPECT_EQ(LocationLoggingCtx::get(fCtx), nullptr);
    // Destroying twice is allowed, which the fixture's destructor depends on.
    LocationLoggingCtx::destroy(fCtx); // unknown: nothing
    LocationLoggingCtx::create(fCtx, fCtx->rootScope(), true, true);
    ASSERT_NE(LocationLoggingCtx::get(fCtx), nullptr);
    // Requesting histograms fixes the number of bins at 256, the size the other tests use for the
    // bin vectors.
    EXPECT_EQ(LocationLoggingCtx::get(fCtx)->getNumberOfHistogramBins(), 256u);
    EXPECT_NE(LocationLoggingCtx::get(fCtx)->getDataTablesVar(), nullptr);
}

TEST_F(LocationLogging, KnobNamesTagTextCloneAndLifetime) {
    using Tag = SEAInstanceTypeToKnobNamesTag;
    EXPECT_EQ(Tag().toPrettyPrintString().asString(), "\n\tKnob Names: \n");
    EXPECT_EQ(Tag().getNumberOfKnobNames(), 0u);
    // Each name is written with a tab before it and a semicolon after it, and the line break comes
    // once at the end. With no names the heading and the break remain.
    EXPECT_EQ(Tag({"a", "b"}).toPrettyPrintString().asString(), "\n\tKnob Names: \ta;\tb;\n");

    FcnBuilder fb(fCtx->rootScope(), "tagged");
    Fcn* obj = fb.create();
    // The tag category belongs to the logging context: creating the context registers it,
    // destroying the context removes it together with all its tags. Tags can therefore be set only
    // in between.
    EXPECT_FALSE(Tag::categoryIsRegistered(fCtx));
    LocationLoggingCtx::create(fCtx, fCtx->rootScope(), false, false);
    EXPECT_TRUE(Tag::categoryIsRegistered(fCtx));
    Tag::setSEAInstanceTypeToKnobNamesTag(obj, {"x", "y"});
    // Setting a tag again replaces the names; it does not add to them.
    Tag::setSEAInstanceTypeToKnobNamesTag(obj, {"z"});
    ASSERT_TRUE(Tag::hasTag(obj));
    EXPECT_EQ(Tag::getTag(obj)->getKnobNames(), (std::vector<std::string>{"z"}));
    MemPool* pool = mempool_create("knob clone");
    // The clone has its own list of names, so overwriting it leaves the attached tag alone. It
    // must be destroyed before the pool it was made in.
    auto* copy = static_cast<Tag*>(Tag::getTag(obj)->clone(pool));
    *copy = Tag({"changed"});
    EXPECT_EQ(Tag::getTag(obj)->getKnobNames(), (std::vector<std::string>{"z"}));
    Tag::destroy(copy);
    mempool_destroy(pool);
    // The clone was never attached to an object, so just the one tag on obj counts.
    EXPECT_EQ(Tag::numberOfTags(fCtx), 1);
    LocationLoggingCtx::destroy(fCtx);
    EXPECT_FALSE(Tag::categoryIsRegistered(fCtx));
    // getTagIfReg may be called although the category is gone, and answers null then.
    EXPECT_EQ(Tag::getTagIfReg(obj), nullptr);
    EXPECT_EQ(Tag::numberOfTags(fCtx), 0);
}

TEST_F(LocationLogging, GeneratedFunctionsPrintAsTextThatParsesBack) {
    // Chosen to bring several forms into one logging function: a loop over a matrix, complex
    // elements and a field that is always an integer.
    AggregateTypeField fa{fCtx->cgString("a"), fTypes.matrixType(fTypes.complexType(fTypes.doubleType()), {2, 2})};
    AggregateTypeField fb{fCtx->cgString("b"), fTypes.boolType()};
    StructType* st = fTypes.structType("AB", {fa, fb});
    FcnBuilder hb(fCtx->rootScope(), "host");
    Fcn* host = hb.create();
    host->setCfg(Cfg::create(fCtx, host));
    LocationLoggingCtx::create(fCtx, host->localScope(), true, true);
    LocationLoggingCtx* c = LocationLoggingCtx::get(fCtx);
    c->finalizeDataTablesVar(2);
    c->makeHistTablesVar(2);
    CoreConstructionFacade f(host);
    f.setDefaultUtilityFcnScope(fCtx->rootScope());
    // Both functions are generated, in this order, before the loop body first runs. By then the
    // host also has the initialising call that is examined at the end.
    for (Fcn* g : {c->createLoggingFcn(f, st), c->initDataTable(host)}) {
        SCOPED_TRACE(g->name());
        const std::string text = emitTyxoFcn(g);
        // The emitted text must stand on its own: parsing it gives back a function of the same
        // name, with the types it needs.
        Fcn* back = tyxoTest::TextScope::parse(fCtx, text).findFcn(g->name());
        ASSERT_NE(back, nullptr) << text;
        // The declarations ahead of the function may come in another order; the function text may not.
        const std::string head = std::string("  fcn ") + g->name() + "(";
        const std::string again = emitTyxoFcn(back);
        ASSERT_NE(text.find(head), std::string::npos);
        // Printing the parsed function again must give the same text from its head onwards, so
        // nothing was lost or changed on the way through the parser.
        EXPECT_EQ(again.substr(again.find(head)), text.substr(text.find(head)));
        RecordingSanityReporter rep;
        SanityChecker(fCtx, sanityCheckerDefaultOptions(), &rep).doObj(g);
        EXPECT_EQ(rep.numErrors(), 0) << rep.text();
        // Every generated statement says where it was made: this module's file and a line.
        int stmts = 0;
        for (Node* n = g->cfg()->firstNode(); n; n = n->next()) {
            // Nodes that aren't statements, and those already marked for deletion, need no source
            // location.
            if (!Stmt::isa(n) || n->markedForDeletion())
                continue;
            ++stmts;
            const TagSourceLocation* loc = TagHandlerForSourceLocation::of(fCtx)->getLocation(n);
            ASSERT_NE(loc, nullptr);
            EXPECT_STREQ(loc->path(), "krav_xform/dom_core/utility/locationlogginginstrumentation.cpp");
            EXPECT_GT(loc->line(), 0);
        }
        // Makes sure that the walk really met statements; with an empty graph the location checks
        // above would pass without checking anything.
        EXPECT_GT(stmts, 2);
    }
    // So does the call of the init function put first into the host.
    Node* first = host->cfg()->startEdge()->dst();
    const TagSourceLocation* loc = TagHandlerForSourceLocation::of(fCtx)->getLocation(first);
    ASSERT_NE(loc, nullptr);
    EXPECT_STREQ(loc->path(), "krav_xform/dom_core/utility/locationlogginginstrumentation.cpp");
}

} // namespace
