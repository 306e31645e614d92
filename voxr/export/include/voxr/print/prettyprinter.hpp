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

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "voxr/obj/obj.hpp"

namespace CG {

class Fcn;
class Cfg;
class Node;
class Stmt;
class Scope;
class Var;

class PrettyPrinter {
  public:
    enum HtmlOrText { Html = 0, Text = 1 };

    // aShowTypes: each expression statement's root with its type. The other flags and the sanity
    // mode are accepted for the callers' form and change nothing in the text.
    explicit PrettyPrinter(CG_Ctx* aCtx, bool aShowTypes = false, bool aFlag2 = false, bool aFlag3 = false,
                           bool aFlag4 = true, int aSanityMode = 1);
    CG_Ctx* ctx() const { return fCtx; }

    // Prints aObj to aOut (HTML escapes the text and wraps it in a page).
    void dumpObjEz(const CG_Obj* aObj, std::ostream& aOut, HtmlOrText aMode = Text, bool aNewline = true);
    void dumpFcn(const Fcn* aFcn, std::ostream& aOut);
    // Writes the function's text to aPath; false when the file cannot be written.
    bool dumpFcn(const Fcn* aFcn, const char* aPath);
    void dumpScope(const Scope* aScope, std::ostream& aOut);

    // Text pieces, for callers that print around IR objects.
    std::string fcnText(const Fcn* aFcn);
    std::string cfgText(const Cfg* aCfg);
    // The same written to aOut as it is made: a long function's text is not held whole.
    void writeFcn(const Fcn* aFcn, std::ostream& aOut);
    void writeCfg(const Cfg* aCfg, std::ostream& aOut);
    std::string exprText(const Node* aExpr);
    // One statement without its successors.
    std::string stmtText(const Stmt* aStmt);
    std::string objText(const CG_Obj* aObj);

    // Process-wide: arithmetic prints its overflow and rounding modes ("{sat,floor}").
    static bool doPrintMathRoundingOverflow();
    static void setDoPrintMathRoundingOverflow(bool aOn);
    bool showTypes() const { return fShowTypes; }

    // Callers' hooks. The node callback's text (when not empty) follows each node it is asked about,
    // in brackets: "(@x + 1)[note]".
    using NodeCallback = std::function<std::string(const PrettyPrinter&, const Node*)>;
    void setNodeCallback(NodeCallback aCallback) { fNodeCallback = std::move(aCallback); }
    // Lines of the tables a caller keeps about IR objects: when set, each line it gives for a node of
    // a statement's tree follows the statement, indented, and so do those for a function's variables
    // after its header (inputs and outputs) and after each local's declaration.
    using TagDataCallback = std::function<std::vector<std::string>(const PrettyPrinter&, const CG_Obj*)>;
    void setTagDataCallback(TagDataCallback aCallback) { fTagDataCallback = std::move(aCallback); }
    void setUserData(void* aData) { fUserData = aData; }
    void* userData() const { return fUserData; }

    // A text buffer of the printer's own, for callers that build a listing around IR objects.
    void printf(const char* aFormat, ...) __attribute__((format(printf, 2, 3)));
    void print(const std::string& aText);
    void newline();
    void indent() { ++fIndent; }
    void outdent() { fIndent = fIndent > 0 ? fIndent - 1 : 0; }
    void openHTML() { print("<html><body><pre>\n"); }
    void closeHTML() { print("</pre></body></html>\n"); }
    void openTopLevel() { indent(); }
    void closeTopLevel() { outdent(); }
    const std::string& buffer() const { return fBuffer; }
    bool writeToFile(const char* aPath) const;

  private:
    // A pending piece of an expression's text: operand trees can be arbitrarily deep, so they are
    // printed from an explicit stack of these.
    struct ExprPiece {
        enum Kind : unsigned char { Operand, Text, InfixTail, OperandsTail, Note } fKind;
        const void* fWhat;
    };
    void expr(const Node* aNode, std::string& aOut);
    void exprHead(const Node* aNode, std::string& aOut);
    void exprTail(const ExprPiece& aPiece, std::string& aOut);
    std::vector<ExprPiece> fExprWork;
    std::string varText(const Var* aVar) const;
    CG_Ctx* fCtx;
    bool fShowTypes;
    NodeCallback fNodeCallback;
    TagDataCallback fTagDataCallback;
    void tagLines(const CG_Obj* aObj, std::ostream& aOut);
    void* fUserData = nullptr;
    std::string fBuffer;
    int fIndent = 0;
    bool fAtLineStart = true;
};

// While one lives, variables print with unique names: a name that another variable printed before
// carries gets a suffix "#k" (k = 2, 3, ... in order of first printing), the same for every printer
// until the last guard goes.
class EnableKravPrettyPrintUniqVar {
  public:
    explicit EnableKravPrettyPrintUniqVar(bool aOn = true);
    ~EnableKravPrettyPrintUniqVar();
    EnableKravPrettyPrintUniqVar(const EnableKravPrettyPrintUniqVar&) = delete;
    EnableKravPrettyPrintUniqVar& operator=(const EnableKravPrettyPrintUniqVar&) = delete;

  private:
    bool fOn;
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
