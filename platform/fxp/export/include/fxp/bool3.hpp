#pragma once

namespace FXP {

// Three-valued answers: only a definite True counts as yes.
enum class Bool3 { False = 0, True = 1, Unknown = 2 };

inline bool isDefinitelyTrue(Bool3 aValue) {
    return aValue == Bool3::True;
}

} // namespace FXP
