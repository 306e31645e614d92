// Location logging: record types, loggable paths, iteration nests, the generated logging and table
// initialisation functions, the per-run context and the knob-names tag.

#include "krav_xform/dom_core/utility/locationlogginginstrumentation.hpp"

#include <boost/algorithm/string.hpp>
#include <cstdio>
#include <functional>
#include <limits>

#include "voxr/base/assert.hpp"
#include "voxr/tag/sourcelocation.hpp"
#include "voxr/base/intrinsic.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/libraryfcnfacade.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/zubrangelocation.hpp"
#include "voxr/type/typetools.hpp"
#include "voxr/var/var.hpp"

namespace CG {
namespace LOGGING {

namespace {
constexpr const char* kPath = "krav_xform/dom_core/utility/locationlogginginstrumentation";

// An optional extra loop condition, built afresh for each loop that takes it.
using ExtraCond = std::function<Expr*()>;

// Row order becomes field order. The generated code finds these fields by name through fieldRef,
// so a renamed row must be renamed there too.
StructType* buildStruct(CG_Ctx* aCtx, const char* aName, std::initializer_list<std::pair<const char*, Type*>> aRows) {
    TypeFactory tf(aCtx, aCtx->ctxScope());
    std::vector<AggregateTypeField> fields;
    for (const auto& row : aRows) {
        AggregateTypeField fld;
        fld.fName = aCtx->cgString(row.first);
        fld.fType = row.second;
        fld.fBitWidth = AggregateTypeField::DEFAULT_BIT_WIDTH;
        fld.fAlignment = AggregateTypeField::DEFAULT_ALIGNMENT;
        fld.fPadding = false;
        fields.push_back(fld);
    }
    return tf.structType(aName, fields.data(), static_cast<int>(fields.size()));
}

bool isEmptyMatrix(const Type* aType) {
    const MatrixType* m = MatrixType::cast(aType);
    return m && m->isEmpty();
}

bool isLeafType(Type* aStripped) {
    return aStripped && (NumericType::isa(aStripped) || BoolType::isa(aStripped));
}

// Walks the type depth first, using aCur as a stack that is back in its entry state on return. A
// struct with a (a vector of doubles) and b (a struct holding an integer c) yields the paths a and
// b.c; matrices add no step of their own.
void pathsFrom(Path& aCur, std::vector<Path>& aOut) {
    Type* t = aCur.back().second;
    if (isEmptyMatrix(t))
        return;
    Type* s = TypeTools::stripMatrixAndComplex(t);
    if (isLeafType(s)) {
        aOut.push_back(aCur);
        return;
    }
    // A type that is neither a leaf nor a struct ends the walk without yielding a path.
    const StructType* st = StructType::cast(s);
    if (!st)
        return;
    for (int i = 0; i < st->numFields(); ++i) {
        aCur.emplace_back(std::string(st->fieldName(i) ? st->fieldName(i) : ""), st->fieldType(i));
        pathsFrom(aCur, aOut);
        aCur.pop_back();
    }
}

// The one-dimensional type holding all elements of aType.
Type* flatVectorType(CoreConstructionFacade& aF, Type* aType) {
    auto* m = MatrixType::cast(aType);
    if (StaticMatrixType::isa(aType))
        return aF.typeFactory().colMajorVectorType(m->base(), m->numElements());
    if (!DynamicMatrixType::isa(aType)) {
        client_assertion_failed(kPath, __LINE__, "DynamicMatrixType::isa(aType)");
        return nullptr;
    }
    if (m->isEmpty())
        return aF.typeFactory().colMajorVectorType(m->base(), Size64(0));
    auto* d = static_cast<DynamicMatrixType*>(m);
    // One variable dimension is enough to make the flattened length variable; its upper bound is
    // the matrix's total element count.
    bool variable = false;
    for (int k = 0; k < d->numDimensions(); ++k)
        variable = variable || d->isVariableDimension(k);
    const Size64 bound = d->numElements();
    return aF.typeFactory().dynamicMatrixType(d->base(), &bound, &variable, 1, true);
}

// One loop over every element of the matrix value aCur (consumed); answers the element value.
Expr* beginMatrixLoop(CoreConstructionFacade& aF, Expr* aCur, const ExtraCond& aExtra) {
    auto* m = MatrixType::cast(aCur->type());
    Expr* count = nullptr;
    if (auto* d = DynamicMatrixType::cast(m)) {
        // The run-time element count: the product of the sizes. The elements are read by their linear
        // index, column-major as the matrix holds them, without a reshape to one dimension (a reshape of a
        // dynamic matrix has no run-time form in the interpreter).
        Type* dimsT = aF.typeFactory().colMajorVectorType(aF.indexT(), Size64(d->numDimensions()));
        Expr* n = nullptr;
        // aCur is cloned for each size because the original expression is used up by the element
        // read at the end.
        for (int k = 0; k < d->numDimensions(); ++k) {
            Expr* size =
                aF.matrixValExpr(aF.nodeFactory().matrixDimsValExpr(aF.cloneE(aCur), dimsT), {aF.indexConst(k)});
            n = n ? aF.multiplyE(n, size) : size;
        }
        Var* numel = cg_fcn_create_named_may_be_untyped_temp_var(aF.fcn(), "n", aF.indexT());
        // Holding the product in a temporary keeps the sizes from being multiplied again on each
        // loop test.
        aF.assignS(numel, n ? n : aF.indexConst(1));
        count = aF.readVarE(numel);
    } else if (!StaticMatrixType::isa(m) || !m->numElements().isKnown()) {
        client_assertion_failed(kPath, __LINE__, "a matrix of static or dynamic size");
        return aCur;
    } else {
        const int n = static_cast<int>(m->numElements().toInt64());
        // A 2-by-3 matrix becomes a vector of 6, so the single index i from 0 to 5 reaches every
        // element.
        if (m->numDimensions() != 1)
            aCur = aF.nodeFactory().matrixReshapeValExpr(aCur, aF.indexConst(n), flatVectorType(aF, m));
        count = aF.indexConst(n);
    }
    Var* i = cg_fcn_create_named_may_be_untyped_temp_var(aF.fcn(), "i", aF.indexT());
    Expr* cond = aF.lessThanE(aF.readVarE(i), count);
    // The extra condition is part of the loop test, so it is evaluated before each iteration and
    // ends the loop as soon as it is false.
    if (aExtra)
        cond = aF.logicalAnd(aExtra(), cond);
    aF.beginCFor(aF.assignE(aF.varE(i), aF.indexConst(0)), cond,
                 aF.assignE(aF.varE(i), aF.addE(aF.readVarE(i), aF.indexConst(1))));
    return aF.matrixValExpr(aCur, {aF.readVarE(i)});
}

// Follows aPath down from aBase: a matrix opens a loop and continues with its element, a struct
// takes the next name, and anything else ends the walk. For b.c, where b is a vector of structs,
// it reads b, opens a loop over it and then reads c of the current element. The loops are left
// open, and aNumLoops tells the caller how many to close.
Expr* beginNest(CoreConstructionFacade& aF, const std::string& aPath, Expr* aBase, int& aNumLoops,
                const ExtraCond& aExtra) {
    aNumLoops = 0;
    std::vector<std::string> tokens;
    // An empty path splits into one empty token, which is why the checks below test for an empty
    // token as well as for the end.
    boost::split(tokens, aPath, boost::is_any_of("."));
    auto it = tokens.begin();
    const auto et = tokens.end();
    Expr* cur = aBase;
    for (;;) {
        Type* t = cur->type();
        if (MatrixType::isa(t)) {
            cur = beginMatrixLoop(aF, cur, aExtra);
            ++aNumLoops;
            if (MatrixType::isa(cur->type()))
                break; // not walked (reported)
        } else if (const StructType* st = StructType::cast(t)) {
            // A struct was reached but the path has no name left to choose a field.
            if (!(it != et && !it->empty())) {
                client_assertion_failed(kPath, __LINE__, "it != et && !it->empty()");
                return cur;
            }
            const int field = st->fieldIndex(aF.context()->cgString(it->c_str()));
            if (field < 0) {
                client_assertion_failed(kPath, __LINE__, "a field of that name");
                return cur;
            }
            cur = aF.structMemberValE(cur, field);
            ++it;
        } else {
            break;
        }
    }
    // Names left over after reaching a leaf mean that the path does not belong to this type.
    if (!(it == et || it->empty()))
        client_assertion_failed(kPath, __LINE__, "it == et || it->empty()");
    return cur;
}

// Address of field aName of the struct at aAddress.
Expr* fieldRef(CoreConstructionFacade& aF, Expr* aAddress, const char* aName) {
    // aAddress must point to a struct. Otherwise, or when no field has the name, the assertion is
    // raised and aAddress itself is returned.
    const StructType* st = StructType::cast(PointerType::isa(aAddress->type())
                                                ? static_cast<PointerType*>(aAddress->type())->base()
                                                : nullptr);
    const int field = st ? st->fieldIndex(aF.context()->cgString(aName)) : -1;
    if (field < 0) {
        client_assertion_failed(kPath, __LINE__, "a record field of that name");
        return aAddress;
    }
    return aF.structMemberRefE(aAddress, field);
}

Expr* fieldVal(CoreConstructionFacade& aF, Expr* aAddress, const char* aName) {
    return aF.derefE(fieldRef(aF, aAddress, aName));
}

MathModes saturateFloor() {
    MathModes m;
    m.fOverflow = OverflowSaturate;
    m.fRounding = RoundFloor;
    m.fBreakOnOverflow = false;
    m.fBreakOnDivByZero = false;
    return m;
}

// True when the type cannot hold a fraction, so no run-time test is needed. A fixed-point type
// qualifies with plain power-of-two scaling and a non-negative exponent: exponent 2 gives steps of
// 4, while exponent -3 gives steps of 0.125 and fails.
bool isAlwaysIntegerType(Type* aType) {
    Type* b = TypeTools::stripMatrixAndComplex(aType);
    if (BoolType::isa(b) || IntegerType::isa(b) || JrkIntegerType::isa(b))
        return true;
    if (const FixptType* x = FixptType::cast(b))
        return !x->isScaledDouble() && x->slopeAdjustmentFactor() == 1.0 && x->bias() == 0.0 && x->exponent() >= 0;
    return false;
}

} // namespace

// ---- record types and paths ----

StructType* loggedHistType(CG_Ctx* aCtx, std::size_t aBins) {
    // The counters are doubles like the sums, and the two bin vectors have aBins entries each, or
    // none when aBins is 0.
    TypeFactory tf(aCtx, aCtx->ctxScope());
    Type* d = tf.doubleType();
    Type* v = tf.colMajorVectorType(d, Size64(static_cast<std::int64_t>(aBins)));
    return buildStruct(aCtx, "zubrtLocationLoggingHistogramType",
                       {{"NumberOfZeros", d},
                        {"NumberOfPositiveValues", d},
                        {"NumberOfNegativeValues", d},
                        {"TotalNumberOfValues", d},
                        {"SimSum", d},
                        {"HistogramOfPositiveValues", v},
                        {"HistogramOfNegativeValues", v}});
}

// The record holds a pointer to a histogram of the same bin count, so the data and histogram
// tables must be built with equal aBins for their types to agree.
StructType* loggedDataType(CG_Ctx* aCtx, std::size_t aBins) {
    TypeFactory tf(aCtx, aCtx->ctxScope());
    Type* d = tf.doubleType();
    Type* i32 = tf.signedInt32Type();
    return buildStruct(aCtx, "zubrtLocationLoggingDataType",
                       {{"SimMin", d},
                        {"SimMax", d},
                        {"OverflowWraps", i32},
                        {"Saturations", i32},
                        {"IsAlwaysInteger", tf.boolType()},
                        {"HistogramTable", tf.pointerType(loggedHistType(aCtx, aBins))}});
}

// A struct is loggable as soon as one field is, even if others are not. This follows the same
// cases as pathsFrom, so a loggable type has at least one path.
bool typeIsLoggable(Type* aType) {
    if (isEmptyMatrix(aType))
        return false;
    Type* s = TypeTools::stripMatrixAndComplex(aType);
    if (isLeafType(s))
        return true;
    const StructType* st = StructType::cast(s);
    if (!st || st->numFields() == 0)
        return false;
    for (int i = 0; i < st->numFields(); ++i)
        if (typeIsLoggable(st->fieldType(i)))
            return true;
    return false;
}

void allPathsInType(Type* aType, std::vector<Path>& aOut) {
    // The walk starts with an unnamed step for the root type; pathToString therefore begins at
    // index 1, and a root that is itself a leaf gives a path of size 1 and an empty string.
    Path cur{PathStep(std::string(), aType)};
    pathsFrom(cur, aOut);
}

std::string pathToString(const Path& aPath) {
    std::string s;
    for (std::size_t k = 1; k < aPath.size(); ++k) {
        if (k > 1)
            s += '.';
        s += aPath[k].first;
    }
    return s;
}

void collectLoggableFieldsInType(Type* aType, std::vector<std::string>& aOut) {
    std::vector<Path> paths;
    allPathsInType(aType, paths);
    // Type has no named fields: a plain scalar or numeric matrix adds nothing. Otherwise the names
    // are appended, and what aOut already holds is kept.
    if (paths.empty() || paths.front().size() < 2)
        return;
    for (const Path& p : paths)
        aOut.push_back(pathToString(p));
}

// Statements emitted after this call land in the innermost loop until endStructIterationLoopNest
// is called with the same aNumLoops.
Expr* beginStructIterationLoopNest(CoreConstructionFacade& aFacade, const std::string& aPath, Expr* aBase,
                                   int& aNumLoops) {
    return beginNest(aFacade, aPath, aBase, aNumLoops, ExtraCond());
}

void endStructIterationLoopNest(CoreConstructionFacade& aFacade, int aNumLoops) {
    for (int k = 0; k < aNumLoops; ++k)
        aFacade.endCFor();
}

// ---- the logging function ----

namespace {

// Builds a function that copies its input to its output and, on the way, updates one table record
// for each loggable path of the input type. The methods here emit code; comparisons and sums run
// later, in the generated function.
class LoggingFcn : public LibraryFcnFacade {
  public:
    LoggingFcn(const CoreConstructionFacade& aFacade, std::size_t aBins)
        : LibraryFcnFacade(aFacade), mNumberOfHistogramBins(aBins), mHistogramEnabled(aBins != 0) {}

