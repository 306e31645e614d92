#pragma once
// The pretty printer: a readable, stable text of IR objects.
//
// Expressions print by a table built from the operation table: operators with a symbolic label
// infix "(a + b)" or prefix "!a", every other operation "label(operands)" with its label, or its
// lower-case name when it has none ("member_val(s, .f)"). A variable occurrence, which in core form
// is the variable's address, prints as its name; "@" reads an address ("@x"). Constants print by
// their own text, functions by name. Statements print one per line in the graph's topological
// order, numbered from 0, with their control successors where they do not simply fall through to
// the next line. The text depends only on the graph's structure, not on creation order or addresses.

#include <iosfwd>
#include <string>

#include "voxr/obj/obj.hpp"

namespace CG {

class Fcn;
class Cfg;
class Node;
class Stmt;
class Scope;

class PrettyPrinter {
  public:
    enum HtmlOrText { Html = 0, Text = 1 };

    // aShowTypes: each expression statement's root and each variable with its type.
    explicit PrettyPrinter(CG_Ctx* aCtx, bool aShowTypes = false);

    // Prints aObj to aOut (HTML escapes the text and wraps it in a page).
    void dumpObjEz(const CG_Obj* aObj, std::ostream& aOut, HtmlOrText aMode = Text, bool aNewline = true);
    void dumpFcn(const Fcn* aFcn, std::ostream& aOut);
    void dumpScope(const Scope* aScope, std::ostream& aOut);

    // Text pieces, for callers that print around IR objects.
    std::string fcnText(const Fcn* aFcn);
    std::string cfgText(const Cfg* aCfg);
    std::string exprText(const Node* aExpr);
    // One statement without its successors.
    std::string stmtText(const Stmt* aStmt);
    std::string objText(const CG_Obj* aObj);

    bool doPrintMathRoundingOverflow() const { return fMathModes; }
    void setDoPrintMathRoundingOverflow(bool aOn) { fMathModes = aOn; }
    bool showTypes() const { return fShowTypes; }

  private:
    void expr(const Node* aNode, std::string& aOut);
    CG_Ctx* fCtx;
    bool fShowTypes;
    bool fMathModes = false;
};

// Escapes <, > and & for HTML.
std::string htmlEscape(const std::string& aText);

} // namespace CG

// Printed form of an IR object ("nullptr" for null).
std::string cg_pps(const CG_Obj* aObj);
// Writes the printed form to aPath as an HTML page / as text; aOverwrite false appends. False when
// the file cannot be written.
bool cg_pp_ez(const CG_Obj* aObj, const char* aPath, bool aOverwrite = true);
bool cg_pp_text_ez(const CG_Obj* aObj, const char* aPath, bool aOverwrite = true);
