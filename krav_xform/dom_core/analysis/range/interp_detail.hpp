#pragma once
// What the interpreter's source files share: the path their reports name and the report helper.

#include "voxr/base/assert.hpp"

namespace CG::analysis::range::InterpDetail {

inline constexpr const char* kPath = "dom_core/analysis/range/interp";

// Reports a broken precondition and answers whether it held, so that evaluation goes on soundly.
inline bool require(bool aCondition, int aLine, const char* aText) {
    if (!aCondition)
        client_assertion_failed(kPath, aLine, aText);
    return aCondition;
}

} // namespace CG::analysis::range::InterpDetail
