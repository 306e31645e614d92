/*
 * Gives graph tests a context and an empty graph, with helpers that make nodes, link them into
 * expression trees and place statements on an edge or at the end. A new node is part of no tree or
 * flow until a helper or the test links it in. Comments serve as labelled statements: their text
 * comes back through name() and topo(), so a test can compare a whole statement order with a list
 * of strings.
 */
#pragma once
// Small hand builders of functions for the graph tests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "voxr/base/ctx.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/util_prim/poolowned.hpp"

namespace cfgtest {

using namespace CG;

struct CfgFixture : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    Cfg* cfg = Cfg::create(ctx);
    // The graph goes first, while the context it was created in still exists.
    ~CfgFixture() override {
        Cfg::destroy(cfg);
        cg_ctx_destroy(ctx);
    }

    // Operands fill the slots from 0 in list order; a null entry still uses up its slot number, so
    // later operands keep their places.
    Expr* expr(int aOp, std::initializer_list<Node*> aOperands = {}) {
        Expr* e = Expr::cast(cfg->createNode(aOp));
        int i = 0;
        for (Node* n : aOperands)
            e->setInData(i++, n);
        return e;
    }
    VarExpr* var() { return cfg->create<VarExpr>(CORE_VAR); }
    ConstExpr* cst() { return cfg->create<ConstExpr>(CORE_CONST); }
    Expr* read() { return expr(CORE_DEREF, {var()}); }
    // x = y + 1, as an expression statement.
    ExprStmt* assignStmt(Expr* aValue = nullptr) {
        ExprStmt* s = cfg->create<ExprStmt>(CORE_EXPR_STMT);
        s->setExpr(expr(CORE_ASSIGN, {var(), aValue ? aValue : expr(CORE_ADD, {read(), cst()})}));
        return s;
    }
    CommentStmt* comment(const char* aText) {
        CommentStmt* c = cfg->create<CommentStmt>(CORE_COMMENT);
        c->setComment(aText);
        return c;
    }
    // Inserts a comment on aEdge (it keeps its destination, so the next one comes after it).
    CommentStmt* put(Edge* aEdge, const char* aText) {
        CommentStmt* c = comment(aText);
        cfg->insertStmt(aEdge, c);
        return c;
    }
    CommentStmt* append(const char* aText) {
        CommentStmt* c = comment(aText);
        cfg->appendStmt(c);
        return c;
    }
    // The three range operands are start, step and end, here constants without a value.
    ForEntryStmt* forLoop(Edge* aEdge) {
        return cfg->insertFor(aEdge, var(), expr(CORE_MATRIX_VECTOR, {cst(), cst(), cst()}));
    }

    // Names of a statement sequence: comments by text, others by operation name.
    static std::string name(const Stmt* aStmt) {
        if (const CommentStmt* c = CommentStmt::cast(aStmt))
            return c->comment();
        return aStmt->opName();
    }
    template <class Seq> static std::vector<std::string> names(const Seq& aSeq) {
        std::vector<std::string> out;
        for (int i = 0; i < aSeq.size(); ++i)
            out.push_back(name(aSeq.get(i)));
        return out;
    }
    std::vector<std::string> topo() {
        // The array comes from the graph's pool, so the names are copied out before it is given
        // back.
        Array<Stmt*>* order = cfg->topological(cfg->pool());
        std::vector<std::string> out = names(*order);
        poolDelete(order);
        return out;
    }
};

} // namespace cfgtest
