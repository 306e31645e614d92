#pragma once
// What fixed-point and multi-word lowering guarantee: afterwards every expression has a type the target
// computes with natively (no fixed-point type, no integer of an emulated word length) and wraps on
// overflow (no saturation) wherever its type is quasi-numeric. runFixptInvariants checks both on a
// scope and prints what it finds under a header; nothing stops and nothing changes.
//
// The lowering runs the check only while the testing hook FixptGuaranteeSanityEnable is 1.

#include <string>
#include <vector>

#include "voxr/sanity/invariant.hpp"

namespace CG {

class Scope;

// Reports, as warnings, expressions of fixed-point types and of integer types whose word length the
// target's hardware does not have (PFNETI000).
class PostFixptNoEmulatedTypeInvariant : public CoreNodeInvariant {
  public:
    static const PostFixptNoEmulatedTypeInvariant* instance();
    const char* name() const override { return "PostFixptNoEmulatedTypeInvariant"; }
    void registerMyMethods(CoreNodeInvariantDispatcher& aDispatcher) const override;
    // No type, or one whose innermost base is no fixed-point type and no integer of an emulated width.
    static bool isFullyLoweredForTarget(const Expr* aExpr);

  private:
    PostFixptNoEmulatedTypeInvariant() = default;
    void check(const Node* aNode, const InvariantServices* aServices) const;
};

// Reports, as warnings, quasi-numeric expressions whose overflow mode is not wrap (PFOWI000).
class PostFixptOnlyWrapInvariant : public CoreNodeInvariant {
  public:
    static const PostFixptOnlyWrapInvariant* instance();
    const char* name() const override { return "PostFixptOnlyWrapInvariant"; }
    void registerMyMethods(CoreNodeInvariantDispatcher& aDispatcher) const override;
    static bool isOverflowModeAcceptable(const Expr* aExpr);

  private:
    PostFixptOnlyWrapInvariant() = default;
    void check(const Node* aNode, const InvariantServices* aServices) const;
};

namespace FixptSanityTools {

// Collects every report as one formatted line instead of stopping.
class FixptSanityViolationPolicy : public InvariantViolationPolicy {
  public:
    enum class WarnOrFail { warn = 0, fail = 1 };
    struct Message {
        const CG_Obj* fObj;
        std::string fText;
    };

    void fail(const Invariant& aInvariant, const CG_Obj* aObj, const std::wstring& aMessage, const char* aId,
              const char* aFile, int aLine) const override;
    void warn(const Invariant& aInvariant, const CG_Obj* aObj, const std::wstring& aMessage, const char* aId,
              const char* aFile, int aLine) const override;

    // "<invariant>: Error: " (or ": Warning: "), "<OPERATION> Expression" for an expression (" Unhandled
    // CGObj" for any other object), the message, the object's printed form, " @<address>", newline.
    std::string combineMsg(WarnOrFail aKind, const Invariant* aInvariant, const CG_Obj* aObj,
                           const std::string& aMessage) const;
    // Every collected text, in report order; empty when nothing was reported.
    std::string getMessages() const;
    const std::vector<Message>& messages() const { return fMessages; }

  private:
    mutable std::vector<Message> fMessages;
};

// Evaluates both invariants (after the invariants every set starts with) on aScope and, when anything
// was reported, writes aHeader and the reports to standard output.
void runFixptInvariants(const std::string& aHeader, Scope* aScope);

} // namespace FixptSanityTools
} // namespace CG
