/*
 * Builds IR functions node by node and turns what the importer makes of them into text or error
 * data that a test can compare. function() starts a body and leaves its Cfg in fCfg, and the node
 * helpers then create everything in that current body. import() runs the importer and prints the
 * instructions through text(), while errorOf() reduces a raised InterpError to its key, type and
 * node. One context, pool, machine and importer serve the whole test.
 */
#pragma once
// IR functions built node by node for the importer's tests, and the text of what they import to.

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <sstream>
#include <string>

#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/cgi_import.hpp"
#include "krav_xform/core_interp/cgi_machine.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/string.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/var/var.hpp"

class ImportFixture : public ::testing::Test {
  public:
    // Members initialise in declaration order, and this list leans on it: the machine needs the
    // context and pool, fMachine binds to the object inside its holder, and the importer takes the
    // machine's address.
    ImportFixture()
        : fCtx(cg_ctx_create()), fPool(cg_pool_create(fCtx)), fTypes(fCtx), fConsts(fCtx),
          fMachineHolder(std::in_place, fCtx, 0, 0, fPool, nullptr, nullptr), fMachine(*fMachineHolder),
          fImporterHolder(std::in_place, fCtx, &fMachine), fImporter(*fImporterHolder) {
        fScope = cg_scope_create_in_ctx(fCtx, fCtx->rootScope(), fCtx->cgString("S"), cg_ctx_pool(fCtx));
        fInt = fTypes.sint32T();
        fDouble = fTypes.doubleType();
    }
    // The importer was given the machine's address, so it goes first, then the machine, then the
    // context under both. Plain members would be destroyed only after this body, with fCtx already
    // gone; the holders let it happen here.
    ~ImportFixture() override {
        fImporterHolder.reset();
        fMachineHolder.reset();
        cg_ctx_destroy(fCtx);
    }

    const char* str(const char* aText) { return fCtx->cgString(aText); }

    // A function with a body; the inputs and outputs are int32 unless given.
    CG::Fcn* function(const char* aName, std::initializer_list<const char*> aInputs,
                      std::initializer_list<const char*> aOutputs, CG::Type* aType = nullptr) {
        CG::Type* t = aType ? aType : fInt;
        CG::FcnBuilder b(fScope, str(aName));
        for (const char* n : aInputs)
            b.createInput(t, str(n));
        for (const char* n : aOutputs)
            b.createOutput(t, str(n));
        CG::Fcn* f = b.create();
        f->setCfg(CG::Cfg::create(fCtx, f));
        // The function made last is the one the node helpers fill. Starting a second function
        // before the first is finished would put the rest of the first one's nodes into the wrong
        // body.
        fCfg = f->cfg();
        return f;
    }
    // No body is set, so this is a declaration only, and fCfg keeps pointing at the function under
    // construction.
    CG::Fcn* prototype(const char* aName, int aNumInputs, int aNumOutputs) {
        CG::FcnBuilder b(fScope, str(aName));
        for (int i = 0; i < aNumInputs; ++i)
            b.createInput(fInt);
        for (int i = 0; i < aNumOutputs; ++i)
            b.createOutput(fInt);
        return b.create();
    }

