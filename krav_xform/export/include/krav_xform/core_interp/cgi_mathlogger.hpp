#pragma once
// Math loggers of the interpreter: told of overflows, saturations and divisions by zero of the
// fixed-point operations the machine runs. The strict logger is the machine's default.

#include "fxp/mathcontrol.hpp"

namespace CGI {

class Interp;

class MathLogger : public FXP::MathLogger {
  public:
    ~MathLogger() override = default;
};

class MathLoggerStrict : public MathLogger {
  public:
    explicit MathLoggerStrict(Interp* aInterp = nullptr) : fInterp(aInterp) {}
    void setInterp(Interp* aInterp) { fInterp = aInterp; }
    Interp* interp() const { return fInterp; }

  private:
    Interp* fInterp;
};

class TesselLogger;

} // namespace CGI
