#pragma once
// Math loggers of the interpreter: told of overflows, saturations and divisions by zero of the
// fixed-point operations the machine runs. The strict logger is the machine's default; the diagnostics
// logger never raises but collects where overflows happened.

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "fxp/mathcontrol.hpp"

struct qyArray_tag;

namespace CG {
class Const;
class Node;
class TagSourceLocation;
// The source location of aNode, or of the nearest node above it in its operand tree, or null.
TagSourceLocation* getNearbySourceLocation(Node* aNode);
} // namespace CG

namespace CGI {

class Interp;

// Bit of a node's flag word by which the IR asks for overflows and saturations to be errors.
constexpr std::uint32_t kNodeOverflowRequestFlag = 1u << 20;
bool nodeRequestsOverflowCheck(const CG::Node* aNode);

class MathLogger : public FXP::MathLogger {
  public:
    MathLogger() : fInterp(nullptr) {}
    MathLogger(const MathLogger& aOther) : FXP::MathLogger(), fInterp(aOther.fInterp) {}
    MathLogger& operator=(const MathLogger& aOther) {
        fInterp = aOther.fInterp;
        return *this;
    }
    ~MathLogger() override = default;

    // A division by zero is an error of the interpreted program.
    void logDivideByZero() override;

    void setInterp(Interp* aInterp) { fInterp = aInterp; }

  protected:
    Interp* getInterp() const { return fInterp; }

  private:
    Interp* fInterp;
};

class MathLoggerStrict : public MathLogger {
  public:
    explicit MathLoggerStrict(Interp* aInterp = nullptr) { setInterp(aInterp); }
    ~MathLoggerStrict() override = default;
    Interp* interp() const { return getInterp(); }

    void logOverflow() override;
    void logSaturation() override;
    // Divisions by zero are refused before they are attempted.
    void logDivideByZero() override {}
};

class MathLoggerDiagnostics : public MathLogger {
  public:
    enum Kind : int { OverflowWrap = 0, OverflowSaturate = 1, DivideByZero = 2 };

    MathLoggerDiagnostics() = default;
    ~MathLoggerDiagnostics() override = default;

    // Each kind is recorded at the nodes that ask for overflow checks (and at integer-overflow
    // statements), so that the report's saturation and division sections are not always empty.
    void logOverflow() override { note(OverflowWrap); }
    void logSaturation() override { note(OverflowSaturate); }
    void logDivideByZero() override { note(DivideByZero); }

    // "Overflow-Wrap|loc...^^Overflow-Saturate|loc...^^Divide-By-Zero|loc..."; does not clear.
    std::string report() const;

  private:
    void note(int aKind);
    void record(int aKind);
    std::unordered_map<int, std::unordered_set<std::string>> fDiagnostics;
};

// Receives every call into the host language that returned without error.
class TesselLogger {
  public:
    virtual ~TesselLogger() = default;
    virtual void log(CG::Node* aNode, CG::Const* aFcn, int aNumOutputs, qyArray_tag** aOutputs, int aNumInputs,
                     qyArray_tag** aInputs) = 0;
};

} // namespace CGI
