#pragma once
// One IR function on constant arguments, in one call: a throw-away caller holds the call, an
// interpreter folds it, and the caller is destroyed again.

#include <sstream>
#include <vector>

#include "voxr/util_prim/array/array.hpp"

namespace CG {

class Const;
class Fcn;
class Scope;
class Var;

class InterpTools {
  public:
    using Args = Array<Const*, IdComparator<Const*>, 1>;

    InterpTools& operator=(const InterpTools&) { return *this; }

    // The value of the call (output 0 of a function of several), or null (every interpreter error is
    // absorbed).
    static Const* runInterpreter(Fcn* aFcn);
    static Const* runInterpreter(Fcn* aFcn, Args* aArgs);
    // Interpreter errors reach the caller; internal failures still give null.
    static Const* runInterpreterThrowErrors(Fcn* aFcn);
    static Const* runInterpreterThrowErrors(Fcn* aFcn, Args* aArgs);
    // A global and what it holds after a run: what the run left in it, else its initial value (null:
    // a type the interpreter does not hold).
    struct GlobalValue {
        Var* fVar;
        Const* fValue;
    };
    // As above, and aGlobals gets every global of aScope and its sub-scopes after the call (a call
    // that fails leaves it empty).
    static Const* runInterpreterThrowErrors(Fcn* aFcn, Args* aArgs, Scope* aScope, std::vector<GlobalValue>& aGlobals);
    // Every output of the call in order, a function with several outputs too (aArgs may be null);
    // interpreter errors reach the caller, internal failures give no outputs.
    static std::vector<Const*> runInterpreterOutputsThrowErrors(Fcn* aFcn, Args* aArgs);

    // args[0] = a0, then the following arguments up to the first null one.
    static void packageArgs(Args& aArgs, Const* aA0, Const* aA1 = nullptr, Const* aA2 = nullptr,
                            Const* aA3 = nullptr, Const* aA4 = nullptr);
    static void printArgs(const Args& aArgs, std::basic_stringstream<char>& aOut);

  private:
    static Const* run(Fcn* aFcn, Args* aArgs, bool aAbsorb, std::vector<Const*>* aOutputs = nullptr,
                      Scope* aScope = nullptr, std::vector<GlobalValue>* aGlobals = nullptr);
};

} // namespace CG