  protected:
    void constructBody() override;

  private:
    // local = record.field, read as the leaf type.
    void initLocalFromField(Var* aLocal, Type* aLeaf, Expr* aField);
    void logMinMax(Expr* aValue, Var* aMin, Var* aMax);
    void logHistogram(Expr* aValue, Var* aHist);
    Expr* isNotIntegerValue(Expr* aValue);
    Expr* recordRef(Var* aTable, Var* aIndex, int aK);
    Var* local(Type* aType, const char* aName) {
        return cg_fcn_create_named_may_be_untyped_temp_var(fcn(), aName, aType);
    }
    // Calls aUse on the value and, for complex values, on its real and imaginary parts.
    template <class F> void eachPart(Expr* aValue, F&& aUse) {
        // Both parts of a complex value go to the same aUse, so they share one minimum, maximum
        // and histogram.
        if (ComplexType::isa(aValue->type())) {
            aUse(nodeFactory().complexRealValueExpr(cloneE(aValue)));
            aUse(nodeFactory().complexImagValueExpr(cloneE(aValue)));
        } else {
            aUse(aValue);
        }
    }

    std::size_t mNumberOfHistogramBins;
    bool mHistogramEnabled;
};

// A type with several paths occupies consecutive records: path aK lives at aIndex + aK. With index
// 10, the third path uses record 12.
Expr* LoggingFcn::recordRef(Var* aTable, Var* aIndex, int aK) {
    Expr* at = readVarE(aIndex);
    if (aK != 0)
        at = addE(at, indexConst(aK));
    return matrixElementRefE(readVarE(aTable), at);
}

void LoggingFcn::initLocalFromField(Var* aLocal, Type* aLeaf, Expr* aField) {
    // The initial bounds are infinities, so a boolean minimum starts as true and a maximum as
    // false, and the first value can move either one.
    if (BoolType::isa(aLeaf)) {
        assignS(aLocal, binaryE(CORE_GT, aField, doubleE(0.0)));
        return;
    }
    // Saturation turns the initial infinities into the leaf type's limits: an int8 minimum starts
    // at 127 and a maximum at -128.
    const MathModes modes = saturateFloor();
    assignS(aLocal, cast(aField, aLeaf, &modes));
}

// The two tests are separate, not an else branch, because the first value logged has to set both
// bounds. A NaN fails both comparisons and changes neither. aValue is only cloned, so the caller
// may still use it.
void LoggingFcn::logMinMax(Expr* aValue, Var* aMin, Var* aMax) {
    beginIf(lessThanE(cloneE(aValue), readVarE(aMin)));
    assignS(aMin, cloneE(aValue));
    endIf();
    beginIf(binaryE(CORE_GT, cloneE(aValue), readVarE(aMax)));
    assignS(aMax, cloneE(aValue));
    endIf();
}

Expr* LoggingFcn::isNotIntegerValue(Expr* aValue) {
    Type* t = aValue->type();
    // A complex value is non-integer when either part is.
    if (ComplexType::isa(t))
        return logicalOrE(isNotIntegerValue(nodeFactory().complexRealValueExpr(cloneE(aValue))),
                          isNotIntegerValue(nodeFactory().complexImagValueExpr(cloneE(aValue))));
    // A binary-point fixed-point value is tested on its stored integer, without floating point (a double
    // holds no more than 53 of its bits): it is an integer when its floor, in the integer type of its
    // word length and signedness, comes back to the same value.
    if (const FixptType* fx = FixptType::cast(t);
        fx && !fx->isScaledDouble() && fx->slopeAdjustmentFactor() == 1.0 && fx->bias() == 0.0 && fx->exponent() < 0) {
        // With 8 signed bits and exponent -4, the value 2.5 floors to 2 and converts back to 2.0,
        // which differs, so it is not an integer. The negative exponent ensures that the floor
        // fits the same word length.
        Type* s = typeFactory().integerType(fx->numBits(), fx->isSigned());
        const MathModes floorModes = saturateFloor();
        return notEqualE(cast(cast(cloneE(aValue), s, &floorModes), t), cloneE(aValue));
    }
    Expr* d = cloneE(aValue);
    // Single and double are tested as they are; other types go through double first. NaN differs
    // from its own floor and so counts as non-integer, while an infinity equals its floor.
    if (!DoubleType::isa(t) && !SingleType::isa(t))
        d = cast(d, typeFactory().doubleType());
    CallExpr* fl = intrinsicCallE(Intrinsic::Floor, {cloneE(d)});
    if (!fl) {
        client_assertion_failed(kPath, __LINE__, "LocationLogging::floor() - did not find intrinsic function");
        // Without the intrinsic the condition is constant false, so the generated code leaves the
        // IsAlwaysInteger flag alone.
        return boolE(false);
    }
    return notEqualE(d, fl);
}

// Sorts the value into bins by its binary exponent, with separate vectors for positive and
// negative values. aValue is used up by the conversion to double, so callers pass a clone if they
// still need it.
void LoggingFcn::logHistogram(Expr* aValue, Var* aHist) {
    const int n = static_cast<int>(mNumberOfHistogramBins);
    // With 256 bins, cBase is 127 and exponents run from -127 to 128, giving indices 0 to 255. The
    // value 6 is 0.75 times 2 to the power 3, so it goes to bin 127 + 3 = 130.
    const int cBase = n / 2 - 1, cHigh = n / 2, cLow = -(n / 2 - 1);
    Type* dbl = typeFactory().doubleType();
    Var* exponent = local(typeFactory().signedInt32Type(), "exponent");
    Var* significand = local(dbl, "significand");
    Var* inDouble = local(dbl, "inDouble");
    assignS(inDouble, cast(aValue, dbl));
    auto h = [&](const char* aField) { return fieldRef(*this, readVarE(aHist), aField); };
    // The address expression is needed twice, so the read takes a clone and the store takes the
    // original.
    auto bump = [&](Expr* aAddr, Expr* aBy) { assignS(aAddr, addE(derefE(cloneE(aAddr)), aBy)); };
    bump(h("TotalNumberOfValues"), doubleE(1.0));
    // Zeros are counted apart because frexp gives exponent 0 for them, which would put them in the
    // bin of values from 0.5 up to 1.
    beginIf(equalE(readVarE(inDouble), doubleE(0.0)));
    bump(h("NumberOfZeros"), doubleE(1.0));
    beginElse();
    // The total and this sum cover infinities and NaN too; the bins and the sign counters take
    // finite values only.
    bump(h("SimSum"), readVarE(inDouble));
    // frexp leaves the exponent unspecified for infinities and NaN, so they must not reach the bin
    // index.
    beginIf(logicalAnd(logicalNotE(intrinsicCallE(Intrinsic::IsInf, {readVarE(inDouble)})),
                       logicalNotE(intrinsicCallE(Intrinsic::IsNaN, {readVarE(inDouble)}))));
    assignS(significand, intrinsicCallE(Intrinsic::Frexp, {readVarE(inDouble), varE(exponent)}));
    // A double's exponent can go well beyond the bins, so it is clamped to keep the index in
    // range: 1e300 has exponent 997, which becomes 128 and selects bin 255.
    beginIf(binaryE(CORE_GT, readVarE(exponent), int32E(cHigh)));
    assignS(exponent, int32E(cHigh));
    endIf();
    beginIf(lessThanE(readVarE(exponent), int32E(cLow)));
    assignS(exponent, int32E(cLow));
    endIf();
    // Emits a read of exponent at the point of use, so each call has to come after all adjustments
    // to that variable.
    auto bin = [&](const char* aField) {
        return matrixElementRefE(h(aField), addE(int32E(cBase), readVarE(exponent)));
    };
    beginIf(lessThanE(readVarE(significand), doubleE(0.0)));
    bump(h("NumberOfNegativeValues"), doubleE(1.0));
    // An exact negative power of two moves down one bin: -4 is -0.5 times 2 to the power 3, so its
    // exponent 3 becomes 2 and it shares a bin with -3. Checking against cLow keeps the index from
    // falling to -1.
    beginIf(logicalAnd(equalE(readVarE(significand), doubleE(-0.5)),
                       binaryE(CORE_GT, readVarE(exponent), int32E(cLow))));
    assignS(exponent, minusE(readVarE(exponent), int32E(1)));
    endIf();
    bump(bin("HistogramOfNegativeValues"), doubleE(1.0));
    beginElse();
    bump(h("NumberOfPositiveValues"), doubleE(1.0));
    bump(bin("HistogramOfPositiveValues"), doubleE(1.0));
    // The three closings end, in turn, the sign test, the finite test and the zero test.
    endIf();
    endIf();
    endIf();
}

void LoggingFcn::constructBody() {
    Fcn* f = fcn();
    Var* in = f->inputVar(0);
    Var* tableParam = f->inputVar(1);
    Var* index = f->inputVar(2);
    Var* out = f->outputVar(0);
    Type* T = in->type();

    Var* enabled = local(typeFactory().boolType(), "isLoggingEnabledHere");
    // A negative index turns logging off for that call; the input is still copied to the output.
    assignS(enabled, greaterThanEqualE(readVarE(index), indexConst(0)));
    std::vector<Path> paths;
    // The order of the paths fixes which record each one uses, so it has to agree with the order
    // used when records are numbered.
    allPathsInType(T, paths);
    beginIf(readVarE(enabled));
    int k = 0;
    for (const Path& path : paths) {
        if (path.empty()) {
            client_assertion_failed(kPath, __LINE__, "allPathsInType() should never produce empty paths");
            continue;
        }
        if (!path.back().second) {
            client_assertion_failed(kPath, __LINE__, "path type is null");
            continue;
        }
        // Bounds are compared in the leaf's own real type and converted to double only when stored
        // back.
        Type* leaf = TypeTools::stripMatrixAndComplex(path.back().second);
        Var* localMin = local(leaf, "localMin");
        Var* localMax = local(leaf, "localMax");
        // Starting from the stored bounds makes the record accumulate over calls instead of
        // describing just the last one.
        initLocalFromField(localMin, leaf, fieldVal(*this, recordRef(tableParam, index, k), "SimMin"));
        initLocalFromField(localMax, leaf, fieldVal(*this, recordRef(tableParam, index, k), "SimMax"));
        Expr* histField = fieldVal(*this, recordRef(tableParam, index, k), "HistogramTable");
        // With histograms off this loads the null pointer written by the initialisation function;
        // nothing generated then reads through it.
        Var* histTable = local(histField->type(), "histTable");
        assignS(histTable, histField);

        const std::string name = pathToString(path);
        int count = 0;
        // A scalar path opens no loops and leaves count at 0, so the statements below are then
        // emitted once, directly.
        Expr* elem = beginStructIterationLoopNest(*this, name, readVarE(in), count);
        commentS("Simulation Min-Max logging.");
        eachPart(elem, [&](Expr* aPart) { logMinMax(aPart, localMin, localMax); });
        if (mHistogramEnabled) {
            commentS("Histogram logging.");
            // logHistogram uses up its argument, hence the clone, whereas logMinMax above left the
            // expression usable.
            eachPart(elem, [&](Expr* aPart) { logHistogram(cloneE(aPart), histTable); });
        }
        endStructIterationLoopNest(*this, count);
        Type* dbl = typeFactory().doubleType();
        assignS(fieldRef(*this, recordRef(tableParam, index, k), "SimMin"), cast(readVarE(localMin), dbl));
        assignS(fieldRef(*this, recordRef(tableParam, index, k), "SimMax"), cast(readVarE(localMax), dbl));
        commentS("IsAlwaysInteger logging.");
        // Decided while generating: for such types no test is emitted and the flag keeps its
        // initial true.
        if (isAlwaysIntegerType(leaf)) {
            commentS("Data type is always integer.");
        } else {
            auto flag = [&]() { return fieldRef(*this, recordRef(tableParam, index, k), "IsAlwaysInteger"); };
            int count2 = 0;
            // Each loop of this second nest also tests the flag, so the scan stops at the first
            // non-integer element, and on later calls the loops end at once because the flag is
            // never set back here. flag is a lambda because each use needs a fresh expression.
            Expr* elem2 = beginNest(*this, name, readVarE(in), count2, [&]() { return derefE(flag()); });
            beginIf(isNotIntegerValue(elem2));
            assignS(flag(), boolE(false));
            endIf();
            endStructIterationLoopNest(*this, count2);
        }
        ++k;
    }
    endIf();
    // Placed after the endIf so that the value passes through whether or not logging is enabled.
    assignS(out, readVarE(in));
}

// ---- the table initialisation function ----

class InitVarFieldsOfDataTable : public LibraryFcnFacade {
  public:
    // Generates the function that puts every table record into its starting state; a bin count of
    // 0 leaves out the histogram parameter and its code.
    InitVarFieldsOfDataTable(Fcn* aFcn, std::size_t aBins)
        : LibraryFcnFacade(aFcn), mNumberOfHistogramBins(aBins), mHistogramEnabled(aBins != 0) {}

