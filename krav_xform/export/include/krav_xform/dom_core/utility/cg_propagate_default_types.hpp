#pragma once
// Scope-wide helpers for the host: default types for expressions left untyped, and a text report of
// the loop nesting depth of every statement.

struct CG_Ctx;
struct MemPool;

namespace CG {

class Scope;
class TypeChecker;

// Gives every untyped expression of the scope's functions (nested scopes included) the type the
// checker expects, operands before their consumers.
void cg_propagate_default_types(Scope* aScope, TypeChecker* aChecker);

// Writes the loop depth of every statement of the scope's functions to "loopdepth.txt" in the current
// directory, only when aWriteFile is set. Returns false when the file cannot be opened (nothing is
// written then).
bool cg_print_loop_depth(Scope* aScope, bool aWriteFile);

class PropagateDefaultTypes {
  public:
    PropagateDefaultTypes(Scope* aScope, TypeChecker* aChecker);
    ~PropagateDefaultTypes();
    PropagateDefaultTypes(const PropagateDefaultTypes&) = delete;
    PropagateDefaultTypes& operator=(const PropagateDefaultTypes&) = delete;

    void propagate();

    Scope* scope() const { return fScope; }
    TypeChecker* checker() const { return fChecker; }
    MemPool* pool() const { return fPool; }
    CG_Ctx* ctx() const { return fCtx; }

  private:
    Scope* fScope;
    TypeChecker* fChecker;
    MemPool* fPool;
    CG_Ctx* fCtx;
};

} // namespace CG
