#include <gtest/gtest.h>

#include "krav_xform/core_interp/cgi_forloopinfo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"

using CGI::ForLoopInfo;

namespace {

// Loop numbers restart with each registration of the category; the prototype made by the first
// registration in the process takes a number of that first registration.
TEST(InterpForLoopInfo, NumbersRestartWithEachRegistration) {
    CG_Ctx* ctx = cg_ctx_create();
    std::uint32_t firstOfFirst;
    {
        ForLoopInfo::RegistrationGuard guard(ctx);
        EXPECT_TRUE(ForLoopInfo::categoryIsRegistered(ctx));
        ForLoopInfo a;
        ForLoopInfo b;
        firstOfFirst = a.id();
        EXPECT_LE(firstOfFirst, 1u);
        EXPECT_EQ(b.id(), a.id() + 1);
        {
            ForLoopInfo::RegistrationGuard nested(ctx); // already registered: changes nothing
            ForLoopInfo c;
            EXPECT_EQ(c.id(), b.id() + 1);
        }
        EXPECT_TRUE(ForLoopInfo::categoryIsRegistered(ctx));
    }
    EXPECT_FALSE(ForLoopInfo::categoryIsRegistered(ctx));
    {
        ForLoopInfo::RegistrationGuard guard(ctx);
        ForLoopInfo a;
        EXPECT_EQ(a.id(), 0u);
    }
    cg_ctx_destroy(ctx);
}

TEST(InterpForLoopInfo, ClonesKeepNumberAndCells) {
    MemPool* pool = mempool_create("forloop");
    auto* index = reinterpret_cast<CGI::PointerConst*>(0x10);
    ForLoopInfo info(index, nullptr, nullptr, 3);
    auto* copy = static_cast<ForLoopInfo*>(info.clone(pool));
    EXPECT_EQ(copy->id(), 3u);
    EXPECT_EQ(copy->index(), index);
    EXPECT_EQ(copy->category(), ForLoopInfo::getCategory());
    copy->~ForLoopInfo();
    mempool_destroy(pool);
}

} // namespace
