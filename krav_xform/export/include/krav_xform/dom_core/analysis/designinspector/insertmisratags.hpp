#pragma once
// Marks each bitwise and shift operation whose first operand is signed, so that the design inspector
// can report it. The marks change nothing the code does.

#include <string>

#include "krav_xform/xform/transform.hpp"

namespace CG {
class Fcn;
namespace transform {

class InsertMisraTags : public ::CG::FcnTransform {
  public:
    bool isRequiredTransform(TransformClientType) const override { return false; }
    std::string name() const override { return "InsertMisraTags"; }
    void processFcn(Fcn* aFcn) const override;
};

} // namespace transform
} // namespace CG
