#include "run.hpp"

#include <stdexcept>
#include <vector>

#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/interptools.hpp"
#include "voxr/const/const.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/var/var.hpp"

namespace kravopt {

namespace {

std::string trim(const std::string& aText) {
    const auto b = aText.find_first_not_of(" \t");
    const auto e = aText.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : aText.substr(b, e - b + 1);
}

// The arguments between the parentheses, split at the commas outside nested parentheses and strings
// (a complex or structure value is a parenthesised list of its own).
std::vector<std::string> splitArguments(const std::string& aInner) {
    std::vector<std::string> out;
    if (trim(aInner).empty())
        return out;
    int depth = 0;
    bool quoted = false;
    std::size_t start = 0;
    for (std::size_t i = 0; i < aInner.size(); ++i) {
        const char c = aInner[i];
        if (quoted) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                quoted = false;
        } else if (c == '"')
            quoted = true;
        else if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        else if (c == ',' && depth == 0) {
            out.push_back(trim(aInner.substr(start, i - start)));
            start = i + 1;
        }
    }
    out.push_back(trim(aInner.substr(start)));
    return out;
}

} // namespace

std::string runFunction(const CG::tyxoTest::IrScope& aScope, const std::string& aCallText, bool& aFailed) {
    const std::string call = trim(aCallText);
    const auto open = call.find('(');
    if (open == std::string::npos || call.empty() || call.back() != ')')
        throw std::runtime_error("--run expects FCN(args), got '" + aCallText + "'");
    const std::string name = trim(call.substr(0, open));
    CG::Fcn* f = aScope.findFcn(name.c_str());
    if (!f)
        throw std::runtime_error("no function '" + name + "' in the text");
    const std::vector<std::string> texts = splitArguments(call.substr(open + 1, call.size() - open - 2));
    if (static_cast<int>(texts.size()) != f->numInputs())
        throw std::runtime_error("--run: '" + name + "' takes " + std::to_string(f->numInputs()) +
                                 " arguments");
    // Each argument is read as a value of its input's type, so it reaches the function exactly or not at all.
    CG::InterpTools::Args args(f->pool(), static_cast<int>(texts.size()));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        CG::Var* input = f->inputVar(static_cast<int>(i));
        try {
            args[static_cast<int>(i)] = CG::tyxoTest::parseValue(f->ctx(), input->type(), texts[i]);
        } catch (const CG::tyxoTest::ParseError& e) {
            throw std::runtime_error("--run: argument '" + texts[i] + "' of " + name + " for '" +
                                     (input->name() ? input->name() : "?") + "': " + e.message());
        }
    }
    std::string line = call + " = ";
    try {
        const std::vector<CG::Const*> outputs =
            CG::InterpTools::runInterpreterOutputsThrowErrors(f, texts.empty() ? nullptr : &args);
        if (outputs.empty())
            line += "none";
        for (std::size_t i = 0; i < outputs.size(); ++i)
            line += (i ? ", " : "") + (outputs[i] ? outputs[i]->toString() : std::string("none"));
    } catch (const CGI::InterpError& e) {
        line += "error " + e.key();
        aFailed = true;
    }
    return line + "\n";
}

} // namespace kravopt
