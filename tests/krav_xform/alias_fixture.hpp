#pragma once
// Fixtures of the points-to tests: IR text parsed into a scope with name lookups, and tables of
// constraints written as "l=&r", "l=r", "l=*r", "*l=&r", "*l=r", "*l=*r" over the globals of kVars.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "krav_xform/analysis/aliasanalysis/aliasanalysis.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/iterator/orderedcfgnodeiterator.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/var/var.hpp"

#include <unistd.h>

namespace aliastest {

using namespace CG;

class AliasText : public ::testing::Test {
  protected:
    void SetUp() override { fCtx = cg_ctx_create(); }
    void TearDown() override {
        fAnalysis.reset();
        cg_ctx_destroy(fCtx);
    }

    Scope* parse(const std::string& aText) {
        fScope = tyxoTest::TextScope::parse(fCtx, aText).scope();
        return fScope;
    }
    Fcn* fcn(const char* aName) const { return tyxoTest::IrScope(fScope).findFcn(aName); }
    // A variable by name: a local or io variable of aFcn, else a global of the text's scopes.
    Var* var(const char* aName, Fcn* aFcn = nullptr) const {
        Var* found = nullptr;
        if (aFcn) {
            forEachSymbolInScopeTree(aFcn->ioScope(), [&](Symbol* aSym) {
                if (!found && Var::isa(aSym) && std::string(aSym->name() ? aSym->name() : "") == aName)
                    found = Var::cast(aSym);
            });
        }
        if (!found)
            found = Var::cast(fScope->treeFindByName(aName));
        return found;
    }
    // The operand aSide of the aIndex-th assignment of aFcn, in walk order.
    static Expr* assignSide(Fcn* aFcn, int aIndex, int aSide) {
        int k = 0;
        for (OrderedCfgNodeIterator<AssignExpr> it(aFcn->cfg()); it.hasCurrent(); it.advance())
            if (k++ == aIndex)
                return Expr::cast(it.current()->inData(aSide));
        return nullptr;
    }
    // The constraints as "left <- right" lines, sorted.
    static std::vector<std::string> rendered(const AliasConstraintMap& aMap) {
        std::vector<std::string> out;
        for (const auto& [left, rights] : aMap)
            for (const AliasTypePtr& right : rights)
                out.push_back(left->getName() + " <- " + right->getName());
        std::sort(out.begin(), out.end());
        return out;
    }
    // The lines of a text file.
    static std::vector<std::string> lines(const std::filesystem::path& aFile) {
        std::ifstream in(aFile);
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);)
            out.push_back(l);
        return out;
    }
    // A directory of this process for the files of one test.
    static std::filesystem::path tmpDir(const std::string& aTag) {
        return std::filesystem::temp_directory_path() / ("krav_" + aTag + "_" + std::to_string(::getpid()));
    }
    AliasAnalysis& analysis() {
        fAnalysis.reset(new AliasAnalysis(fScope));
        return *fAnalysis;
    }

    CG_Ctx* fCtx = nullptr;
    Scope* fScope = nullptr;
    std::unique_ptr<AliasAnalysis> fAnalysis;
};

const char* const kVars = "scope s { global p: ptr<int32>; global q: ptr<int32>; global r: ptr<int32>;"
                          " global a: ptr<int32>; global b: ptr<int32>; global n: int32; }";

struct StrategyCase {
    const char* name;
    std::vector<const char*> constraints;
    std::vector<const char*> pointsTo; // every "x->y" that holds among p q r a b n
    std::vector<const char*> aliases;  // every unordered "x~y" (x before y in p q r a b n) that areAliases
    std::vector<const char*> hasAlias;
};

class AndersenTable : public AliasText {
  protected:
    AliasTypePtr typeOf(const std::string& aName, std::uint32_t aLevel) {
        AliasTypePtr t = fManager->getAliasType(var(aName.c_str()));
        return aLevel ? fManager->getDerefType(t, aLevel) : t;
    }
    void add(AliasAnalysisImpl& aImpl, std::string aText) {
        const std::size_t eq = aText.find('=');
        std::string left = aText.substr(0, eq);
        std::string right = aText.substr(eq + 1);
        const std::uint32_t dl = left[0] == '*' ? 1 : 0;
        const std::uint32_t dr = right[0] == '&' ? 0 : right[0] == '*' ? 2 : 1;
        aImpl.addConstraint(typeOf(left.substr(dl), dl), typeOf(right.substr(dr != 1 ? 1 : 0), dr));
    }
    // Builds an analysis holding the case's constraints, runs the strategy on it and compares every
    // query over the names of kVars with the case.
    // Without aCheckHasAlias the case's hasAlias list is not compared (it may depend on the order in
    // which the constraints are met).
    void checkCase(const StrategyCase& aCase, PointerAnalysisStrategy& aStrategy, bool aCheckHasAlias = true) {
        const std::vector<std::string> names = {"p", "q", "r", "a", "b", "n"};
        AliasAnalysisImpl impl(fScope->pool(), fScope, fManager);
        for (const char* k : aCase.constraints)
            add(impl, k);
        aStrategy.run(impl);
        std::vector<std::string> pointsTo, aliases, has;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (aStrategy.hasAlias(typeOf(names[i], 0)))
                has.push_back(names[i]);
            for (std::size_t j = 0; j < names.size(); ++j) {
                if (aStrategy.isPointingTo(typeOf(names[i], 0), typeOf(names[j], 0)))
                    pointsTo.push_back(names[i] + "->" + names[j]);
                const bool alias = aStrategy.areAliases(typeOf(names[i], 0), typeOf(names[j], 0));
                EXPECT_EQ(alias, aStrategy.areAliases(typeOf(names[j], 0), typeOf(names[i], 0)));
                if (j >= i && alias)
                    aliases.push_back(names[i] + "~" + names[j]);
            }
        }
        auto sorted = [](std::vector<std::string> v) {
            std::sort(v.begin(), v.end());
            return v;
        };
        auto expect = [&](const std::vector<const char*>& v) {
            return sorted(std::vector<std::string>(v.begin(), v.end()));
        };
        EXPECT_EQ(sorted(pointsTo), expect(aCase.pointsTo));
        EXPECT_EQ(sorted(aliases), expect(aCase.aliases));
        if (aCheckHasAlias) {
            EXPECT_EQ(sorted(has), expect(aCase.hasAlias));
        }
    }

    boost::shared_ptr<AliasTypeManager> fManager{new AliasTypeManager(0, 1)};
};

} // namespace aliastest
