#pragma once
// A host that answers the design inspector's calls as a test tells it and records what it was given,
// and a fixture that leaves the inspector disabled and in the test mode between tests.

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "krav_xform/dom_core/analysis/designinspector/designinspector.hpp"
#include "krav_xform/dom_core/analysis/designinspector/designinspectorimpl.hpp"
#include "qy/qyarray.hpp"
#include "sv/hostservices.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/tag/sourcelocation.hpp"

namespace ditest {

using namespace CG::analysis;

// An input of a host call as text: a char array as its text, a cell as "{rows x cols: c0|c1|...}" in
// the host's linear (column-major) order, anything else by its class name.
inline std::string describe(const qyArray_tag* aArray) {
    if (!aArray)
        return "null";
    if (qyIsChar(aArray))
        return qyArrayToString(aArray);
    if (qyIsCell(aArray)) {
        std::string t = "{" + std::to_string(qyGetM(aArray)) + "x" + std::to_string(qyGetN(aArray)) + ":";
        for (qySize i = 0; i < qyGetNumberOfElements(aArray); ++i)
            t += (i ? "|" : "") + describe(qyGetCell(aArray, i));
        return t + "}";
    }
    return qyGetClassName(aArray);
}

struct HostCall {
    std::string name;
    std::vector<std::string> inputs;
};

class TestHost : public sv::Host {
  public:
    // The advisor's answers.
    bool enable = true;
    std::function<bool(const std::string&)> runsCheck = [](const std::string&) { return true; };
    bool failAdvisor = false;      // the advisor's calls fail with a diagnostic
    bool failRegistration = false; // the calls that hand results over fail with a diagnostic

    std::vector<HostCall> calls;
    std::vector<std::string> traces;
    std::vector<std::string> warnings;

    // The calls that handed results over (the advisor's questions left out).
    std::vector<HostCall> handOvers() const {
        std::vector<HostCall> out;
        for (const HostCall& c : calls)
            if (c.name == InspectorHostNames::kReportRegistration ||
                (c.inputs.size() > 1 && c.inputs[1] == InspectorHostNames::kAddResults))
                out.push_back(c);
        return out;
    }

    void trace(const std::string& aCategory, const std::string& aLabel, bool aBegin) override {
        traces.push_back(aCategory + "|" + aLabel + "|" + (aBegin ? "1" : "0"));
    }
    kqsvDiagnosticImpl* feval(int aNumOut, qyArray_tag** aOutputs, int aNumIn, qyArray_tag** aInputs,
                              const char* aName) override {
        HostCall call{aName, {}};
        for (int i = 0; i < aNumIn; ++i)
            call.inputs.push_back(describe(aInputs[i]));
        calls.push_back(call);
        const bool advisor = call.name == InspectorHostNames::kAdvisorEntry && call.inputs.size() > 1 &&
                             call.inputs[1] != InspectorHostNames::kAddResults;
        if (advisor) {
            if (failAdvisor)
                return kqsvCreateDiagnostic("advisor unavailable", "test:advisor");
            bool yes =
                call.inputs[1] == InspectorHostNames::kValidateEnable ? enable : runsCheck(call.inputs[2]);
            if (aNumOut > 0)
                aOutputs[0] = qyCreateLogicalScalar(yes);
            return nullptr;
        }
        if (failRegistration)
            return kqsvCreateDiagnostic("report closed", "test:report");
        return nullptr;
    }
    void reportWarning(const kqsvDiagnosticImpl& aDiag) override { warnings.push_back(aDiag.text()); }
};

class InspectorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fCtx = cg_ctx_create();
        DesignInspectorImpl::destroyInstance();
        DesignInspectorImpl::setMode(DesignInspectorModeId::UNITTEST);
    }
    void TearDown() override {
        DesignInspectorImpl::destroyInstance();
        DesignInspectorImpl::setMode(DesignInspectorModeId::UNITTEST);
        cg_ctx_destroy(fCtx);
    }

    // A scope with one function whose body adds its inputs; fAdd is the addition.
    CG::Scope* readScope() {
        fScope = CG::tyxoTest::TextScope::parse(fCtx, "scope s {\n"
                                                      "  fcn f(in a: int32, in b: int32, out y: int32) {\n"
                                                      "    y = a + b;\n"
                                                      "  }\n"
                                                      "}\n")
                     .scope();
        CG::Fcn* f = CG::tyxoTest::IrScope(fScope).findFcn("f");
        for (CG::Node* n = f->cfg()->firstNode(); n; n = n->next())
            if (CG::BinaryExpr::isa(n))
                fAdd = n;
        return fScope;
    }
    // Gives aNode a source location with a source identifier (texts that live as long as the test).
    void locate(CG::Node* aNode, const char* aPath, int aLine, const char* aSid) {
        const CG::TagSourceLocation loc(aPath, aLine, 0, nullptr, aSid);
        CG::TagHandlerForSourceLocation::of(fCtx)->attachTag(aNode, &loc);
    }

    TestHost fHost;
    sv::ScopedHost fScopedHost{fHost};
    CG_Ctx* fCtx = nullptr;
    CG::Scope* fScope = nullptr;
    CG::Node* fAdd = nullptr;
};

} // namespace ditest
