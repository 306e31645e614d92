#include "krav_xform/dom_core/service/prettyprintservice.hpp"

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <boost/iostreams/device/mapped_file.hpp>

#include "kq/debuglog.hpp"
#include "tyxo/tyxo.hpp"
#include "krav_xform/xform/transform.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/print/prettyprinter.hpp"

namespace CG {

namespace {

constexpr const char* kFile = "krav_xform/dom_core/service/prettyprintservice";

bool& uniqueVarNames() {
    static bool value = false;
    return value;
}

bool& roundingOverflow() {
    static bool value = false;
    return value;
}

// Switches the printers' unique variable names for the length of one dump.
class UniqueVarNamesGuard {
  public:
    explicit UniqueVarNamesGuard(bool aValue) : fSaved(uniqueVarNames()) { uniqueVarNames() = aValue; }
    ~UniqueVarNamesGuard() { uniqueVarNames() = fSaved; }
    UniqueVarNamesGuard(const UniqueVarNamesGuard&) = delete;
    UniqueVarNamesGuard& operator=(const UniqueVarNamesGuard&) = delete;

  private:
    bool fSaved;
};

const char* nameOf(const char* aName) {
    return aName && *aName ? aName : "<unnamed>";
}

bool writeFile(const std::string& aPath, const std::string& aText) {
    std::ofstream out(aPath, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out << aText;
    return static_cast<bool>(out.flush());
}

bool printTyxo(const CG_Obj* aObj, const std::string& aPath) {
    return CG::printTyxoWithContext(const_cast<CG_Obj*>(aObj), aPath.c_str());
}

bool printText(const CG_Obj* aObj, const std::string& aPath) {
    return cg_pp_text_ez(aObj, aPath.c_str(), true);
}

bool printHtml(const CG_Obj* aObj, const std::string& aPath) {
    return cg_pp_ez(aObj, aPath.c_str(), true);
}

std::string dotId(const std::string& aText) {
    std::string out = "\"";
    for (char c : aText) {
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// The scope tree as a graph: one node per scope and function, an edge from each to what it holds.
void dotScope(const Scope* aScope, std::ostream& aOut) {
    const std::string self = dotId(std::string("scope ") + nameOf(aScope->name()) + " " +
                                   std::to_string(reinterpret_cast<std::uintptr_t>(aScope)));
    aOut << "  " << self << " [label=" << dotId(nameOf(aScope->name())) << ", shape=box];\n";
    for (const Symbol* sym = aScope->head(); sym; sym = sym->next())
        if (sym->id() == CG_CONST && cg_const_is_function(const_cast<Symbol*>(sym))) {
            const std::string fcn = dotId(std::string("fcn ") + nameOf(sym->name()) + " " +
                                          std::to_string(reinterpret_cast<std::uintptr_t>(sym)));
            aOut << "  " << fcn << " [label=" << dotId(nameOf(sym->name())) << "];\n";
            aOut << "  " << self << " -> " << fcn << ";\n";
        }
    for (const Scope* child = aScope->firstChild(); child; child = child->nextSibling()) {
        aOut << "  " << self << " -> "
             << dotId(std::string("scope ") + nameOf(child->name()) + " " +
                      std::to_string(reinterpret_cast<std::uintptr_t>(child)))
             << ";\n";
        dotScope(child, aOut);
    }
}

bool printDot(const CG_Obj* aObj, const std::string& aPath) {
    std::ostringstream out;
    out << "digraph IR {\n";
    if (aObj && aObj->id() == CG_SCOPE)
        dotScope(static_cast<const Scope*>(aObj), out);
    else if (aObj)
        out << "  " << dotId(cg_pps(aObj)) << " [shape=box];\n";
    out << "}\n";
    return writeFile(aPath, out.str());
}

std::array<PrettyPrintService::Printer, 4>& printers() {
    static std::array<PrettyPrintService::Printer, 4> table = {&printHtml, &printText, &printTyxo, &printDot};
    return table;
}

std::array<PrettyPrintService::TraceCategoryRow, PrettyPrintService::NumTraceRows>& traceRows() {
    static std::array<PrettyPrintService::TraceCategoryRow, PrettyPrintService::NumTraceRows> rows{};
    return rows;
}

bool validFormat(PrettyPrintService::OutputFormat aFormat) {
    return aFormat >= PrettyPrintService::HTML && aFormat <= PrettyPrintService::DOT;
}

} // namespace

struct PrettyPrintService::Options {
    OutputFormat fOutputFormat = HTML;
    bool fVarNameDisambiguation = false;
    bool fGaplessNumbering = false;
    bool fRemoveIdenticalFiles = false;
    std::string fLastFileName;
};

PrettyPrintService::Printer PrettyPrintService::setPrinter(OutputFormat aFormat, Printer aPrinter) {
    if (!validFormat(aFormat))
        return nullptr;
    Printer previous = printers()[aFormat];
    printers()[aFormat] = aPrinter;
    return previous;
}

PrettyPrintService::Printer PrettyPrintService::printer(OutputFormat aFormat) {
    return validFormat(aFormat) ? printers()[aFormat] : nullptr;
}

void PrettyPrintService::setTraceCategoryRow(TraceRow aRow, const TraceCategoryRow& aEntry) {
    if (aRow >= 0 && aRow < NumTraceRows)
        traceRows()[aRow] = aEntry;
}

PrettyPrintService::PrettyPrintService(bool aBefore, bool aAfter)
    : DebugService(aBefore, aAfter), fOptions(new Options) {}

PrettyPrintService::PrettyPrintService(const PrettyPrintService& aOther)
    : DebugService(aOther), fOptions(new Options(*aOther.fOptions)) {}

PrettyPrintService& PrettyPrintService::operator=(const PrettyPrintService& aOther) {
    DebugService::operator=(aOther);
    *fOptions = *aOther.fOptions;
    return *this;
}

PrettyPrintService::~PrettyPrintService() {
    delete fOptions;
}

PrettyPrintService::OutputFormat PrettyPrintService::outputFormat() const {
    return fOptions->fOutputFormat;
}
void PrettyPrintService::setOutputFormat(OutputFormat aFormat) {
    fOptions->fOutputFormat = aFormat;
}
bool PrettyPrintService::varNameDisambiguation() const {
    return fOptions->fVarNameDisambiguation;
}
void PrettyPrintService::setVarNameDisambiguation(bool aValue) {
    fOptions->fVarNameDisambiguation = aValue;
}
bool PrettyPrintService::gaplessNumbering() const {
    return fOptions->fGaplessNumbering;
}
void PrettyPrintService::setGaplessNumbering(bool aValue) {
    fOptions->fGaplessNumbering = aValue;
}
bool PrettyPrintService::removeIdenticalFiles() const {
    return fOptions->fRemoveIdenticalFiles;
}
void PrettyPrintService::setRemoveIdenticalFiles(bool aValue) {
    fOptions->fRemoveIdenticalFiles = aValue;
}
std::string PrettyPrintService::lastFileName() const {
    return fOptions->fLastFileName;
}
bool PrettyPrintService::printRoundingOverflow() const {
    return roundingOverflow();
}
void PrettyPrintService::setPrintRoundingOverflow(bool aValue) {
    roundingOverflow() = aValue;
}
bool PrettyPrintService::uniqueVarNamesInDumps() {
    return uniqueVarNames();
}

const CG_Obj* PrettyPrintService::getFcnOrScopeObj(const CG_Obj* aObj) const {
    if (aObj && requestedGlobalScope())
        if (CG_Ctx* ctx = aObj->ctx())
            return ctx->globalScope();
    return aObj;
}

std::string PrettyPrintService::extension() const {
    switch (outputFormat()) {
    case HTML:
        return "html";
    case TEXT:
        return "txt";
    case TYXO:
        return "tyxo";
    case DOT:
        return "dot";
    }
    client_assertion_failed(kFile, __LINE__, "outputFormat() == DOT");
    return "dot";
}

bool PrettyPrintService::identicalFiles(const std::string& aFirst, const std::string& aSecond) {
    try {
        std::error_code ec1, ec2;
        const auto size1 = std::filesystem::file_size(aFirst, ec1);
        const auto size2 = std::filesystem::file_size(aSecond, ec2);
        if (ec1 || ec2 || size1 != size2)
            return false;
        if (size1 == 0)
            return true; // nothing to map
        boost::iostreams::mapped_file_source first(aFirst);
        boost::iostreams::mapped_file_source second(aSecond);
        return first.size() == second.size() &&
               std::equal(first.data(), first.data() + first.size(), second.data());
    } catch (const std::exception&) {
        return false;
    }
}

void PrettyPrintService::dump(const CG_Obj* aObj, const std::string& aPath) const {
    if (!matchesFilter(aPath))
        return;
    UniqueVarNamesGuard names(fOptions->fVarNameDisambiguation);
    if (!validFormat(fOptions->fOutputFormat)) {
        client_assertion_failed(kFile, __LINE__, "fOutputFormat == DOT");
        return;
    }
    // A format whose printer is not there announces and records nothing: no file would appear.
    Printer print = printers()[fOptions->fOutputFormat];
    if (!print)
        return;
    debugLog().prepareLogDirectory();
    displayGeneratingDumpMessage(aPath);
    if (!print(aObj, aPath))
        return;
    if (!fOptions->fRemoveIdenticalFiles)
        return;
    if (!fOptions->fLastFileName.empty() && identicalFiles(aPath, fOptions->fLastFileName)) {
        std::error_code ec;
        std::filesystem::remove(aPath, ec);
        return;
    }
    fOptions->fLastFileName = aPath;
}

void PrettyPrintService::traceCategoryOn(const CG_Obj* aObj, const ScopeTransform* aTransform) const {
    CG_Ctx* ctx = aObj ? aObj->ctx() : nullptr;
    if (!ctx)
        return;
    for (const TraceCategoryRow& row : traceRows())
        if (row.isInstance && row.isInstance(aTransform) && !row.isRegistered(ctx)) {
            row.registerOn(ctx);
            return;
        }
}

void PrettyPrintService::traceCategoryOff(const CG_Obj* aObj, const ScopeTransform* aTransform) const {
    CG_Ctx* ctx = aObj ? aObj->ctx() : nullptr;
    if (!ctx)
        return;
    for (const TraceCategoryRow& row : traceRows())
        if (row.isInstance && row.isInstance(aTransform) && row.isRegistered(ctx)) {
            row.unregisterOn(ctx);
            return;
        }
}

void PrettyPrintService::prepass(const Fcn* aFcn, const FcnTransform* aTransform) const {
    if (requestedBefore())
        dump(getFcnOrScopeObj(aFcn), createFileName(aFcn, "_before_", aTransform, extension()));
    if (requestedAfter())
        traceCategoryOn(aFcn, aTransform);
}

void PrettyPrintService::prepass(const Scope* aScope, const ScopeTransform* aTransform) const {
    if (requestedBefore())
        dump(getFcnOrScopeObj(aScope), createFileName(aScope, "_before_", aTransform, extension()));
    if (requestedAfter())
        traceCategoryOn(aScope, aTransform);
}

void PrettyPrintService::postpass(const Fcn* aFcn, const FcnTransform* aTransform) const {
    if (requestedAfter())
        dump(getFcnOrScopeObj(aFcn), createFileName(aFcn, "_after_", aTransform, extension()));
    traceCategoryOff(aFcn, aTransform);
}

void PrettyPrintService::postpass(const Scope* aScope, const ScopeTransform* aTransform) const {
    if (requestedAfter())
        dump(getFcnOrScopeObj(aScope), createFileName(aScope, "_after_", aTransform, extension()));
    traceCategoryOff(aScope, aTransform);
}

void PrettyPrintService::turnOnForScope() {
    auto* service = new PrettyPrintService(false, false); // stays registered for the process
    service->setRequestedAfter(true);
    service->setGaplessNumbering(true);
    service->setOutputFormat(HTML);
    service->setFilter("scope_");
    service->debugLog().setLogDirectory("/tmp/foo");
}

} // namespace CG
