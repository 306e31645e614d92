// The pretty printer (see prettyprinter.hpp).

#include "voxr/print/prettyprinter.hpp"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>
#include <unordered_map>

#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/const/const.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tools/operandwalk.hpp"
#include "voxr/type/type.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"

namespace CG {

namespace {

// How an operation prints, derived once from the operation table.
enum class Form : unsigned char { Infix, Prefix, Call };
// One entry of the table built by formOf: how an operation is laid out, and the operator or call
// name to print. The fText buffers are handed out as raw pointers by exprHead, so an entry must
// not change once the table is built.
struct OpForm {
    Form fForm = Form::Call;
    std::string fText;
};

// Operator labels ("+", "u-", "l<<") print as operators; word labels ("matref", "rotate_left") as calls.
bool isSymbolic(const char* aLabel) {
    // The underscore test has to come before the loop: an underscore is not alphanumeric, so
    // "rotate_left" would otherwise count as an operator.
    if (!aLabel || !*aLabel || std::strcmp(aLabel, "Unknown") == 0 || std::strchr(aLabel, '_'))
        return false;
    // One character that is neither letter nor digit is enough: "l<<" passes on its '<', while
    // "matref" runs to the end and is a word. The cast to unsigned char is needed because isalnum
    // is undefined for negative char values.
    for (const char* p = aLabel; *p; ++p)
        if (!std::isalnum(static_cast<unsigned char>(*p)))
            return true;
    return false;
}

// Looks an operation number up in a table that is filled on the first call. The table is never
// freed, so the returned reference and its fText stay valid for the rest of the program, which the
// Text pieces of exprHead rely on.
const OpForm& formOf(int aOp) {
    static const auto* kTable = [] {
        auto* table = new std::unordered_map<int, OpForm>();
        for (int op = kFirstCoreOp; op <= kLastCoreOp; ++op) {
            OpForm f;
            const char* label = opLabel(op);
            const NodeClassId cls = opNodeClass(op);
            // Infix and prefix layouts need both the node class and the arity to fit. An operation
            // with a symbolic label that fits neither keeps the default call form, with the symbol
            // as its name.
            const bool binary = nodeClassDerivesFrom(cls, NC_BinaryExpr) && opArity(op) == 2;
            const bool unary = nodeClassDerivesFrom(cls, NC_UnaryExpr) && opArity(op) == 1;
            if (isSymbolic(label) && binary) {
                f.fForm = Form::Infix;
                f.fText = label;
            } else if (isSymbolic(label) && unary) {
                f.fForm = Form::Prefix;
                f.fText = label;
            } else if (label && std::strcmp(label, "Unknown") != 0) {
                f.fText = label;
            } else {
                // Without a usable label the text comes from the operation's name, with a leading
                // "CORE_" dropped and the rest in lower case, so a name "CORE_ABC" prints as
                // "abc". A number without a name, say 57, prints as "op57".
                const char* name = opName(op);
                std::string text = name ? name : "op" + std::to_string(op);
                // Searching backwards from position 0 can match only at the very start, so a
                // "CORE_" further inside the name is left alone.
                if (text.rfind("CORE_", 0) == 0)
                    text = text.substr(5);
                for (char& c : text)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                f.fText = text;
            }
            (*table)[op] = f;
        }
        return table;
    }();
    // Numbers outside the core range have no entry and share this one, so callers never have to
    // deal with a failed lookup.
    static const OpForm kUnknown{Form::Call, "op"};
    auto it = kTable->find(aOp);
    return it == kTable->end() ? kUnknown : it->second;
}

std::string typeText(const Type* aType) {
    return aType ? aType->toString() : std::string("<untyped>");
}

std::string varName(const Var* aVar) {
    return aVar && aVar->name() ? aVar->name() : std::string("<var>");
}

const char* modeText(const MathModes& aModes) {
    // The entries are indexed directly by fRounding, so their order must follow its encoding, and
    // the bound 7 below must stay equal to their number.
    static const char* kRound[] = {"zero", "nearest", "ceiling", "floor", "simplest", "round", "convergent"};
    return aModes.fRounding < 7 ? kRound[aModes.fRounding] : "?";
}

} // namespace

// Replaces the three characters that would break element text. Quotes pass through unchanged, so
// the result suits the body of a page, as in dumpObjEz, but not an attribute value. Text that is
// already escaped gets its ampersands escaped again.
std::string htmlEscape(const std::string& aText) {
    std::string out;
    out.reserve(aText.size());
    for (char c : aText) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

namespace {
// Shared by all printers, so switching it through one of them changes what the others print too.
bool gPrintMathModes = false;

// The names unique variable printing has given, while a guard lives.
struct UniqNames {
    // Number of live guards that were created switched on. Names are handed out only while it is
    // above zero, and guards may nest.
    int fGuards = 0;
    // Keyed by address, so the variables have to outlive the guard for a name to keep meaning the
    // same variable.
    std::unordered_map<const Var*, std::string> fNames;
    // How many different variables have asked for each plain name so far; varText derives the
    // suffix from it.
    std::unordered_map<std::string, int> fCounts;
};
UniqNames& uniqNames() {
    static UniqNames kNames;
    return kNames;
}
} // namespace

// A guard created with false does nothing at all. Constructor and destructor both test fOn, which
// keeps the count balanced.
EnableKravPrettyPrintUniqVar::EnableKravPrettyPrintUniqVar(bool aOn) : fOn(aOn) {
    if (fOn)
        ++uniqNames().fGuards;
}

EnableKravPrettyPrintUniqVar::~EnableKravPrettyPrintUniqVar() {
    // Only the last live guard forgets the names, so an inner guard that ends early does not
    // renumber variables in the middle of an outer dump. The next outermost guard starts counting
    // afresh.
    if (fOn && --uniqNames().fGuards == 0) {
        uniqNames().fNames.clear();
        uniqNames().fCounts.clear();
    }
}

bool PrettyPrinter::doPrintMathRoundingOverflow() {
    return gPrintMathModes;
}

void PrettyPrinter::setDoPrintMathRoundingOverflow(bool aOn) {
    gPrintMathModes = aOn;
}

// The unnamed parameters are accepted but have no effect; only the context and the type switch are
// kept.
PrettyPrinter::PrettyPrinter(CG_Ctx* aCtx, bool aShowTypes, bool, bool, bool, int)
    : fCtx(aCtx), fShowTypes(aShowTypes) {}

// Gives the plain name unless a guard is live. Under a guard the first variable with a name keeps
// it and later ones get a number: three variables called i print as i, i#2 and i#3. The choice is
// stored, so a variable reads the same in a function's header and in its body.
std::string PrettyPrinter::varText(const Var* aVar) const {
    std::string name = varName(aVar);
    UniqNames& u = uniqNames();
    // A null variable prints as its placeholder and is never entered in the table.
    if (u.fGuards == 0 || !aVar)
        return name;
    auto it = u.fNames.find(aVar);
    if (it != u.fNames.end())
        return it->second;
    // The count starts at zero for a new name, so the first increment gives 1, the case without a
    // suffix. Unnamed variables share the placeholder and are numbered among themselves.
    const int k = ++u.fCounts[name];
    std::string unique = k == 1 ? name : name + "#" + std::to_string(k);
    u.fNames.emplace(aVar, unique);
    return unique;
}

// Appends to fBuffer and puts the indentation in lazily, before the first character of a line. An
// indent of 2 gives 8 spaces, and a change of fIndent made after a newline still applies to the
// line that follows.
void PrettyPrinter::print(const std::string& aText) {
    for (char c : aText) {
        // A newline at the start of a line gets no indentation, so blank lines carry no trailing
        // spaces.
        if (fAtLineStart && c != '\n')
            fBuffer.append(static_cast<std::size_t>(fIndent) * 4, ' ');
        fAtLineStart = c == '\n';
        fBuffer += c;
    }
}

// Formats in two passes, first to measure and then to write, so the length of the output has no
// fixed limit. The result goes through print and is therefore indented like other text.
void PrettyPrinter::printf(const char* aFormat, ...) {
    va_list args;
    va_start(args, aFormat);
    va_list copy;
    // Measuring uses up the argument list it is given, so it works on a copy and leaves args
    // intact for the second pass.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, aFormat, copy);
    va_end(copy);
    // A formatting error gives a negative count, which is treated like empty output.
    std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(text.data(), text.size() + 1, aFormat, args);
    va_end(args);
    print(text);
}

void PrettyPrinter::newline() {
    print("\n");
}

// Writes what print and printf have collected. The text builders such as fcnText return their own
// strings and do not go through fBuffer. A file that cannot be opened leaves the stream failed,
// and the result is false.
bool PrettyPrinter::writeToFile(const char* aPath) const {
    if (!aPath)
        return false;
    std::ofstream out(aPath, std::ios::trunc);
    out << fBuffer;
    return static_cast<bool>(out);
}

// Leaves fBuffer alone. A null function still produces a file, holding the line that writeFcn
// prints for null.
bool PrettyPrinter::dumpFcn(const Fcn* aFcn, const char* aPath) {
    if (!aPath)
        return false;
    std::ofstream out(aPath, std::ios::trunc);
    out << fcnText(aFcn);
    return static_cast<bool>(out);
}

// Prints an expression tree with an explicit stack instead of recursion, so deep trees do not use
// up the call stack. exprHead writes what can be written at once and pushes the rest, and exprTail
// closes a node when its piece comes up.
void PrettyPrinter::expr(const Node* aNode, std::string& aOut) {
    // The pieces are popped last pushed first; a callback may print again (its pieces stay above ours).
    const size_t base = fExprWork.size();
    fExprWork.push_back({ExprPiece::Operand, aNode});
    while (fExprWork.size() > base) {
        // Taken by value because the pushes below may reallocate the stack and leave a reference
        // dangling.
        const ExprPiece p = fExprWork.back();
        fExprWork.pop_back();
        switch (p.fKind) {
        case ExprPiece::Operand:
            // The note goes under everything exprHead is about to push, so it is popped last and
            // lands after the node's complete text, closing bracket included.
            if (fNodeCallback && p.fWhat)
                fExprWork.push_back({ExprPiece::Note, p.fWhat});
            exprHead(static_cast<const Node*>(p.fWhat), aOut);
            break;
        case ExprPiece::Text:
            // Text pieces own nothing: the pointer has to be a string literal or text from the
            // operation table, both of which outlive the stack.
            aOut += static_cast<const char*>(p.fWhat);
            break;
        default:
            exprTail(p, aOut);
            break;
        }
    }
}

// What comes after a node's last operand.
void PrettyPrinter::exprTail(const ExprPiece& aPiece, std::string& aOut) {
    const Node* node = static_cast<const Node*>(aPiece.fWhat);
    switch (aPiece.fKind) {
    case ExprPiece::InfixTail:
        aOut += ')';
        // The mode suffix follows the closing parenthesis, as in "(a + b){wrap,nearest}". stmtText
        // depends on this position when it decides whether to strip the outer pair.
        if (const Expr* e = Expr::cast(node); gPrintMathModes && e && ArithExpr::isa(e))
            aOut += std::string("{") + (e->mathModes().saturates() ? "sat" : "wrap") + "," +
                    modeText(e->mathModes()) + "}";
        break;
    case ExprPiece::OperandsTail: {
        // With no operands printed there is nothing to separate, so the extra data must start
        // without a comma: a member access reads "x, .field" inside its parentheses, but just
        // ".field" when it has no operand.
        const bool first = node->numInData() == 0;
        if (const StructMemberExpr* m = StructMemberExpr::cast(node)) {
            aOut += std::string(first ? "." : ", .") +
                    (m->fieldName() ? m->fieldName() : std::to_string(m->fieldIndex()));
        } else if (const SizeofExpr* s = SizeofExpr::cast(node)) {
            aOut += typeText(s->typeArg());
        } else if (const CheckExpr* c = CheckExpr::cast(node)) {
            aOut += (first ? "kind " : ", kind ") + std::to_string(c->checkKind());
        }
        aOut += ')';
        break;
    }
    case ExprPiece::Note: {
        // The callback may call back into this printer; expr then works above the current top of
        // the stack and stops at its own base.
        const std::string note = fNodeCallback(*this, node);
        if (!note.empty())
            aOut += "[" + note + "]";
        break;
    }
    default:
        break;
    }
}

// Prints what comes before aNode's first operand and pushes the rest, last first.
void PrettyPrinter::exprHead(const Node* aNode, std::string& aOut) {
    auto text = [&](const char* aText) { fExprWork.push_back({ExprPiece::Text, aText}); };
    auto operand = [&](const Node* aOperand) { fExprWork.push_back({ExprPiece::Operand, aOperand}); };
    // Operands aFirst.. separated by commas.
    auto operands = [&](int aFirst) {
        // Runs from the last operand to the first because the stack reverses the order. The comma
        // is pushed after its operand, so it is popped before it: for operands a and b the pushes
        // are b, comma, a.
        for (int i = aNode->numInData() - 1; i >= aFirst; --i) {
            operand(aNode->inData(i));
            if (i > aFirst)
                text(", ");
        }
    };
    if (!aNode) {
        aOut += "<null>";
        return;
    }
    if (const VarExpr* v = VarExpr::cast(aNode)) {
        aOut += varText(v->var());
        return;
    }
    // A function used as a constant prints by name only, so a call shows whom it calls and not the
    // callee's whole body.
    if (const ConstExpr* c = ConstExpr::cast(aNode)) {
        const Const* k = c->value();
        if (!k)
            aOut += "<const>";
        else if (Fcn::isa(k))
            aOut += k->name() ? k->name() : "<fcn>";
        else
            aOut += k->toString();
        return;
    }
    if (DerefExpr::isa(aNode)) {
        aOut += '@';
        const Node* op = aNode->inData(0);
        // A plain variable needs no parentheses, so a dereference reads "@p", while another
        // operand reads "@(...)".
        const bool simple = VarExpr::isa(op);
        if (!simple) {
            aOut += '(';
            text(")");
        }
        operand(op);
        return;
    }
    if (const CastExpr* c = CastExpr::cast(aNode)) {
        aOut += "cast<" + typeText(c->type()) + ">(";
        text(")");
        operand(c->inData(0));
        return;
    }
    // Pushed in reverse: for f called with a and b the stack gets ")", b, the comma, a, "(" and
    // finally f, which prints as "f(a, b)". Operand 0 is skipped in the list because the callee is
    // pushed separately.
    if (const AbstractCallExpr* call = AbstractCallExpr::cast(aNode)) {
        text(")");
        operands(1);
        text("(");
        operand(call->callee());
        return;
    }
    const OpForm& form = formOf(aNode->op());
    // The operand count is checked on the node itself as well, since the table knows only the
    // arity of the operation. A node that does not match falls through to the call layout.
    if (form.fForm == Form::Infix && aNode->numInData() == 2) {
        aOut += '(';
        // The tail goes in first so that it comes out last. For a + b the open parenthesis is
        // written now, and popping then yields a, the spaced operator, b and the closing
        // parenthesis.
        fExprWork.push_back({ExprPiece::InfixTail, aNode});
        operand(aNode->inData(1));
        text(" ");
        fExprWork.push_back({ExprPiece::Text, form.fText.c_str()});
        text(" ");
        operand(aNode->inData(0));
        return;
    }
    if (form.fForm == Form::Prefix && aNode->numInData() == 1) {
        aOut += form.fText;
        operand(aNode->inData(0));
        return;
    }
    aOut += form.fText + '(';
    fExprWork.push_back({ExprPiece::OperandsTail, aNode});
    operands(0);
}

std::string PrettyPrinter::exprText(const Node* aExpr) {
    std::string s;
    expr(aExpr, s);
    return s;
}

std::string PrettyPrinter::cfgText(const Cfg* aCfg) {
    std::ostringstream out;
    writeCfg(aCfg, out);
    return out.str();
}

// Prints one numbered line per statement in topological order. All numbers are assigned before the
// first line is written, because a branch may name a statement that comes later.
void PrettyPrinter::writeCfg(const Cfg* aCfg, std::ostream& out) {
    if (!aCfg) {
        out << "nullptr\n";
        return;
    }
    // The array is allocated from the graph's pool and belongs to this method, which releases it
    // at the end.
    Array<Stmt*>* order = aCfg->topological(aCfg->pool());
    std::unordered_map<const Stmt*, int> number;
    for (int i = 0; i < order->size(); ++i)
        number[order->get(i)] = i;
    // Turns a successor into its line number. A port without a successor and a successor that is
    // not in the order get different placeholders, so the two cases can be told apart.
    auto target = [&](const Stmt* aStmt, int aPort) {
        const Stmt* s = aStmt->succ(aPort);
        if (!s)
            return std::string("<none>");
        auto it = number.find(s);
        return it == number.end() ? std::string("<unreached>") : std::to_string(it->second);
    };
    for (int i = 0; i < order->size(); ++i) {
        const Stmt* s = order->get(i);
        std::string line = "  " + std::to_string(i) + ": ";
        // Cleared by the kinds that print their own targets and by the end statement, so the arrow
        // below is not added to them.
        bool fallsThrough = true;
        if (StartStmt::isa(s)) {
            line += "start";
        } else if (EndStmt::isa(s)) {
            line += "end";
            for (int k = 0; k < s->numInData(); ++k)
                line += (k ? ", " : " ") + exprText(s->inData(k));
            fallsThrough = false;
        } else if (const ExprStmt* e = ExprStmt::cast(s)) {
            line += stmtText(e);
            if (fShowTypes && e->expr())
                line += " : " + typeText(e->expr()->type());
        } else if (const CommentStmt* c = CommentStmt::cast(s)) {
            line += std::string("// ") + (c->comment() ? c->comment() : "");
        } else if (const LiteralTextStmt* l = LiteralTextStmt::cast(s)) {
            line += std::string("literal \"") + (l->text() ? l->text() : "") + "\"";
        } else if (const InitStmt* in = InitStmt::cast(s)) {
            line += "init " + exprText(in->varExpr()) + " = " + exprText(in->rhs());
        } else if (const IfStmt* f = IfStmt::cast(s)) {
            line += "if " + exprText(f->condition()) + " then " + target(f, IfStmt::kTruePort) + " else " +
                    target(f, IfStmt::kFalsePort);
            fallsThrough = false;
        } else if (const SwitchStmt* w = SwitchStmt::cast(s)) {
            // Case k uses successor port k, counted from 1, and port 0 is the default.
            line += "switch " + exprText(w->value());
            for (int k = 1; k <= w->numCases(); ++k)
                line += ", case " + exprText(w->caseValue(k)) + ": " + target(w, k);
            line += ", default: " + target(w, 0);
            fallsThrough = false;
        } else if (const AbstractForEntryStmt* fe = AbstractForEntryStmt::cast(s)) {
            line += std::string(ParallelForEntryStmt::isa(s) ? "parfor " : "for ") +
                    exprText(fe->indexExpr()) + " = " + exprText(fe->indexVectorExpr());
        } else if (const AbstractForExitStmt* fx = AbstractForExitStmt::cast(s)) {
            line += "forexit body " + target(fx, AbstractForExitStmt::kBodyPort) + " exit " +
                    target(fx, AbstractForExitStmt::kExitPort);
            fallsThrough = false;
        } else if (MergeStmt::isa(s)) {
            line += "merge";
        } else {
            line += formOf(s->op()).fText;
            for (int k = 0; k < s->numInData(); ++k)
                line += (k ? ", " : " ") + exprText(s->inData(k));
        }
        if (fallsThrough && s->numOutEdges() == 1) {
            const Stmt* next = i + 1 < order->size() ? order->get(i + 1) : nullptr;
            if (s->succ(0) != next)
                line += "  -> " + target(s, 0);
        }
        out << line << '\n';
        if (fTagDataCallback)
            walkOperandTree(static_cast<const Node*>(s), [&](const Node* aNode) {
                tagLines(aNode, out);
                return true;
            });
    }
    poolDelete(order);
}

// Calls the callback without testing it, so callers must check that one is set.
void PrettyPrinter::tagLines(const CG_Obj* aObj, std::ostream& aOut) {
    for (const std::string& t : fTagDataCallback(*this, aObj))
        aOut << "      " << t << '\n';
}

std::string PrettyPrinter::fcnText(const Fcn* aFcn) {
    std::ostringstream out;
    writeFcn(aFcn, out);
    return out.str();
}

void PrettyPrinter::writeFcn(const Fcn* aFcn, std::ostream& out) {
    if (!aFcn) {
        out << "nullptr\n";
        return;
    }
    // Inputs and outputs share one index range with the inputs first: with two inputs and one
    // output, 0 and 1 are inputs and 2 is the output.
    auto io = [&](int aFrom, int aCount) {
        for (int i = 0; i < aCount; ++i)
            out << (i ? ", " : "") << varText(aFcn->ioVar(aFrom + i)) << ": "
                << typeText(aFcn->ioVar(aFrom + i)->type());
    };
    out << "function " << (aFcn->name() ? aFcn->name() : "<fcn>") << '(';
    io(0, aFcn->numInputs());
    out << ") -> (";
    io(aFcn->numInputs(), aFcn->numOutputs());
    out << ")\n";
    if (fTagDataCallback)
        for (int i = 0; i < aFcn->numInputs() + aFcn->numOutputs(); ++i)
            tagLines(aFcn->ioVar(i), out);
    if (const Scope* locals = aFcn->localScope())
        for (const Symbol* sym = locals->head(); sym; sym = sym->next())
            if (const Var* v = Var::cast(sym)) {
                out << "  var " << varText(v) << ": " << typeText(v->type()) << '\n';
                if (fTagDataCallback)
                    tagLines(v, out);
            }
    // A function without a graph prints as its header and locals, with no braces.
    if (aFcn->cfg()) {
        out << "{\n";
        writeCfg(aFcn->cfg(), out);
        out << "}\n";
    }
}

// Gives the text of one statement outside a graph listing. Branch targets are left out because
// line numbers exist only inside writeCfg. The statement must not be null.
std::string PrettyPrinter::stmtText(const Stmt* aStmt) {
    if (const ExprStmt* e = ExprStmt::cast(aStmt)) {
        // A statement's infix root needs no parentheses.
        std::string text = exprText(e->expr());
        // The pair is removed only if the text really ends in the closing parenthesis. A mode
        // suffix or a note after it keeps both, so "(a + b){sat,zero}" stays whole.
        if (e->expr() && formOf(e->expr()->op()).fForm == Form::Infix && e->expr()->numInData() == 2 &&
            text.size() > 1 && text.front() == '(' && text.back() == ')')
            text = text.substr(1, text.size() - 2);
        return text;
    }
    if (const CommentStmt* c = CommentStmt::cast(aStmt))
        return std::string("// ") + (c->comment() ? c->comment() : "");
    if (const IfStmt* f = IfStmt::cast(aStmt))
        return "if " + exprText(f->condition());
    if (const AbstractForEntryStmt* fe = AbstractForEntryStmt::cast(aStmt))
        return "for " + exprText(fe->indexExpr()) + " = " + exprText(fe->indexVectorExpr());
    std::string line = formOf(aStmt->op()).fText;
    for (int k = 0; k < aStmt->numInData(); ++k)
        line += (k ? ", " : " ") + exprText(aStmt->inData(k));
    return line;
}

std::string PrettyPrinter::objText(const CG_Obj* aObj) {
    if (!aObj)
        return "nullptr";
    // Dispatches on the kind of object. Functions are constants here, so they have to be picked
    // out before the general constant text is used.
    switch (aObj->id()) {
    case CG_NODE: {
        const Node* n = static_cast<const Node*>(aObj);
        if (const Stmt* s = Stmt::cast(n))
            return stmtText(s);
        return exprText(n);
    }
    case CG_CFG:
        return cfgText(static_cast<const Cfg*>(aObj));
    case CG_CONST:
        if (const Fcn* f = Fcn::cast(aObj))
            return fcnText(f);
        return static_cast<const Const*>(aObj)->toString();
    case CG_TYPE:
        return static_cast<const Type*>(aObj)->toString();
    case CG_VAR:
        return varText(static_cast<const Var*>(aObj)) + ": " +
               typeText(static_cast<const Var*>(aObj)->type());
    case CG_SCOPE: {
        std::ostringstream out;
        dumpScope(static_cast<const Scope*>(aObj), out);
        return out.str();
    }
    default: {
        // The result is turned into a string before the buffer goes out of scope, so the name may
        // live in it.
        char buffer[24];
        return cg_obj_kind_name(aObj->id(), buffer);
    }
    }
}

// The newline flag matters only in text mode, where one is added if the text is empty or does not
// already end in one.
void PrettyPrinter::dumpObjEz(const CG_Obj* aObj, std::ostream& aOut, HtmlOrText aMode, bool aNewline) {
    std::string text = objText(aObj);
    if (aMode == Html)
        aOut << "<html><body><pre>\n" << htmlEscape(text) << "</pre></body></html>\n";
    else
        aOut << text << (aNewline && (text.empty() || text.back() != '\n') ? "\n" : "");
}

void PrettyPrinter::dumpFcn(const Fcn* aFcn, std::ostream& aOut) {
    aOut << fcnText(aFcn);
}

// Prints functions in full and variables with their types. Other symbols are passed over, and
// scopes below this one are not entered.
void PrettyPrinter::dumpScope(const Scope* aScope, std::ostream& aOut) {
    if (!aScope) {
        aOut << "nullptr\n";
        return;
    }
    aOut << "scope " << (aScope->name() ? aScope->name() : "<anonymous>") << '\n';
    for (const Symbol* sym = aScope->head(); sym; sym = sym->next()) {
        if (const Fcn* f = Fcn::cast(sym))
            aOut << fcnText(f);
        else if (const Var* v = Var::cast(sym))
            aOut << "var " << objText(v) << '\n';
    }
}

} // namespace CG

std::string cg_pps(const CG_Obj* aObj) {
    // Has to come first, since the printer takes its context from the object.
    if (!aObj)
        return "nullptr";
    return CG::PrettyPrinter(aObj->ctx()).objText(aObj);
}

namespace {
bool writeDump(const CG_Obj* aObj, const char* aPath, bool aOverwrite, CG::PrettyPrinter::HtmlOrText aMode) {
    if (!aPath)
        return false;
    std::ofstream out(aPath, aOverwrite ? std::ios::trunc : std::ios::app);
    if (!out)
        return false;
    // A null object gets a printer without a context, which is enough because objText answers null
    // before it uses anything else.
    CG::PrettyPrinter(aObj ? aObj->ctx() : nullptr).dumpObjEz(aObj, out, aMode);
    return static_cast<bool>(out);
}
} // namespace

bool cg_pp_ez(const CG_Obj* aObj, const char* aPath, bool aOverwrite) {
    return writeDump(aObj, aPath, aOverwrite, CG::PrettyPrinter::Html);
}

bool cg_pp_text_ez(const CG_Obj* aObj, const char* aPath, bool aOverwrite) {
    return writeDump(aObj, aPath, aOverwrite, CG::PrettyPrinter::Text);
}
