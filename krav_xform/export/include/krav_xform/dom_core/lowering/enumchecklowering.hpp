#pragma once
// Unsafe-enumeration markers (a value that is no member of its enumeration was replaced there) leave
// the functions of a scope. A code generator that wants a run-time check derives and builds the
// statement to stand in each marker's place; this class builds none, so it only removes the markers.

namespace CG {

class Scope;
class Fcn;
class Cfg;
class ExprStmt;
class UnsafeEnumStmt;

class EnumCheckLowering {
  public:
    explicit EnumCheckLowering(Scope* aScope);
    EnumCheckLowering(const EnumCheckLowering&) = default;
    EnumCheckLowering& operator=(const EnumCheckLowering&) = default;
    virtual ~EnumCheckLowering() = default;
    void lower();

  protected:
    // The statement to put in aStmt's place (built on aCfg, not yet inserted), or null for none.
    virtual ExprStmt* constructAssertStmt(Cfg* aCfg, UnsafeEnumStmt* aStmt);

  private:
    void transformUnsafeEnumNode(Fcn* aFcn);
    Scope* fScope;
};

} // namespace CG
