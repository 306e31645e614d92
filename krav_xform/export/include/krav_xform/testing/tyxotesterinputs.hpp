#pragma once
// Candidate input values: the edges of each type's range and -1, 0, 1.

#include <functional>
#include <vector>

namespace CG {
class Const;
class Fcn;
class Type;

class TyxoTesterInputs {
  public:
    TyxoTesterInputs();

    std::vector<signed char> int8Inputs() const { return fInt8; }
    std::vector<short> int16Inputs() const { return fInt16; }
    std::vector<int> int32Inputs() const { return fInt32; }
    std::vector<long long> int64Inputs() const { return fInt64; }
    std::vector<unsigned char> uint8Inputs() const { return fUint8; }
    std::vector<unsigned short> uint16Inputs() const { return fUint16; }
    std::vector<unsigned int> uint32Inputs() const { return fUint32; }
    std::vector<unsigned long long> uint64Inputs() const { return fUint64; }
    std::vector<float> floatInputs() const { return fFloat; }
    std::vector<double> doubleInputs() const { return fDouble; }

    // The constants to feed to a parameter of aType (made in its context); empty when unsupported.
    static std::vector<Const*> constInputs(Type* aType);
    static bool supportsType(Type* aType);
    // Gives aVisit every combination of the candidates of aFcn's inputs, the first input outermost and
    // the last innermost, until it returns false; a function without inputs has one, the empty one.
    // Every input's candidates are made before the first combination: the result is -1, or else the
    // first input that has none (and aVisit saw nothing).
    static int forEachCombination(Fcn* aFcn, const std::function<bool(const std::vector<Const*>&)>& aVisit);

  private:
    std::vector<signed char> fInt8;
    std::vector<short> fInt16;
    std::vector<int> fInt32;
    std::vector<long long> fInt64;
    std::vector<unsigned char> fUint8;
    std::vector<unsigned short> fUint16;
    std::vector<unsigned int> fUint32;
    std::vector<unsigned long long> fUint64;
    std::vector<float> fFloat;
    std::vector<double> fDouble;
};

} // namespace CG