  protected:
    void constructBody() override {
        Fcn* f = fcn();
        Var* dtParam = f->inputVar(0);
        auto* dtType = StaticMatrixType::cast(static_cast<PointerType*>(dtParam->type())->base());
        // The record count comes from the parameter's type, so the table must have its final
        // length before this function is built. An unknown length gives 0 and a loop that does
        // nothing.
        const int n = dtType && dtType->numElements().isKnown() ? static_cast<int>(dtType->numElements().toInt64()) : 0;
        // The second parameter exists only with histograms on, matching the inputs set in
        // initDataTable.
        Var* htParam = mHistogramEnabled ? f->inputVar(1) : nullptr;
        Var* i = cg_fcn_create_named_may_be_untyped_temp_var(f, "i", typeFactory().signedInt32Type());
        auto loop = [&](Var* aI, int aN) {
            beginCFor(assignE(varE(aI), int32E(0)), lessThanE(readVarE(aI), int32E(aN)),
                      assignE(varE(aI), addE(readVarE(aI), int32E(1))));
        };
        auto dt = [&](const char* aField) {
            return fieldRef(*this, matrixElementRefE(readVarE(dtParam), readVarE(i)), aField);
        };
        auto ht = [&]() { return matrixElementRefE(readVarE(htParam), readVarE(i)); };
        // Starting the minimum at plus infinity and the maximum at minus infinity lets the first
        // logged value replace both.
        const double inf = std::numeric_limits<double>::infinity();
        loop(i, n);
        assignS(dt("SimMin"), doubleE(inf));
        assignS(dt("SimMax"), doubleE(-inf));
        assignS(dt("OverflowWraps"), int32E(0));
        assignS(dt("Saturations"), int32E(0));
        assignS(dt("IsAlwaysInteger"), boolE(true));
        if (mHistogramEnabled) {
            // Record i points to histogram i, so the histogram table needs at least as many
            // entries as the data table.
            assignS(dt("HistogramTable"), ht());
            for (const char* c : {"NumberOfZeros", "NumberOfPositiveValues", "NumberOfNegativeValues",
                                  "TotalNumberOfValues", "SimSum"})
                assignS(fieldRef(*this, ht(), c), doubleE(0.0));
            Var* iH = cg_fcn_create_named_may_be_untyped_temp_var(f, "iH", typeFactory().signedInt32Type());
            // This inner loop clears both bin vectors together; i still selects the histogram.
            loop(iH, static_cast<int>(mNumberOfHistogramBins));
            for (const char* c : {"HistogramOfPositiveValues", "HistogramOfNegativeValues"})
                assignS(matrixElementRefE(fieldRef(*this, ht(), c), readVarE(iH)), doubleE(0.0));
            endCFor();
        } else {
            // The field's own pointer type keeps the assignment well typed.
            Expr* field = dt("HistogramTable");
            // field is the address of a pointer field, so one pointer level is removed to reach
            // the field's own type.
            auto* pt = PointerType::cast(static_cast<PointerType*>(field->type())->base());
            assignS(field, constE(constFactory().nullConst(pt)));
        }
        endCFor();
    }

