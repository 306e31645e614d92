/*
 * Gives each interpreter test a fresh context and memory pool, and builds interpreter types in
 * that pool. The type shorthands go through make, so what they return must not be used once the
 * fixture is torn down. structT pairs an interpreter struct with an IR struct made by fTypes, with
 * irTypeOf translating the field types. errorKey and meltdownText turn a raised exception into a
 * string that a test can compare.
 */
#pragma once
// A context and a pool for interpreter tests, with shorthands for the common types.

#include <gtest/gtest.h>

#include <string>

#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/cgi_object.hpp"
#include "krav_xform/core_interp/cgi_type.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/factory/typefactory.hpp"

class InterpFixture : public ::testing::Test {
  protected:
    InterpFixture() : fCtx(cg_ctx_create()), fPool(mempool_create("interp_test")), fTypes(fCtx) {}
    ~InterpFixture() override {
        mempool_destroy(fPool);
        cg_ctx_destroy(fCtx);
    }

    template <class T, class... A> T* make(A&&... aArgs) {
        return CGI::poolNew<T>(fPool, std::forward<A>(aArgs)...);
    }
    // The key of the interpreter error aFn raises (its type into aType), or "<no error>".
    template <class F> static std::string errorKey(F&& aFn, CGI::InterpError::Type* aType = nullptr) {
        try {
            aFn();
        } catch (const CGI::InterpError& e) {
            // Written only when an InterpError arrives; without one the caller's variable keeps
            // its old value, and other exceptions pass through.
            if (aType)
                *aType = e.type();
            return e.key();
        }
        return "<no error>";
    }
    // The message of the meltdown aFn raises, or "<no meltdown>".
    template <class F> static std::string meltdownText(F&& aFn) {
        try {
            aFn();
        } catch (const CGI::Meltdown& m) {
            return m.message();
        }
        return "<no meltdown>";
    }
    // How many functions of the context's root scope are named aName.
    int fcnsNamed(const char* aName) const {
        int n = 0;
        CG::Scope* s = cg_ctx_root_scope(fCtx);
        // Looks at the root scope's own entries, not into nested scopes. The null check on the
        // name must come before std::string is built from it, since a null pointer there is
        // undefined behaviour.
        for (int i = 0; i < s->size(); ++i)
            if (CG::Fcn::isa(s->get(i)) && s->get(i)->name() && std::string(s->get(i)->name()) == aName)
                ++n;
        return n;
    }
    CGI::IntType* intT(int aBits, bool aSigned = true) { return make<CGI::IntType>(aBits, aSigned); }
    CGI::DoubleType* doubleT() { return make<CGI::DoubleType>(); }
    CGI::BoolType* boolT() { return make<CGI::BoolType>(); }
    CGI::MatrixType* matrixT(CGI::Type* aBase, std::initializer_list<std::size_t> aDims,
                             bool aColumnMajor = true) {
        // The list length becomes the dimension count: {2, 3} passes 2 and a pointer to the values
        // 2 and 3.
        return make<CGI::MatrixType>(fPool, aBase, aColumnMajor, static_cast<int>(aDims.size()),
                                     aDims.begin());
    }
    // An interpreter struct over an IR struct of the given fields (IR types chosen to match sizes).
    CGI::StructType* structT(std::initializer_list<std::pair<const char*, CGI::Type*>> aFields) {
        std::vector<CG::AggregateTypeField> irFields;
        for (auto& f : aFields) {
            CG::AggregateTypeField irf;
            irf.fName = f.first;
            irf.fType = irTypeOf(f.second);
            irFields.push_back(irf);
        }
        CG::StructType* ir = fTypes.structType(nullptr, irFields.data(), static_cast<int>(irFields.size()));
        auto* st = make<CGI::StructType>(ir, fPool, static_cast<unsigned>(irFields.size()));
        // The IR fields were pushed in the order of aFields, so index i means the same field on
        // both sides.
        for (int i = 0; i < ir->numFields(); ++i)
            st->addField(ir->fieldName(i), aFields.begin()[i].second);
        return st;
    }
    CG::Type* irTypeOf(CGI::Type* aType) {
        switch (aType->kind()) {
        case CGI::Type::BOOL:
            return fTypes.boolType();
        case CGI::Type::DOUBLE:
            return fTypes.doubleType();
        case CGI::Type::SINGLE:
            return fTypes.singleType();
        case CGI::Type::INT: {
            auto* t = static_cast<CGI::IntType*>(aType);
            return fTypes.integerType(t->numBits(), t->isSigned());
        }
        case CGI::Type::POINTER:
        case CGI::Type::QYARRAY:
        case CGI::Type::STRING:
            return fTypes.pointerType(fTypes.voidType());
        case CGI::Type::STRUCT:
            // A nested struct reuses the IR struct it was built over, so structT can take its own
            // results as field types.
            return static_cast<CGI::StructType*>(aType)->irType();
        default:
            return fTypes.doubleType();
        }
    }

    // fCtx must stay declared before fTypes: members are initialised in declaration order, and
    // fTypes is constructed from fCtx.
    CG_Ctx* fCtx;
    MemPool* fPool;
    CG::TypeFactory fTypes;
};
