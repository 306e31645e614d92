#pragma once
// The statements of a function's printed text, one a line, for tests that compare a pass's output.

#include <sstream>
#include <string>
#include <vector>

#include "tyxo/tyxo.hpp"
#include "voxr/fcn/fcn.hpp"

namespace stmtlines {

// No header, no locals, no closing brace; leading blanks removed.
inline std::vector<std::string> statements(CG::Fcn* aFcn) {
    std::vector<std::string> out;
    std::istringstream in(CG::tyxoTest::IrFcn(aFcn).tyxo());
    std::string line;
    while (std::getline(in, line)) {
        const std::string::size_type first = line.find_first_not_of(' ');
        if (first == std::string::npos)
            continue;
        line = line.substr(first);
        if (line.rfind("scope ", 0) == 0 || line.rfind("fcn ", 0) == 0 || line.rfind("local ", 0) == 0 || line == "}")
            continue;
        out.push_back(line);
    }
    return out;
}

} // namespace stmtlines
