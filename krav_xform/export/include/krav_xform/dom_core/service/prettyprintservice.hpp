#pragma once
// CG::PrettyPrintService: a debug service that writes the IR of the function or scope a transform runs
// on into a file of the debug log's directory, before the transform, after it, or both, one file per
// dump named after the unit, the moment ("_before_", "_after_") and the transform.
//
// Options: print the context's global scope instead of the unit; delete a dump that is byte for byte the
// last dump that stayed; and, while a pass's after-dump is pending, register the pass's diagnostic trace
// category on the context so the dump carries its diagnostics.
//
// Formats are pluggable: each has a printer that writes an object to a path; a format without a printer
// (the expression test language until its library installs one) dumps nothing.

#include <cstdint>
#include <string>

#include "krav_xform/dom_core/service/debugservice.hpp"

struct CG_Obj;
struct CG_Ctx;

namespace CG {

class PrettyPrintService : public DebugService {
  public:
    enum OutputFormat : std::int32_t { HTML = 0, TEXT = 1, TYXO = 2, DOT = 3 };

    // Writes aObj to the file aPath; false when no file could be written.
    using Printer = bool (*)(const CG_Obj* aObj, const std::string& aPath);
    // Installs the printer of a format and returns the one it replaces (null for none).
    static Printer setPrinter(OutputFormat aFormat, Printer aPrinter);
    static Printer printer(OutputFormat aFormat);

    // The passes whose diagnostics follow their after-dump, in the order they are tested; the first row
    // whose pass class the transform is an instance of is used. A pass's source fills its row.
    enum TraceRow {
        PeepholeCoreRow = 0,
        PeepholeEngineRow,
        ExpressionFoldingRow,
        GlobalsToLocalsRow,
        NumTraceRows
    };
    struct TraceCategoryRow {
        bool (*isInstance)(const ScopeTransform*) = nullptr;
        bool (*isRegistered)(const CG_Ctx*) = nullptr;
        void (*registerOn)(CG_Ctx*) = nullptr;
        void (*unregisterOn)(CG_Ctx*) = nullptr;
    };
    template <class Pass, class Tag> static TraceCategoryRow traceCategoryRow();
    static void setTraceCategoryRow(TraceRow aRow, const TraceCategoryRow& aEntry);

    PrettyPrintService(bool aBefore, bool aAfter);
    PrettyPrintService(const PrettyPrintService& aOther);
    PrettyPrintService& operator=(const PrettyPrintService& aOther);
    ~PrettyPrintService() override;

    OutputFormat outputFormat() const;
    void setOutputFormat(OutputFormat aFormat);
    bool varNameDisambiguation() const;
    void setVarNameDisambiguation(bool aValue);
    // Kept and reported only.
    bool gaplessNumbering() const;
    void setGaplessNumbering(bool aValue);
    bool removeIdenticalFiles() const;
    void setRemoveIdenticalFiles(bool aValue);
    // The path of the last dump that stayed while identical files are removed.
    std::string lastFileName() const;

    // The process-wide printer switch for rounding and overflow modes of math operations.
    bool printRoundingOverflow() const;
    void setPrintRoundingOverflow(bool aValue);
    // Whether dumps in progress disambiguate variable names (printers read it).
    static bool uniqueVarNamesInDumps();

    // The object itself, or the global scope of its context when that is requested.
    const CG_Obj* getFcnOrScopeObj(const CG_Obj* aObj) const;
    // "html", "txt", "tyxo", "dot".
    std::string extension() const;

    void prepass(const Fcn* aFcn, const FcnTransform* aTransform) const override;
    void prepass(const Scope* aScope, const ScopeTransform* aTransform) const override;
    void postpass(const Fcn* aFcn, const FcnTransform* aTransform) const override;
    void postpass(const Scope* aScope, const ScopeTransform* aTransform) const override;

    // A service that dumps every scope after each transform into /tmp/foo; it stays for the process.
    static void turnOnForScope();

    // True when both files open and hold the same bytes.
    static bool identicalFiles(const std::string& aFirst, const std::string& aSecond);

  private:
    struct Options;
    void dump(const CG_Obj* aObj, const std::string& aPath) const;
    void traceCategoryOn(const CG_Obj* aObj, const ScopeTransform* aTransform) const;
    void traceCategoryOff(const CG_Obj* aObj, const ScopeTransform* aTransform) const;

    Options* fOptions;
};

template <class Pass, class Tag> PrettyPrintService::TraceCategoryRow PrettyPrintService::traceCategoryRow() {
    TraceCategoryRow row;
    row.isInstance = [](const ScopeTransform* aTransform) {
        return dynamic_cast<const Pass*>(aTransform) != nullptr;
    };
    row.isRegistered = [](const CG_Ctx* aCtx) { return Tag::categoryIsRegistered(aCtx); };
    row.registerOn = [](CG_Ctx* aCtx) { Tag::registerCategory(aCtx); };
    row.unregisterOn = [](CG_Ctx* aCtx) { Tag::unregisterCategory(aCtx); };
    return row;
}

} // namespace CG
