#pragma once
// Checks a compiled instruction and every function it reaches before it runs, and prints one line to
// standard output for each inconsistency: missing types, constants or labels, labels off the
// instructions of their function, pointer constants that are not variables of their function, calls
// of multi-output functions, and flags that disagree with the result type. Changes and raises nothing.

#include <cstdint>
#include <cstdio>

#include "krav_xform/core_interp/cgi_instr.hpp"
#include "voxr/base/ptrset.hpp"

namespace CGI {

class Function;
class PointerConst;
class Const;

class SanityChecker {
  public:
    explicit SanityChecker(MemPool* aPool, std::FILE* aOut = stdout);
    ~SanityChecker();
    SanityChecker(const SanityChecker&) = delete;
    SanityChecker& operator=(const SanityChecker&) = delete;

    bool checkInstr(const Instr& aInstr);
    bool checkFunction(Function* aFunction);
    bool checkConst(Const* aValue);
    bool checkType(Type* aType);
    bool checkLabel(const Instr* aTarget);
    bool checkSlot(const char* aKind, int aIndex, PointerConst* aCell, Function* aFunction);
    void report(const char* aMessage);

  private:
    PtrSet* fVisited;
    Function* fFunction = nullptr;
    std::int32_t fInstrIndex = -1;
    std::uint32_t fOpcode = 0;
    std::int32_t fOperandIndex = -1;
    std::FILE* fOut;
};

} // namespace CGI
