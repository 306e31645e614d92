#pragma once
// Invariants: named conditions on IR objects, evaluated before or after transforms. An invariant
// reports through InvariantServices, whose policy decides what a violation does.
//
// CoreNodeInvariant checks node by node: it registers a method per operation with a dispatcher, and
// its evaluation walks every node of the object (a function, a graph, a statement or an expression).

#include <memory>
#include <string>
#include <vector>

#include "voxr/obj/obj.hpp"

namespace CG {

class Invariant;
class Node;
class Expr;
class Type;

class InvariantViolationPolicy {
  public:
    virtual ~InvariantViolationPolicy() = default;
    virtual void fail(const Invariant& aInvariant, const CG_Obj* aObj, const std::wstring& aMessage,
                      const char* aId, const char* aFile, int aLine) const = 0;
    virtual void warn(const Invariant& aInvariant, const CG_Obj* aObj, const std::wstring& aMessage,
                      const char* aId, const char* aFile, int aLine) const = 0;
};

// Failures go to client_assertion_failed ("<invariant>: <message>"); warnings are dropped.
class AssertingInvariantViolationPolicy : public InvariantViolationPolicy {
  public:
    void fail(const Invariant& aInvariant, const CG_Obj* aObj, const std::wstring& aMessage, const char* aId,
              const char* aFile, int aLine) const override;
    void warn(const Invariant&, const CG_Obj*, const std::wstring&, const char*, const char*,
              int) const override {}
};

// Keeps every report ("fail|warn <invariant> <id>: <message>").
class RecordingInvariantViolationPolicy : public InvariantViolationPolicy {
  public:
    void fail(const Invariant& aInvariant, const CG_Obj* aObj, const std::wstring& aMessage, const char* aId,
              const char* aFile, int aLine) const override;
    void warn(const Invariant& aInvariant, const CG_Obj* aObj, const std::wstring& aMessage, const char* aId,
              const char* aFile, int aLine) const override;
    const std::vector<std::string>& reports() const { return fReports; }
    int numFailures() const { return fFailures; }

  private:
    mutable std::vector<std::string> fReports;
    mutable int fFailures = 0;
};

class InvariantServices {
  public:
    explicit InvariantServices(const InvariantViolationPolicy* aPolicy) : fPolicy(aPolicy) {}
    const InvariantViolationPolicy* policy() const { return fPolicy; }
    void fail(const Invariant& aInvariant, const CG_Obj* aObj, const std::wstring& aMessage, const char* aId,
              const char* aFile = "", int aLine = 0) const;
    void warn(const Invariant& aInvariant, const CG_Obj* aObj, const std::wstring& aMessage, const char* aId,
              const char* aFile = "", int aLine = 0) const;

  private:
    const InvariantViolationPolicy* fPolicy;
};

class Invariant {
  public:
    virtual ~Invariant() = default;
    virtual const char* name() const = 0;
    virtual void evaluate(const CG_Obj* aObj, const InvariantServices* aServices) const = 0;
};

class CoreNodeInvariant;

// Calls, for each node, the methods registered for its operation (and those for every operation).
class CoreNodeInvariantDispatcher {
  public:
    using Method = void (CoreNodeInvariant::*)(const Node*, const InvariantServices*) const;
    static constexpr int kAnyOp = -1;
    void add(int aOp, const CoreNodeInvariant* aInvariant, Method aMethod);
    void dispatch(const Node* aNode, const InvariantServices* aServices) const;
    bool empty() const { return fEntries.empty(); }

  private:
    struct Entry {
        int fOp;
        const CoreNodeInvariant* fInvariant;
        Method fMethod;
    };
    std::vector<Entry> fEntries;
};

class CoreNodeInvariant : public Invariant {
  public:
    void evaluate(const CG_Obj* aObj, const InvariantServices* aServices) const override;
    virtual void registerMyMethods(CoreNodeInvariantDispatcher& aDispatcher) const = 0;

  private:
    mutable CoreNodeInvariantDispatcher fDispatcher;
    mutable bool fRegistered = false;
};

// An ordered set of invariants (each at most once); the set does not own them.
class InvariantSet {
  public:
    void add(const Invariant* aInvariant);
    bool contains(const Invariant* aInvariant) const;
    int size() const { return static_cast<int>(fInvariants.size()); }
    const Invariant* get(int aIndex) const { return fInvariants[static_cast<std::size_t>(aIndex)]; }
    void evaluate(const CG_Obj* aObj, const InvariantServices* aServices) const;

  private:
    std::vector<const Invariant*> fInvariants;
};

class InvariantSetBuilder {
  public:
    // Empty: no invariant; CoreInvariants: the core node invariants of the library (expression types).
    enum InitializeWith { Empty = 0, CoreInvariants = 1 };
    explicit InvariantSetBuilder(InitializeWith aWith = CoreInvariants) : fWith(aWith) {}
    std::unique_ptr<InvariantSet> build() const;

  private:
    InitializeWith fWith;
};

// The whole sanity checker as one invariant: each error a failure, each warning a warning.
class MonolithicSanityCheckerInvariants : public Invariant {
  public:
    static const MonolithicSanityCheckerInvariants* instance();
    const char* name() const override { return "MonolithicSanityCheckerInvariants"; }
    void evaluate(const CG_Obj* aObj, const InvariantServices* aServices) const override;
};

// Every expression has the core-domain type checker's type.
class CoreExprTypeInvariant : public CoreNodeInvariant {
  public:
    static const CoreExprTypeInvariant* instance();
    const char* name() const override { return "CoreExprTypeInvariant"; }
    void registerMyMethods(CoreNodeInvariantDispatcher& aDispatcher) const override;

  private:
    void checkExpr(const Node* aNode, const InvariantServices* aServices) const;
};

namespace InvariantTools {
// Reporting help for invariants about one node (an expression or a statement).
class InvariantHelper {
  public:
    InvariantHelper(const Invariant& aInvariant, const Node* aNode, const InvariantServices* aServices)
        : fInvariant(aInvariant), fNode(aNode), fServices(aServices) {}
    const Node* obj() const { return fNode; }
    const InvariantServices* services() const { return fServices; }
    // Reports a failure with aText (and the node's printed form) when aViolated; returns aViolated.
    bool produceMessage(const char* aText, bool aViolated) const;
    // The message of a report made by the invariant itself: aText, then the condition that failed.
    std::wstring produceMessage(const char* aText, const char* aCondition) const;
    // Neither null nor equal (names and scopes ignored).
    static bool typesAreNotEqual(const Type* aA, const Type* aB);

  private:
    const Invariant& fInvariant;
    const Node* fNode;
    const InvariantServices* fServices;
};
} // namespace InvariantTools

namespace InvariantUtil {
// Classes of operation codes, from the operation table.
class OpClassifier {
  public:
    static const OpClassifier& coreInstance();
    bool isCoreOp(int aOp) const;
    bool isStmtOp(int aOp) const;
    bool isExprOp(int aOp) const;
    // The comparisons ==, !=, <, <=, >, >=.
    bool isRelationalOp(int aOp) const;
};
} // namespace InvariantUtil

} // namespace CG
