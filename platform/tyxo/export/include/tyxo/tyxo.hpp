#pragma once
// The expression test language: the IR written as text and read back.
//
// A text describes one scope (with named sub-scopes); TextScope::parse builds it as a new child of the
// context's root scope, and the printer gives the text back: printing what was parsed from printed
// text gives the same text. docs/tyxo.md has the grammar.

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fl/loglevel.hpp"

struct CG_Ctx;
struct CG_Obj;

namespace CG {
class Scope;
class Fcn;
class Const;
class Type;

namespace tyxoTest {

// The parser refuses text nested deeper than this (blocks, parentheses and operands, prefix
// operators, types, constants, scopes: each level counts once). The recursion itself goes on new stack
// segments as it deepens; the limit bounds what one text can make the parser hold.
inline constexpr int kMaxTyxoNesting = 100000;

// An ill-formed text: what() is "line:column: message". The context holds nothing of the text then.
class ParseError : public std::runtime_error {
  public:
    ParseError(int aLine, int aColumn, const std::string& aMessage);
    int line() const { return fLine; }
    int column() const { return fColumn; }
    const std::string& message() const { return fMessage; }

  private:
    int fLine;
    int fColumn;
    std::string fMessage;
};

// A function whose graph has no text form (branches that meet nowhere, a loop of no printable
// shape): what() names the function and where the structure breaks.
class PrintError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A handle on a scope; releasing it leaves the scope where it is.
class IrScope {
  public:
    explicit IrScope(Scope* aScope = nullptr) : fScope(aScope) {}
    Scope* scope() const { return fScope; }
    // The first scope of that name below this one (depth first, function scopes skipped); the
    // handle's scope() is null when there is none.
    IrScope findSubScope(const char* aName) const;
    // The function of that name in this scope or below it (depth first), or null.
    Fcn* findFcn(const char* aName) const;

  private:
    Scope* fScope;
};

class TextScope {
  public:
    // Parses aText into a new scope under aCtx's root scope; throws ParseError. The level selects
    // nothing yet: every level parses the same language.
    static IrScope parse(CG_Ctx* aCtx, const std::string& aText,
                         Orrindale::System::Level aLevel = Orrindale::System::Level::Info);
};

// A constant of aType written alone as an initial value is written (a number, true, a string, an
// element name, a parenthesised list); throws ParseError. A value the type cannot hold is refused, as
// in a text.
Const* parseValue(CG_Ctx* aCtx, Type* aType, const std::string& aText);

// A handle on a function.
class IrFcn {
  public:
    explicit IrFcn(Fcn* aFcn) : fFcn(aFcn) {}
    Fcn* fcn() const { return fFcn; }
    // The function printed as a complete text: its scope with the function, preceded by the
    // declarations (prototypes, globals) it refers to, so that the text parses on its own.
    std::string tyxo() const;

  private:
    Fcn* fFcn;
};

} // namespace tyxoTest

// The text of a scope (and everything below it); throws PrintError for a function with no text form.
std::string emitTyxo(Scope* aScope);
// The same text handed to aWrite in pieces of some tens of kilobytes as it is made, so that the text of
// a large scope never lies in memory whole; a PrintError may come after pieces were handed over.
void emitTyxo(Scope* aScope, const std::function<void(std::string_view)>& aWrite);
// A type as a declaration writes it (the fields of a structure, the values of an enumeration).
std::string emitTyxoType(CG_Ctx* aCtx, const Type* aType);
// The text of one function alone (see IrFcn::tyxo).
std::string emitTyxoFcn(Fcn* aFcn);
// Writes the text of a scope, a function, or the context's root scope to aPath; false when the file
// cannot be written or the object (or a function in it) has no text form.
bool printTyxoWithContext(CG_Obj* aObj, const char* aPath);

} // namespace CG
