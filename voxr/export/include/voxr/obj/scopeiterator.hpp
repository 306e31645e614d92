#pragma once
// Walks over scope trees. Both take the next position from links only, never from a count.

#include "voxr/obj/scope.hpp"

namespace CG {

// The scope and every scope below it, pre-order: the start first, then each child's subtree in child
// order, never leaving the start. current() is null once the walk is over (and for a null start).
class ScopeChildTreeIterator {
  public:
    explicit ScopeChildTreeIterator(Scope* aRoot) : fRoot(aRoot), fCurrent(aRoot) {}
    Scope* current() const { return fCurrent; }
    bool hasCurrent() const { return fCurrent != nullptr; }
    void advance() {
        if (!fCurrent)
            return;
        if (fCurrent->firstChild()) {
            fCurrent = fCurrent->firstChild();
            return;
        }
        while (fCurrent != fRoot && !fCurrent->nextSibling())
            fCurrent = fCurrent->parent();
        fCurrent = fCurrent == fRoot ? nullptr : fCurrent->nextSibling();
    }

  private:
    Scope* fRoot;
    Scope* fCurrent;
};

// The direct children of a scope, in order.
class ChildScopeIterator {
  public:
    explicit ChildScopeIterator(const Scope* aParent) : fCurrent(aParent ? aParent->firstChild() : nullptr) {}
    Scope* current() const { return fCurrent; }
    bool hasCurrent() const { return fCurrent != nullptr; }
    void advance() {
        if (fCurrent)
            fCurrent = fCurrent->nextSibling();
    }

  private:
    Scope* fCurrent;
};

// The symbols of a scope tree (in ScopeChildTreeIterator order, each scope's in list order) whose kind
// is aKind (Scope::kAnyKind for all). The next symbol is taken before the current one is handed out,
// so the caller may remove or destroy the current one.
class ScopeTreeSymbolIterator {
  public:
    explicit ScopeTreeSymbolIterator(Scope* aRoot, int aKind = Scope::kAnyKind)
        : fScopes(aRoot), fKind(aKind) {
        fNext = fScopes.hasCurrent() ? fScopes.current()->head() : nullptr;
        advance();
    }
    Symbol* current() const { return fCurrent; }
    bool hasCurrent() const { return fCurrent != nullptr; }
    void advance() {
        fCurrent = nullptr;
        while (fScopes.hasCurrent()) {
            while (fNext) {
                Symbol* s = fNext;
                fNext = s->next();
                if (fKind == Scope::kAnyKind || s->id() == fKind) {
                    fCurrent = s;
                    return;
                }
            }
            fScopes.advance();
            fNext = fScopes.hasCurrent() ? fScopes.current()->head() : nullptr;
        }
    }

  private:
    ScopeChildTreeIterator fScopes;
    int fKind;
    Symbol* fNext = nullptr;
    Symbol* fCurrent = nullptr;
};

} // namespace CG
