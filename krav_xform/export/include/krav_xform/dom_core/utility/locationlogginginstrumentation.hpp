#pragma once
// Location logging: generated code records, per logged location, the smallest and largest value seen,
// whether every value was an integer and, optionally, a histogram of the values by binary exponent.
// The records live in two arrays that the generated code's run-time library reads after the run; their
// types (names, fields, order) are a contract with that library.
//
// LocationLoggingCtx is the state of one generation run, one per CG_Ctx, found through a registry.
// The host creates it, asks it for one logging function per logged type, sizes the record arrays,
// has the initialisation call inserted and destroys it.

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "voxr/base/ctx.hpp"
#include "voxr/factory/constructionfacade.hpp"
#include "voxr/tag/tag.hpp"

namespace CG {
class Fcn;
class Scope;
class Type;
class StructType;
class Var;
class Expr;

namespace LOGGING {

// The data record and the histogram record; each call builds the type through the type factory (so
// the same context answers the same type).
StructType* loggedDataType(CG_Ctx* aCtx, std::size_t aBins);
StructType* loggedHistType(CG_Ctx* aCtx, std::size_t aBins);

// A step of a path from a value's type down to one scalar leaf: a field name (empty for the root)
// and the type reached.
using PathStep = std::pair<std::string, Type*>;
using Path = std::vector<PathStep>;

bool typeIsLoggable(Type* aType);
// Appends the dotted field paths of the loggable leaves of a struct type (nothing for a plain type).
void collectLoggableFieldsInType(Type* aType, std::vector<std::string>& aOut);
// Every leaf path of aType, depth first in field order; a numeric or boolean type gives the root alone.
void allPathsInType(Type* aType, std::vector<Path>& aOut);
std::string pathToString(const Path& aPath);

// Opens, at the facade's insertion point, one loop per matrix level and one member selection per
// struct level from the value aBase down to one element of the leaf named by aPath; answers that
// element's value (a template: clone it for each use) and the number of loops in aNumLoops.
Expr* beginStructIterationLoopNest(CoreConstructionFacade& aFacade, const std::string& aPath, Expr* aBase,
                                   int& aNumLoops);
void endStructIterationLoopNest(CoreConstructionFacade& aFacade, int aNumLoops);

// Knob names attached to an IR object by the host.
class SEAInstanceTypeToKnobNamesTag : public GenericTagCategory<SEAInstanceTypeToKnobNamesTag, 0> {
  public:
    SEAInstanceTypeToKnobNamesTag() = default;
    explicit SEAInstanceTypeToKnobNamesTag(const std::vector<std::string>& aNames) : mKnobNames(aNames) {}
    SEAInstanceTypeToKnobNamesTag(const SEAInstanceTypeToKnobNamesTag& aOther)
        : GenericTagCategory<SEAInstanceTypeToKnobNamesTag, 0>(aOther), mKnobNames(aOther.mKnobNames) {}
    SEAInstanceTypeToKnobNamesTag& operator=(const SEAInstanceTypeToKnobNamesTag& aOther) {
        mKnobNames = aOther.mKnobNames;
        return *this;
    }
    ~SEAInstanceTypeToKnobNamesTag() override = default;

    StringBuffer toPrettyPrintString() const override;
    Tag* clone(MemPool* aPool) const override;

    static void setSEAInstanceTypeToKnobNamesTag(const CG_Obj* aObj, const std::vector<std::string>& aNames);
    const std::vector<std::string>& getKnobNames() const { return mKnobNames; }
    std::size_t getNumberOfKnobNames() const { return mKnobNames.size(); }
    using GenericTagCategory<SEAInstanceTypeToKnobNamesTag, 0>::getPool;

  private:
    void setSEAInstanceTypeToKnobNamesTag(const std::vector<std::string>& aNames) { mKnobNames = aNames; }
    std::vector<std::string> mKnobNames;
};

class LocationLoggingCtx {
  public:
    LocationLoggingCtx(const LocationLoggingCtx&) = default;
    LocationLoggingCtx& operator=(const LocationLoggingCtx&) = default;
    ~LocationLoggingCtx();

    static void create(CG_Ctx* aCtx, Scope* aScope, bool aHistogram, bool aCodeGen);
    static void init(CG_Ctx* aCtx, Scope* aScope, bool aHistogram, bool aCodeGen);
    static LocationLoggingCtx* get(CG_Ctx* aCtx);
    static void destroy(CG_Ctx* aCtx);
    static bool isInCodeGen(LocationLoggingCtx* aCtx) { return aCtx && aCtx->mCodeGen; }
    static void createFakeObjectVar(CG_Ctx* aCtx, Type* aType);

    CG_Ctx* ctx() const { return mCtx; }
    std::size_t getNumberOfHistogramBins() const { return mNumberOfHistogramBins; }
    Var* getDataTablesVar() const { return mDataTablesVar; }
    Var* getHistTablesVar() const { return mHistTablesVar; }
    bool getCodeGenFlag() const { return mCodeGen; }
    int getNodeCounter() const { return mNodeCounter; }
    Var* getFakeObjectVar() const;
    void setNodeCounter(int aValue) { mNodeCounter = aValue; }
    int getAndIncNodeCounter() { return mNodeCounter++; }

    Var* finalizeDataTablesVar(int aNumRecords);
    Var* makeHistTablesVar(int aNumRecords);
    // The logging function for aType (one per type object), made on first request.
    Fcn* createLoggingFcn(const CoreConstructionFacade& aFacade, Type* aType);
    // Makes the table initialisation function and calls it first thing in aFcn.
    Fcn* initDataTable(Fcn* aFcn);

    void setKnobsUsedInFcn(Fcn* aFcn, std::vector<std::string> aKnobs);
    const std::vector<std::string>& getKnobsUsedInFcn(Fcn* aFcn) const;

    static std::map<CG_Ctx*, LocationLoggingCtx*> mSingletonMap;

  private:
    LocationLoggingCtx(CG_Ctx* aCtx, Scope* aScope, bool aHistogram, bool aCodeGen);
    std::string makeLoggingFcnName(const CoreConstructionFacade& aFacade);

    CG_Ctx* mCtx;
    Scope* mScope;
    std::size_t mNumberOfHistogramBins;
    Var* mFakeObjVar = nullptr;
    Var* mDataTablesVar = nullptr;
    Var* mHistTablesVar = nullptr;
    int mLoggingFcnCounter = 0;
    std::map<Type*, Fcn*> mLoggingFcns;
    int mNodeCounter = 1;
    std::map<Fcn*, std::vector<std::string>> mKnobsUsedInFcn;
    bool mCodeGen;
};

} // namespace LOGGING
} // namespace CG
