#pragma once
// The tag the importer attaches to each for-entry statement of a body it compiles: the loop's number
// and the cells of its index, step and end.

#include <cstdint>

#include "voxr/tag/tag.hpp"

struct CG_Ctx;

namespace CGI {

class PointerConst;

class ForLoopInfo : public CG::GenericTagCategory<ForLoopInfo, 0> {
  public:
    // Takes the next loop number.
    ForLoopInfo();
    ForLoopInfo(PointerConst* aIndex, PointerConst* aStep, PointerConst* aEnd, std::uint32_t aId);
    ForLoopInfo(const ForLoopInfo& aOther);
    ~ForLoopInfo() override = default;
    CG::Tag* clone(MemPool* aPool) const override;

    std::uint32_t id() const { return fId; }
    PointerConst* index() const { return fIndex; }
    PointerConst* step() const { return fStep; }
    PointerConst* end() const { return fEnd; }
    void setCells(PointerConst* aIndex, PointerConst* aStep, PointerConst* aEnd) {
        fIndex = aIndex;
        fStep = aStep;
        fEnd = aEnd;
    }

    // Registers the category around the compiling of one body when the context does not have it yet,
    // and restarts the loop numbers then; undone by its destructor. Numbers are unique only within
    // one registration.
    class RegistrationGuard {
      public:
        explicit RegistrationGuard(CG_Ctx* aCtx);
        ~RegistrationGuard();
        RegistrationGuard(const RegistrationGuard&) = delete;
        RegistrationGuard& operator=(const RegistrationGuard&) = delete;

      private:
        CG_Ctx* fCtx;
        bool fRegistered;
    };

  private:
    static inline std::uint32_t sNextId = 0;
    std::uint32_t fId;
    PointerConst* fIndex = nullptr;
    PointerConst* fStep = nullptr;
    PointerConst* fEnd = nullptr;
};

} // namespace CGI
