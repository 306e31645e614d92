#include "run.hpp"

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/interptools.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

namespace kravopt {

namespace {

std::string trim(const std::string& aText) {
    const auto b = aText.find_first_not_of(" \t");
    const auto e = aText.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : aText.substr(b, e - b + 1);
}

// A number (made a double; the call casts it to the parameter's type) or true / false.
CG::Const* argument(CG::ConstFactory& aConsts, const std::string& aText) {
    if (aText == "true" || aText == "false")
        return aConsts.boolConst(aText == "true");
    char* end = nullptr;
    const double d = std::strtod(aText.c_str(), &end);
    if (aText.empty() || *end != '\0')
        throw std::runtime_error("--run: bad argument '" + aText + "'");
    return aConsts.doubleConst(d);
}

} // namespace

std::string runFunction(const CG::tyxoTest::IrScope& aScope, const std::string& aCallText) {
    const auto open = aCallText.find('(');
    const auto close = aCallText.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        throw std::runtime_error("--run expects FCN(args), got '" + aCallText + "'");
    const std::string name = trim(aCallText.substr(0, open));
    CG::Fcn* f = aScope.findFcn(name.c_str());
    if (!f)
        throw std::runtime_error("no function '" + name + "' in the text");
    std::vector<std::string> texts;
    const std::string inner = aCallText.substr(open + 1, close - open - 1);
    if (!trim(inner).empty()) {
        std::size_t start = 0;
        for (;;) {
            const auto comma = inner.find(',', start);
            texts.push_back(
                trim(inner.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
    if (static_cast<int>(texts.size()) != f->numInputs())
        throw std::runtime_error("--run: '" + name + "' takes " + std::to_string(f->numInputs()) +
                                 " arguments");
    CG::ConstFactory consts(f->ctx());
    CG::InterpTools::Args args(f->pool(), static_cast<int>(texts.size()));
    for (std::size_t i = 0; i < texts.size(); ++i)
        args[static_cast<int>(i)] = argument(consts, texts[i]);
    std::string line = trim(aCallText) + " = ";
    try {
        CG::Const* value = CG::InterpTools::runInterpreterThrowErrors(f, texts.empty() ? nullptr : &args);
        line += value ? value->toString() : std::string("none");
    } catch (const CGI::InterpError& e) {
        line += "error " + e.key();
    }
    return line + "\n";
}

} // namespace kravopt