    CG::Expr* node(int aOp, CG::Type* aType, std::initializer_list<CG::Node*> aInputs) {
        CG::Expr* e = CG::Expr::cast(fCfg->createNode(aOp));
        e->setType(aType);
        int i = 0;
        for (CG::Node* n : aInputs)
            e->setInData(i++, n);
        return e;
    }
    // The node has pointer type: it stands for the variable's address, and rd() wraps it in a
    // CORE_DEREF to get the value.
    CG::VarExpr* ref(CG::Var* aVar) {
        auto* e = fCfg->create<CG::VarExpr>(CG::CORE_VAR);
        e->setVar(aVar);
        e->setType(fTypes.pointerType(aVar->type()));
        return e;
    }
    CG::Expr* rd(CG::Var* aVar) { return node(CG::CORE_DEREF, aVar->type(), {ref(aVar)}); }
    CG::Expr* k(CG::Const* aConst) {
        auto* c = fCfg->create<CG::ConstExpr>(CG::CORE_CONST);
        c->setValue(aConst);
        c->setType(aConst->type());
        return c;
    }
    CG::Expr* k(int aValue) { return k(fConsts.signedInt32Const(aValue)); }
    CG::Expr* kd(double aValue) { return k(fConsts.doubleConst(aValue)); }
    CG::Expr* fcnRef(CG::Fcn* aFcn) { return k(aFcn); }
    // Input 0 is the callee and arguments start at slot 1, so call(f, {a, b}) has the inputs f, a,
    // b. The call's type is that of the first output, or null when there are no outputs.
    CG::Expr* call(CG::Fcn* aFcn, std::initializer_list<CG::Node*> aArgs) {
        CG::FcnType* ft = aFcn->type();
        CG::Type* t = ft->numOutputs() > 0 ? ft->outputType(0) : nullptr;
        CG::Expr* c = node(CG::CORE_CALL, t, {fcnRef(aFcn)});
        int i = 1;
        for (CG::Node* a : aArgs)
            c->setInData(i++, a);
        return c;
    }
    // Without an edge the statement goes to the end of the body; with one it lands on that edge,
    // which is how a branch or loop body is filled.
    CG::Stmt* stmt(CG::Expr* aExpr, CG::Edge* aAt = nullptr) {
        auto* s = fCfg->create<CG::ExprStmt>(CG::CORE_EXPR_STMT);
        s->setExpr(aExpr);
        if (aAt)
            fCfg->insertStmt(aAt, s);
        else
            fCfg->appendStmt(s);
        return s;
    }
    CG::Stmt* assign(CG::Var* aVar, CG::Expr* aValue, CG::Edge* aAt = nullptr) {
        return stmt(node(CG::CORE_ASSIGN, aVar->type(), {ref(aVar), aValue}), aAt);
    }

    // The instructions one per line, "index: text", with constant addresses blotted out.
    static std::string text(const CGI::Function* aF) {
        std::ostringstream out;
        for (std::uint32_t i = 0; i < aF->code_size(); ++i)
            out << i << ": " << aF->code()[i].toString(aF) << "\n";
        return std::regex_replace(out.str(), std::regex("const0x[0-9a-f]+"), "K");
    }
    static std::string text(const CGI::Instr& aInstr) {
        return std::regex_replace(aInstr.toString(nullptr), std::regex("const0x[0-9a-f]+"), "K");
    }
    std::string import(CG::Fcn* aFcn) {
        CGI::Function* f = fImporter.import_function(aFcn, nullptr);
        return f ? text(f) : std::string("<null>");
    }
    // The key of the interpreter error the import raises, with its type; "" when none.
    template <class F> std::string errorOf(F&& aImport, int* aType = nullptr, CG::Node** aNode = nullptr) {
        // Other exceptions pass through to the test. aType and aNode are written only when an
        // InterpError arrives, so otherwise they keep what the caller preset.
        try {
            aImport();
        } catch (const CGI::InterpError& e) {
            if (aType)
                *aType = e.type();
            if (aNode)
                *aNode = e.getNode();
            return e.key();
        }
        return "";
    }

    CG_Ctx* fCtx;
    MemPool* fPool;
    CG::TypeFactory fTypes;
    CG::ConstFactory fConsts;
    // The holder owns the object; the reference declared after it dangles once the destructor has
    // reset the holder.
    std::optional<CGI::Machine> fMachineHolder;
    CGI::Machine& fMachine;
    std::optional<CGI::Importer> fImporterHolder;
    CGI::Importer& fImporter;
    CG::Scope* fScope = nullptr;
    // Null until function() has run, so node(), ref() and k() need a function first.
    CG::Cfg* fCfg = nullptr;
    CG::Type* fInt = nullptr;
    CG::Type* fDouble = nullptr;
};
