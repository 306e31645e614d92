#pragma once
// CG::UserVarLoggingService: before and/or after each transform, writes which user variables (origin 2)
// a function still uses: a block per function with its name and identity, then the user variable at each
// use in statement order. One text file per function or scope, transform and moment.

#include <fstream>
#include <ostream>
#include <string>

#include "krav_xform/dom_core/service/debugservice.hpp"

namespace CG {

class UserVarLoggingService : public DebugService {
  public:
    explicit UserVarLoggingService(bool aBefore = false, bool aAfter = false);
    UserVarLoggingService(const UserVarLoggingService&) = default;
    UserVarLoggingService& operator=(const UserVarLoggingService&) = default;
    ~UserVarLoggingService() override;

    void logUserVars(const Fcn* aFcn, std::ostream& aOut) const;
    // The blocks of the scope's functions in list order (nothing for a null scope).
    void logUserVars(const Scope* aScope, std::ostream& aOut) const;

    void prepass(const Fcn* aFcn, const FcnTransform* aTransform) const override;
    void prepass(const Scope* aScope, const ScopeTransform* aTransform) const override;
    void postpass(const Fcn* aFcn, const FcnTransform* aTransform) const override;
    void postpass(const Scope* aScope, const ScopeTransform* aTransform) const override;

  private:
    template <class Obj, class T> void passCommon(const Obj* aObj, const T* aTransform, const char* aTag) const;
    void emitOriginTaggedVars(const Fcn* aFcn, std::ostream& aOut) const;
    void setupStreamForFile(std::ofstream& aStream, const std::string& aPath) const;
};

} // namespace CG