  private:
    std::size_t mNumberOfHistogramBins;
    bool mHistogramEnabled;
};

} // namespace

// ---- the context ----

std::map<CG_Ctx*, LocationLoggingCtx*> LocationLoggingCtx::mSingletonMap;

// Histogram use is carried entirely by the bin count, 256 or 0, and every generated type and
// function is derived from it. The table variable is made only for code generation, with a
// placeholder length that finalizeDataTablesVar replaces.
LocationLoggingCtx::LocationLoggingCtx(CG_Ctx* aCtx, Scope* aScope, bool aHistogram, bool aCodeGen)
    : mCtx(aCtx), mScope(aScope), mNumberOfHistogramBins(aHistogram ? 256 : 0), mCodeGen(aCodeGen) {
    TypeFactory tf(aCtx, aCtx->ctxScope());
    if (mCodeGen)
        mDataTablesVar = cg_var_create(mScope, tf.colMajorVectorType(loggedDataType(aCtx, mNumberOfHistogramBins), Size64(-1)),
                                       "zubrtLocationLoggingDataTables");
    SEAInstanceTypeToKnobNamesTag::registerCategory(aCtx);
}

LocationLoggingCtx::~LocationLoggingCtx() {
    // The tags have to be cleared while their category is still registered.
    SEAInstanceTypeToKnobNamesTag::clearAllTags(mCtx);
    SEAInstanceTypeToKnobNamesTag::unregisterCategory(mCtx);
}

void LocationLoggingCtx::create(CG_Ctx* aCtx, Scope* aScope, bool aHistogram, bool aCodeGen) {
    // There is one context for each CG_Ctx; a second create raises the assertion and keeps the
    // first. The map holds an owning raw pointer that destroy releases.
    if (mSingletonMap.count(aCtx)) {
        client_assertion_failed(kPath, __LINE__, "LocationLoggingCtx already exists");
        return;
    }
    mSingletonMap[aCtx] = new LocationLoggingCtx(aCtx, aScope, aHistogram, aCodeGen);
}

void LocationLoggingCtx::init(CG_Ctx* aCtx, Scope* aScope, bool aHistogram, bool aCodeGen) {
    // Outside code generation, both the setting and the range instrumentation must be on.
    // Otherwise nothing is created and get returns null.
    if (!aCodeGen && !(aCtx->settings().locationLogging && ZUBRangeLocation::isZUBRangeInstrumentationEnabled()))
        return;
    // An existing context is kept as it is, even if its histogram or code-generation choice
    // differs from the arguments.
    if (get(aCtx))
        return;
    // An entry without a context is dropped so that create finds the slot free.
    mSingletonMap.erase(aCtx);
    create(aCtx, aScope, aHistogram, aCodeGen);
}

LocationLoggingCtx* LocationLoggingCtx::get(CG_Ctx* aCtx) {
    auto it = mSingletonMap.find(aCtx);
    return it == mSingletonMap.end() ? nullptr : it->second;
}

void LocationLoggingCtx::destroy(CG_Ctx* aCtx) {
    auto it = mSingletonMap.find(aCtx);
    if (it == mSingletonMap.end())
        return;
    // The destructor still works on the CG_Ctx, so destroy must be called before that context goes
    // away. Calling it for an unknown context does nothing.
    delete it->second;
    mSingletonMap.erase(it);
}

void LocationLoggingCtx::createFakeObjectVar(CG_Ctx* aCtx, Type* aType) {
    LocationLoggingCtx* c = get(aCtx);
    // Does nothing when logging was not set up for this context.
    if (!c)
        return;
    TypeFactory tf(aCtx, aCtx->ctxScope());
    c->mFakeObjVar = cg_var_create(aCtx->ctxScope(), tf.pointerType(aType), "fakeObjVar");
}

Var* LocationLoggingCtx::getFakeObjectVar() const {
    // The variable is null in this case, and that null is what the caller gets if the assertion
    // returns.
    if (!mFakeObjVar)
        client_assertion_failed(kPath, __LINE__, "getFakeObjectVar() called before createFakeObjectVar().");
    return mFakeObjVar;
}

// Gives the data table its real length once the number of records is known. The type is changed in
// place, so expressions that already refer to the variable stay valid. Call it before
// initDataTable, which reads the length from this type.
Var* LocationLoggingCtx::finalizeDataTablesVar(int aNumRecords) {
    auto* m = mDataTablesVar ? StaticMatrixType::cast(mDataTablesVar->type()) : nullptr;
    if (!m) {
        client_assertion_failed(kPath, __LINE__, "mDataTablesVar");
        return mDataTablesVar;
    }
    TypeFactory tf(mCtx, mCtx->ctxScope());
    cg_var_set_type(mDataTablesVar, tf.colMajorVectorType(m->base(), Size64(aNumRecords)));
    return mDataTablesVar;
}

Var* LocationLoggingCtx::makeHistTablesVar(int aNumRecords) {
    TypeFactory tf(mCtx, mCtx->ctxScope());
    // aNumRecords should match the count given to finalizeDataTablesVar, since records and
    // histograms are paired by index. With histograms off the table has length 0.
    Type* t = tf.colMajorVectorType(loggedHistType(mCtx, mNumberOfHistogramBins),
                                    Size64(mNumberOfHistogramBins ? aNumRecords : 0));
    mHistTablesVar = cg_var_create(mScope, t, "zubrtLocLogHistTables");
    return mHistTablesVar;
}

// Advances the counter until the name is not taken by a function in the target scope. A symbol of
// the same name that is not a function does not block it, and without any scope the first
// candidate is accepted.
std::string LocationLoggingCtx::makeLoggingFcnName(const CoreConstructionFacade& aFacade) {
    Scope* scope = aFacade.getDefaultUtilityFcnScope();
    if (!scope)
        scope = aFacade.fcn()->scope();
    for (;;) {
        ++mLoggingFcnCounter;
        // Reaching 0 after an increment means that the counter has wrapped around.
        if (mLoggingFcnCounter == 0)
            client_assertion_failed(kPath, __LINE__, "LocationLogging: too many instrumentation functions");
        char buf[64];
        std::snprintf(buf, sizeof buf, "zubrt_update_log_%ld", static_cast<long>(mLoggingFcnCounter));
        Symbol* s = scope ? cg_scope_find_by_name(scope, mCtx->cgString(buf), CG_CONST) : nullptr;
        if (!(s && cg_const_is_function(s)))
            return buf;
    }
}

namespace {
// This module's source file, where every generated statement says it comes from.
constexpr const char* kSourceFile = "krav_xform/dom_core/utility/locationlogginginstrumentation.cpp";

// Gives each statement of aFcn that has no source location yet this module's file and aLine.
void stampLocation(Fcn* aFcn, int aLine) {
    // A function without a body, or a context without a source location handler, is left
    // unstamped.
    TagHandlerForSourceLocation* h = aFcn && aFcn->cfg() ? TagHandlerForSourceLocation::of(aFcn->ctx()) : nullptr;
    if (!h)
        return;
    const TagSourceLocation loc(aFcn->ctx()->cgString(kSourceFile), aLine, 0, aFcn->name());
    for (Node* n = aFcn->cfg()->firstNode(); n; n = n->next())
        if (Stmt::isa(n) && !n->markedForDeletion() && !h->getTag(n))
            h->attachTag(n, &loc);
}
} // namespace

Fcn* LocationLoggingCtx::createLoggingFcn(const CoreConstructionFacade& aFacade, Type* aType) {
    // One logging function is kept for each type object and reused, so logging the same type again
    // creates no second function.
    auto it = mLoggingFcns.find(aType);
    if (it != mLoggingFcns.end())
        return it->second;
    const std::string name = makeLoggingFcnName(aFacade);
    LoggingFcn lf(aFacade, mNumberOfHistogramBins);
    TypeFactory& tf = lf.typeFactory();
    Type* tableType = tf.pointerType(tf.colMajorVectorType(loggedDataType(mCtx, mNumberOfHistogramBins), Size64(-1)));
    // The name and signature have to be complete before findOrCreateLibraryFcn, and constructBody
    // reads these inputs by position: value, table, index.
    lf.setFcnName(name.c_str());
    lf.setInput(0, aType, "in");
    lf.setInput(1, tableType, "table");
    lf.setInput(2, tf.indexType(), "index");
    lf.setOutput(0, aType, "out");
    Fcn* fcn = lf.findOrCreateLibraryFcn();
    stampLocation(fcn, __LINE__);
    mLoggingFcns[aType] = fcn;
    return fcn;
}

// Needs the table variables in place, since the parameter types are taken from them:
// finalizeDataTablesVar first, and makeHistTablesVar as well when histograms are on.
Fcn* LocationLoggingCtx::initDataTable(Fcn* aFcn) {
    InitVarFieldsOfDataTable b(aFcn, mNumberOfHistogramBins);
    b.setDefaultUtilityFcnScope(aFcn->scope());
    TypeFactory& tf = b.typeFactory();
    b.setFcnName("zubrtInitVarDataTables");
    b.setInput(0, tf.pointerType(mDataTablesVar->type()), "dataTables");
    if (mNumberOfHistogramBins != 0)
        b.setInput(1, tf.pointerType(mHistTablesVar->type()), "histTables");
    Fcn* init = b.findOrCreateLibraryFcn();
    stampLocation(init, __LINE__);
    // The arguments are the addresses of the table variables, in the same order and under the same
    // histogram condition as the inputs set above.
    std::vector<Expr*> args{b.varE(mDataTablesVar)};
    if (mNumberOfHistogramBins != 0)
        args.push_back(b.varE(mHistTablesVar));
    // The call goes at the very start of aFcn, so the records are initialised before any logging
    // in its body runs.
    b.setInsertionPoint(aFcn->cfg()->startEdge());
    Stmt* call = b.exprS(b.callE(init, args.data(), static_cast<int>(args.size())));
    if (TagHandlerForSourceLocation* h = TagHandlerForSourceLocation::of(aFcn->ctx()); h && call) {
        const TagSourceLocation loc(aFcn->ctx()->cgString(kSourceFile), __LINE__, 0, aFcn->name());
        h->attachTag(call, &loc);
    }
    return init;
}

void LocationLoggingCtx::setKnobsUsedInFcn(Fcn* aFcn, std::vector<std::string> aKnobs) {
    // Knob names are set once for a function; a second call raises the assertion and keeps the
    // first list.
    if (mKnobsUsedInFcn.count(aFcn)) {
        client_assertion_failed(kPath, __LINE__, "Fcn already has Knobs vector.");
        return;
    }
    mKnobsUsedInFcn[aFcn] = std::move(aKnobs);
}

const std::vector<std::string>& LocationLoggingCtx::getKnobsUsedInFcn(Fcn* aFcn) const {
    // Being static, the empty list outlives the call, so the returned reference is valid even for
    // a function that was never recorded.
    static const std::vector<std::string> kNone;
    auto it = mKnobsUsedInFcn.find(aFcn);
    if (it == mKnobsUsedInFcn.end()) {
        client_assertion_failed(kPath, __LINE__, "Fcn not logged.");
        return kNone;
    }
    return it->second;
}

// ---- the knob-names tag ----

StringBuffer SEAInstanceTypeToKnobNamesTag::toPrettyPrintString() const {
    // The names a and b print as a tab and a; followed by a tab and b; on the same line.
    std::string s = "\n\tKnob Names: ";
    for (const std::string& n : mKnobNames)
        s += "\t" + n + ";";
    s += "\n";
    return StringBuffer(s.c_str());
}

Tag* SEAInstanceTypeToKnobNamesTag::clone(MemPool* aPool) const {
    return cloneInPool(aPool, *this);
}

void SEAInstanceTypeToKnobNamesTag::setSEAInstanceTypeToKnobNamesTag(const CG_Obj* aObj,
                                                                     const std::vector<std::string>& aNames) {
    SEAInstanceTypeToKnobNamesTag* tag = getOrCreateTag(aObj);
    if (!tag) {
        client_assertion_failed(kPath, __LINE__, "tag != 0");
        return;
    }
    // The kind is checked before the names are written, so a tag of another kind is left
    // untouched.
    if (tag->kind() != Tag::GENERIC_DATA) {
        client_assertion_failed(kPath, __LINE__, "tag->kind() == Tag::GENERIC_DATA");
        return;
    }
    tag->setSEAInstanceTypeToKnobNamesTag(aNames);
}

} // namespace LOGGING
} // namespace CG
