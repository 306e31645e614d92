#pragma once
// The small unit-test framework that the testers build on: a context that lives as long as its
// holder, constraints with a diagnostic, and the sanity constraint.

#include <string>

#include "voxr/sanity/sanitychecker.hpp"

struct CG_Ctx;
class CG_Obj;

namespace Trevix {

// Owns one context; not copyable, so a context never has two owners.
class AutoCtx {
  public:
    AutoCtx();
    ~AutoCtx();
    AutoCtx(const AutoCtx&) = delete;
    AutoCtx& operator=(const AutoCtx&) = delete;
    operator CG_Ctx*() const { return fCtx; }
    CG_Ctx* ctx() const { return fCtx; }

  private:
    CG_Ctx* fCtx;
};

// Base of the constraints: D provides isSatisfiedBy(T) and getDiagnosticFor(T).
template <class T, class D> class Constraint {
  public:
    virtual ~Constraint() = default;
};

// The negation of a constraint; the diagnostic is the wrapped one's.
template <class C> class NotConstraint : public Constraint<std::string, NotConstraint<C>> {
  public:
    explicit NotConstraint(C aInner) : fInner(std::move(aInner)) {}
    template <class T> bool isSatisfiedBy(T aT) const { return !fInner.isSatisfiedBy(aT); }
    template <class T> std::string getDiagnosticFor(T aT) const { return fInner.getDiagnosticFor(aT); }

  private:
    C fInner;
};

// Collects sanity findings as text, one "id: message" per line.
class StringReporter : public CG::RecordingSanityReporter {
  public:
    std::string reportsAsString() const { return text(); }
};

// Holds when the sanity checker finds no error in the object.
class IsSane : public Constraint<CG_Obj*, IsSane> {
  public:
    explicit IsSane(const CG::SanityCheckOptions& aOptions = CG::sanityCheckerDefaultOptions())
        : fOptions(aOptions) {}
    bool isSatisfiedBy(CG_Obj* aObj) const;
    // The findings of a check of aCtx's root scope.
    std::string getDiagnosticFor(CG_Ctx* aCtx) const;

  private:
    CG::SanityCheckOptions fOptions;
};

} // namespace Trevix
