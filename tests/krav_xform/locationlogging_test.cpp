// Location logging: the record types, the loggable paths and iteration nests, the generated logging and
// table initialisation functions run in the interpreter, the context's registry and the knob-names tag.
#include <cmath>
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
#include "voxr/var/var.hpp"

namespace {

using namespace CG;
using namespace CG::LOGGING;

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

class LocationLogging : public ::testing::Test {
  protected:
    LocationLogging() : fCtx(cg_ctx_create()), fPool(mempool_create("loclog_test")), fTypes(fCtx), fConsts(fCtx) {}
    ~LocationLogging() override {
        LocationLoggingCtx::destroy(fCtx);
        mempool_destroy(fPool);
        cg_ctx_destroy(fCtx);
    }

    // drive(x0..x{k-1}: T, idx) -> (y, records[, hist]): initialises the tables, logs each x at idx and
    // hands the tables back.
    struct Run {
        std::vector<Const*> outs;
        Fcn* log = nullptr;
        Fcn* drive = nullptr;
    };
    Run logValues(Type* aType, const std::vector<Const*>& aValues, int aIndex, int aNumRecords, bool aHist) {
        // The tables live in drive's own scope, so the interpreter holds them for the run.
        Type* recordsT = fTypes.colMajorVectorType(loggedDataType(fCtx, aHist ? 256 : 0), aNumRecords);
        Type* histT = fTypes.colMajorVectorType(loggedHistType(fCtx, aHist ? 256 : 0), aHist ? aNumRecords : 0);
        FcnBuilder b(fCtx->rootScope(), "drive");
        std::vector<Var*> xs;
        for (std::size_t i = 0; i < aValues.size(); ++i)
            xs.push_back(b.createInput(aType, ("x" + std::to_string(i)).c_str()));
        Var* idx = b.createInput(fTypes.indexType(), "idx");
        Var* y = b.createOutput(aType, "y");
        Var* recs = b.createOutput(recordsT, "recs");
        Var* hist = aHist ? b.createOutput(histT, "hist") : nullptr;
        Run r;
        r.drive = b.create();
        r.drive->setCfg(Cfg::create(fCtx, r.drive));
        LocationLoggingCtx::create(fCtx, r.drive->localScope(), aHist, true);
        LocationLoggingCtx* c = LocationLoggingCtx::get(fCtx);
        Var* dt = c->finalizeDataTablesVar(aNumRecords);
        Var* ht = aHist ? c->makeHistTablesVar(aNumRecords) : nullptr;
        CoreConstructionFacade f(r.drive);
        f.setDefaultUtilityFcnScope(fCtx->rootScope());
        r.log = c->createLoggingFcn(f, aType);
        Type* tableType = r.log->inputVar(1)->type();
        f.beginControlFlowStack();
        for (Var* x : xs)
            f.assignS(y, f.callE(r.log, {f.readVarE(x), f.castE(f.varE(dt), tableType), f.readVarE(idx)}));
        f.assignS(recs, f.readVarE(dt));
        if (hist)
            f.assignS(hist, f.readVarE(ht));
        f.endControlFlowStack();
        c->initDataTable(r.drive);
        InterpTools::Args args(fPool, static_cast<int>(aValues.size()) + 1);
        for (std::size_t i = 0; i < aValues.size(); ++i)
            args[static_cast<int>(i)] = aValues[i];
        args[static_cast<int>(aValues.size())] = fConsts.indexConst(aIndex);
        if (getenv("LOCLOG_DUMP")) {
            PrettyPrinter p(fCtx, false);
            std::cerr << p.fcnText(r.log) << p.fcnText(r.drive);
        }
        // The table parameter is a matrix of open size: the interpreter takes such a matrix only with
        // its testing switch on.
        KQFEAT_EnableMultiWordIREvaluation->setValue(1);
        try {
            r.outs = InterpTools::runInterpreterOutputsThrowErrors(r.drive, &args);
        } catch (const CGI::InterpError& e) {
            ADD_FAILURE() << e.key();
        }
        KQFEAT_EnableMultiWordIREvaluation->setValue(0);
        return r;
    }
    static double num(Const* aRec, int aField) {
        Const* c = static_cast<StructConst*>(aRec)->field(aField);
        if (DoubleConst::isa(c))
            return static_cast<DoubleConst*>(c)->toDouble();
        if (BoolConst::isa(c))
            return static_cast<BoolConst*>(c)->isTrue() ? 1.0 : 0.0;
        return std::nan("");
    }
    static Const* rec(const Run& aRun, int aIndex) {
        return static_cast<StaticMatrixConst*>(aRun.outs.at(1))->element(aIndex);
    }

    CG_Ctx* fCtx;
    MemPool* fPool;
    TypeFactory fTypes;
    ConstFactory fConsts;
};

TEST_F(LocationLogging, DoubleMinMaxAndIntegerness) {
    Run r = logValues(fTypes.doubleType(), {fConsts.doubleConst(2.0), fConsts.doubleConst(-3.0)}, 1, 3, false);
    ASSERT_EQ(r.outs.size(), 2u);
    EXPECT_EQ(num(rec(r, 1), 0), -3.0);
    EXPECT_EQ(num(rec(r, 1), 1), 2.0);
    EXPECT_EQ(num(rec(r, 1), 4), 1.0);
    EXPECT_EQ(num(rec(r, 0), 0), kInf);
}

} // namespace
