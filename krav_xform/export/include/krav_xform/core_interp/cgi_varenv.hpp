#pragma once
// What the interpreter knows of variables from outside a run: constant folding hands in the constants
// it has proven for variables and expressions, and the importer puts them in place of the reads. An
// environment may also describe a node's fixed-point attributes for the host's fixed-point objects.

namespace CG {
class Const;
class Expr;
class Node;
class VarExpr;
} // namespace CG

namespace CGI {

class VarEnv {
  public:
    // A constant, or what is known of a value that is not one (an expression, or null: nothing).
    class LookupResult {
      public:
        // A constant, or with none "nothing known" (for environments written before the makers).
        explicit LookupResult(CG::Const* aConst = nullptr)
            : fResultKind(aConst ? kConstant : kNonConstant), fValue(aConst) {}
        LookupResult(const LookupResult&) = default;
        LookupResult& operator=(const LookupResult&) = default;
        ~LookupResult() = default;

        bool isConstant() const { return fResultKind == kConstant; }
        CG::Const* getConstant() const { return isConstant() ? static_cast<CG::Const*>(fValue) : nullptr; }
        CG::Expr* getNonConstant() const { return isConstant() ? nullptr : static_cast<CG::Expr*>(fValue); }

      private:
        friend class VarEnv;
        static constexpr int kConstant = 0;
        static constexpr int kNonConstant = 1;
        explicit LookupResult(CG::Expr* aExpr) : fResultKind(kNonConstant), fValue(aExpr) {}

        int fResultKind;
        void* fValue;
    };

    VarEnv() = default;
    VarEnv(const VarEnv&) = default;
    VarEnv& operator=(const VarEnv&) = default;
    virtual ~VarEnv() = default;

    virtual LookupResult lookupVarExpr(CG::VarExpr* aExpr) = 0;
    // Whether a read asked about again, with no edit between, gets the same answer and changes nothing
    // more: then the answer may be asked for where it is only a guess whether it is needed.
    virtual bool answersAlike() const { return false; }
    virtual LookupResult lookupExpr(CG::Expr* aExpr) = 0;
    // The host fixed-point attributes of aNode; false (nothing written) when the environment has none.
    virtual bool fiattributes(CG::Node* aNode, void** aFimathOut, void** aNumericTypeOut,
                              bool* aIsFimathLocal, bool* aCallerDeletes);

  protected:
    // Inline: the folds answer with a constant tens of thousands of times a pass.
    static LookupResult makeConstantResult(CG::Const* aConst) {
        if (!aConst)
            constantMissing();
        return LookupResult(aConst);
    }
    [[gnu::cold, gnu::noinline]] static void constantMissing();
    static LookupResult makeNonConstantResult(CG::Expr* aExpr) { return LookupResult(aExpr); }
};

// Knows nothing.
class DummyVarEnv : public VarEnv {
  public:
    DummyVarEnv() = default;
    DummyVarEnv(const DummyVarEnv&) = default;
    DummyVarEnv& operator=(const DummyVarEnv&) = default;
    ~DummyVarEnv() override = default;

    LookupResult lookupVarExpr(CG::VarExpr*) override { return makeNonConstantResult(nullptr); }
    LookupResult lookupExpr(CG::Expr*) override { return makeNonConstantResult(nullptr); }
};

// The interpreter's own environment: knows no values; describes a node's fixed-point attributes from
// its IR type.
class CGIVarEnv : public VarEnv {
  public:
    CGIVarEnv() = default;
    CGIVarEnv(const CGIVarEnv&) = default;
    CGIVarEnv& operator=(const CGIVarEnv&) = default;
    ~CGIVarEnv() override = default;

    LookupResult lookupVarExpr(CG::VarExpr*) override { return makeNonConstantResult(nullptr); }
    LookupResult lookupExpr(CG::Expr*) override { return makeNonConstantResult(nullptr); }
    // A default fimath (a heap fimath*) and a numeric type (a heap EmbeddedTypeSystem::NumericType*)
    // for the scalar type of aNode, both the caller's to delete. False for a type that is no fixed point
    // or scaled double (or no type): then nothing is handed out.
    bool fiattributes(CG::Node* aNode, void** aFimathOut, void** aNumericTypeOut, bool* aIsFimathLocal,
                      bool* aCallerDeletes) override;
};

} // namespace CGI
