#pragma once

#include "fxp/bool3.hpp"
#include "fxp/datatype.hpp"
#include "fxp/datatypeprop.hpp"
#include "fxp/mathcontrol.hpp"
#include "fxp/mathmode.hpp"

#include <optional>
#include <string>

class fxpBlockProperties;

// The decisions the fixed-point lowering and the peephole passes ask of the core library.
namespace FXPCORE {

// The client interface of a block: the target properties, or null for the defaults.
using ClientInterface = const FXP::TargetProperties*;

// What simplest rounding means for a division on the client's target.
fxpModeRounding_tag resolveSimplestForDivision(ClientInterface aClient);

// The values an operand can take: real values from aLow to aHigh of aType, only integers when aIsInteger.
class Range {
  public:
    Range(ClientInterface aClient, double aLow, double aHigh, const FXP::DataType& aType, bool aIsInteger);

    ClientInterface client() const { return fClient; }
    double low() const { return fLow; }
    double high() const { return fHigh; }
    const FXP::DataType& dataType() const { return fType; }
    bool isInteger() const { return fIsInteger; }

  private:
    ClientInterface fClient;
    double fLow;
    double fHigh;
    FXP::DataType fType;
    bool fIsInteger;
};

// A cast done in two steps: into fIntermediate, then into fSecond.
struct SplitCastPlan {
    fxpDataTypeProp fIntermediate;
    fxpDataTypeProp fSecond;
    fxpModeRounding_tag fRounding1 = FXP_ROUND_FLOOR;
    fxpModeRounding_tag fRounding2 = FXP_ROUND_FLOOR;
    bool fSaturate1 = false;
    bool fSaturate2 = false;
};

struct SplitCastInfo {
    std::optional<SplitCastPlan> fPlan;
    std::string fDiagnostic; // why there is no plan
};

// Facts about one cast from an input type (or the range of an operand) into an output type under a
// rounding mode and an overflow mode, decided exactly.
class CastOracle {
  public:
    CastOracle(ClientInterface aClient, const fxpDataTypeProp& aIn, const fxpDataTypeProp& aOut,
               fxpModeRounding_tag aRounding, fxpModeOverflow_tag aOverflow);
    CastOracle(ClientInterface aClient, const Range& aIn, const fxpDataTypeProp& aOut,
               fxpModeRounding_tag aRounding, fxpModeOverflow_tag aOverflow);

    // This layer does every cast in one exact step; it never proposes a split.
    SplitCastInfo getSplitCastInfo() const;
    // Input and output differ only in the binary point (equal slope adjustment and bias).
    bool isBinPtCast() const;
    // Rounding gives the same results as simplest rounding would for every input.
    bool isRoundingEquivalentToSimplest() const;
    FXP::Bool3 CanOverflow() const;
    FXP::Bool3 CanLosePrecision() const;

  private:
    // Kept as given: every answer here is exact, so none depends on the client or the overflow mode.
    [[maybe_unused]] ClientInterface fClient;
    FXP::DataType fIn;
    FXP::DataType fOut;
    std::optional<Range> fRange;
    fxpModeRounding_tag fRounding;
    [[maybe_unused]] fxpModeOverflow_tag fOverflow;
};

} // namespace FXPCORE

// The container in which a bitwise operation of operands c0 and c1 with result cY is carried out:
// an integer as wide as the widest of the three, with the result's signedness.
void getBitOpOperationType(const fxpDataTypeProp& aC0, const fxpDataTypeProp& aC1, const fxpDataTypeProp& aCY,
                           fxpBlockProperties* aBlock, fxpDataTypeProp& aOp);
