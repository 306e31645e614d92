#pragma once
// The IR sanity checker: checks the rules well-formed core-form IR keeps and reports each broken
// rule to a reporter, with a check identifier and a text naming the function, the node and the rule.
// It is what the services run before and after transforms.
//
// Rules (identifiers):
//   CFG.MissingEnds       the graph has a start and an end statement
//   EDGE.Dangling         an edge is held by the ports it joins
//   STMT.NotOnEdge        every statement not marked for deletion has all its ports connected
//   STMT.Unreachable      (warning) a connected statement is reached from the start
//   NODE.ForeignGraph     a node belongs to the graph that holds it
//   NODE.StmtAsOperand    an operand slot holds an expression
//   NODE.MissingOperand   no operand slot is empty
//   NODE.ArityMismatch    an operation of fixed arity has that many operands
//   NODE.BadConsumer      an operand names the node and slot holding it as its consumer
//   NODE.MarkedInUse      a live statement holds no node marked for deletion
//   EXPR.NoType           every expression has a type
//   EXPR.IllTyped         the operands admit a type under the type checker
//   EXPR.TypeMismatch     an expression's type is the type checker's
//   VAR.Unbound           a variable occurrence names a variable
//   VAR.NotVisible        the variable is global or one of the function's own
//   CONST.Missing         a constant occurrence names a constant
//   IF.ConditionNotScalar an if's condition is a scalar
//   SWITCH.BadLabel       every case label is a constant of the selector's type
//   FOR.BadIndex          a loop's index is a variable occurrence and its range a range
//   FOR.BadExit           a loop entry leads to its exit and the exit back to it
//   ASSIGN.NotAddress     an assignment's target is an address
//   CALL.NotFunction      a call's callee is a function constant
//   CALL.ArgCount         a call passes as many inputs as the function takes
//   CALL.ArgType          each input has the type of the function's input

#include <string>
#include <vector>

#include "voxr/obj/obj.hpp"

namespace CG {

class Scope;
class Fcn;
class Cfg;
class Node;
class TypeChecker;

struct SanityCheckOptions {
    bool fCheckTypes = true;        // the EXPR.* type rules and CALL.ArgType
    bool fCheckReachability = true; // STMT.Unreachable warnings
    bool fCheckVariables = true;    // VAR.NotVisible
};
SanityCheckOptions sanityCheckerDefaultOptions();

// Receives the findings. aRule is the rule's short text, aDetail the operand slot or port concerned
// (-1: none); aMessage the full text.
class SanityReporter {
  public:
    virtual ~SanityReporter() = default;
    virtual void reportError(CG_Obj* aObj, const std::string& aId, const char* aRule, int aDetail,
                             const char* aMessage) = 0;
    virtual void reportWarning(CG_Obj* aObj, const std::string& aId, const char* aRule, int aDetail,
                               const char* aMessage) = 0;
};

// Keeps every finding, in the order found.
class RecordingSanityReporter : public SanityReporter {
  public:
    struct Finding {
        CG_Obj* fObj;
        std::string fId;
        std::string fMessage;
        bool fError;
    };
    void reportError(CG_Obj* aObj, const std::string& aId, const char* aRule, int aDetail,
                     const char* aMessage) override;
    void reportWarning(CG_Obj* aObj, const std::string& aId, const char* aRule, int aDetail,
                       const char* aMessage) override;
    const std::vector<Finding>& findings() const { return fFindings; }
    int numErrors() const;
    // "id: message" per line.
    std::string text() const;
    void clear() { fFindings.clear(); }

  private:
    std::vector<Finding> fFindings;
};

class SanityChecker {
  public:
    // aReporter null: errors go to client_assertion_failed, warnings are dropped. aChecker null: the
    // context's checker, else a core-domain checker of aCtx.
    SanityChecker(CG_Ctx* aCtx, const SanityCheckOptions& aOptions, SanityReporter* aReporter,
                  TypeChecker* aChecker = nullptr);
    ~SanityChecker();
    SanityChecker(const SanityChecker&) = delete;
    SanityChecker& operator=(const SanityChecker&) = delete;

    // Checks a scope (its functions, nested scopes included), a function, a graph or one node (its
    // operand tree); reports every violation. Returns the number of errors found by this call.
    int doObj(CG_Obj* aObj);
    int numErrors() const { return fErrors; }
    int numWarnings() const { return fWarnings; }

  private:
    struct Run;
    CG_Ctx* fCtx;
    SanityCheckOptions fOptions;
    SanityReporter* fReporter;
    TypeChecker* fChecker;
    bool fOwnsChecker;
    int fErrors = 0;
    int fWarnings = 0;
};

// Checks every function of aScope's tree; returns the number of errors (each also reported through
// client_assertion_failed, or to aReporter when given).
int sanityCheckModule(Scope* aScope, const SanityCheckOptions& aOptions, SanityReporter* aReporter = nullptr);

} // namespace CG
