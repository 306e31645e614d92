#pragma once
// The machine text file: types, values, instructions, compiled functions and the whole machine (its
// functions and its current call frame) as parenthesised text, and a reader of types, values and
// instructions. A debugging and testing aid; failures throw CGI::Meltdown.
//
// The reader's tokens: blanks separate; "(" and ")" and any other punctuation character stand alone,
// except that a word or number also ends at ")" and a minus sign directly before a digit or a point
// begins a number. The reader builds no machine addresses from text: a pointer value or a label target
// other than a null one is refused, since nothing could make it point into the code or data being read.

#include <cstdio>
#include <sstream>
#include <string>

#include "krav_xform/core_interp/cgi_instr.hpp"
#include "krav_xform/core_interp/cgi_machine.hpp"
#include "krav_xform/core_interp/cgi_object.hpp"

namespace CGI {

class Const;
class Function;
class QyArrayPool;
class Type;

class MachineWriter {
  public:
    explicit MachineWriter(MemPool* aPool) : fPool(aPool) {}

    void writeType(const Type* aType);
    void writeValue(Const* aValue);
    void writeConstOperand(Const* aValue);
    void writeInstr(const Instr& aInstr);
    void writeFunction(Function* aFunction);
    void writeFunctions(PtrXarray_struct* aFunctions);
    void writeStack(const Machine::Frame* aFrame);
    void writeMachine(Machine* aMachine);
    void writeNewline() { fOut << '\n'; }
    void writeToFile(const char* aPath) const;
    std::string text() const { return fOut.str(); }

    static void writeFunctionFile(Function* aFunction, const char* aPath);
    static void writeMachineFile(Machine* aMachine, const char* aPath);
    static void writeConstFile(MemPool* aPool, Const* aValue, const char* aPath);
    static void writeInstrFile(MemPool* aPool, const Instr& aInstr, const char* aPath);
    // A function, a machine, a constant operand or an instruction, tried in that order.
    static std::string toString(Object* aObject);

  private:
    void writeMatrix(Const* aValue);
    void writeCells(const char* aKeyword, PointerConst* aCells, std::int32_t aCount, void** aSaved);

    Function* fCurrentFunction = nullptr;
    std::ostringstream fOut;
    MemPool* fPool;
};

class MachineReader {
  public:
    MachineReader(QyArrayPool* aArrayPool, MemPool* aPool)
        : fPool(aPool), fArrayPool(aArrayPool), fInstrBuilder(aPool) {}
    ~MachineReader() { close(); }
    MachineReader(const MachineReader&) = delete;
    MachineReader& operator=(const MachineReader&) = delete;

    bool open(const char* aPath);
    void close();
    Type* readType();
    Const* readValue(Type* aType);
    Const* readConstant();
    Instr readInstr();

  private:
    const char* next();
    void expect(const char* aText);
    std::int32_t readInt();
    double readDouble();
    void* readPointer();

    std::FILE* fFile = nullptr;
    MemPool* fPool;
    QyArrayPool* fArrayPool;
    InstrBuilder fInstrBuilder;
    char fToken[256] = {};
};

} // namespace CGI
