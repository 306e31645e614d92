#pragma once
// Loop nests for the loop-analysis benchmarks: one function per nest, of depth 1, 2 and 3 in turn, each
// with kPerNest statements writing one element of the nest's array and reading another (loop indices
// shifted by small constants, and now and then a constant), two references per statement.
#include <algorithm>
#include <string>

namespace benchnests {

inline constexpr int kPerNest = 5;
inline const char* const kIdx[] = {"i", "j", "k"};

inline std::string subscripts(int aDepth, int aStmt, bool aWrite) {
    std::string s;
    for (int d = 0; d < aDepth; ++d) {
        if (d)
            s += ", ";
        if (d == aDepth - 1 && aStmt % 5 == 4 && !aWrite)
            s += std::to_string(1 + aStmt % 7);
        else
            s += std::string(kIdx[d]) + " + " + std::to_string((aStmt * 3 + d + (aWrite ? 0 : 1)) % 4);
    }
    return s;
}

inline std::string generate(int aRefs, int& aNests) {
    aNests = std::max(1, aRefs / (2 * kPerNest));
    std::string t = "scope b {\n";
    for (int f = 0; f < aNests; ++f) {
        const int depth = f % 3 + 1;
        t += "  fcn f" + std::to_string(f) + "(in x: int32, out y: int32) {\n    local A: matrix<int32";
        for (int d = 0; d < depth; ++d)
            t += ", 40";
        t += ">;\n";
        for (int d = 0; d < depth; ++d)
            t += "    local " + std::string(kIdx[d]) + ": int32;\n";
        for (int d = 0; d < depth; ++d)
            t += "for (" + std::string(kIdx[d]) + " = 1 : 1 : 30) {\n";
        for (int s = 0; s < kPerNest; ++s)
            t += "*matref<ptr<int32>>(&A, " + subscripts(depth, s, true) + ") = matval<int32>(A, " +
                 subscripts(depth, s, false) + ") + 1;\n";
        for (int d = 0; d < depth; ++d)
            t += "}\n";
        t += "    y = x;\n  }\n";
    }
    return t + "}\n";
}

} // namespace benchnests
