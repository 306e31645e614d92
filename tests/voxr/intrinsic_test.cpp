// The intrinsic identifiers: fixed codes, names, lookups and their use as map keys.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "voxr/base/intrinsic.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/util_prim/map/map.hpp"

namespace {

using CG::Intrinsic;

// Pins the numeric code and the name of the intrinsics, the conversions between codes, names and
// values, and the use of an intrinsic as a map key. Valid codes run without gaps from 0 to 43, and
// 44 is the single "none" value that failed lookups return. The loops rely on this by walking from
// 0 to kCount.
TEST(Intrinsic, CodesAndNamesAreFixed) {
    struct Case {
        Intrinsic::IntrinsicEnum value;
        int code;
        const char* name;
    };
    // Listed codes have gaps, such as 3 and 5; the loop further down covers those for validity and
    // distinct names only. Some names differ from their enumerator: MuMod is "mod" and Labs is
    // "fabs".
    const Case cases[] = {
        {Intrinsic::Acos, 0, "acos"},
        {Intrinsic::Acosh, 1, "acosh"},
        {Intrinsic::Asin, 2, "asin"},
        {Intrinsic::Atan, 4, "atan"},
        {Intrinsic::Cos, 6, "cos"},
        {Intrinsic::Tanh, 11, "tanh"},
        {Intrinsic::Convergent, 12, "convergent"},
        {Intrinsic::Exp, 13, "exp"},
        {Intrinsic::Sqrt, 16, "sqrt"},
        {Intrinsic::Ceil, 17, "ceil"},
        {Intrinsic::Abs, 18, "abs"},
        {Intrinsic::Min, 19, "min"},
        {Intrinsic::Max, 20, "max"},
        {Intrinsic::Rem, 21, "rem"},
        {Intrinsic::Floor, 22, "floor"},
        {Intrinsic::Fmod, 24, "fmod"},
        {Intrinsic::Frexp, 26, "frexp"},
        {Intrinsic::Ldexp, 27, "ldexp"},
        {Intrinsic::IsInf, 28, "isinf"},
        {Intrinsic::IsNaN, 29, "isnan"},
        {Intrinsic::GetNaN, 30, "getnan"},
        {Intrinsic::Saturate, 33, "saturate"},
        {Intrinsic::Fix, 35, "fix"},
        {Intrinsic::MuMod, 37, "mod"},
        {Intrinsic::Nearest, 38, "nearest"},
        {Intrinsic::Round, 39, "round"},
        {Intrinsic::SinCos, 40, "sincos"},
        {Intrinsic::Sign, 41, "sign"},
        {Intrinsic::Hypot, 42, "hypot"},
        {Intrinsic::Labs, 43, "fabs"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<int>(c.value), c.code);
        EXPECT_STREQ(Intrinsic::name(c.value), c.name);
        EXPECT_EQ(Intrinsic::fromName(c.name), Intrinsic(c.value));
        EXPECT_EQ(Intrinsic::fromCode(c.code), c.value);
    }
    // Every code below 44 has a distinct name.
    std::set<std::string> names;
    for (int code = 0; code < Intrinsic::kCount; ++code) {
        const Intrinsic i = Intrinsic::fromCode(code);
        ASSERT_TRUE(i.isValid()) << code;
        // Stops the test here, because building a std::string from a null name is undefined
        // behaviour.
        ASSERT_NE(i.name(), nullptr) << code;
        names.insert(i.name());
    }
    // A repeated name would collapse in the set and leave fewer than 44.
    EXPECT_EQ(names.size(), 44u);
}

TEST(Intrinsic, NoIntrinsicAndUnknownLookups) {
    EXPECT_EQ(static_cast<int>(Intrinsic::NoIntrinsic), 44);
    EXPECT_EQ(Intrinsic().value(), Intrinsic::NoIntrinsic);
    EXPECT_FALSE(Intrinsic().isValid());
    EXPECT_EQ(Intrinsic().name(), nullptr);
    EXPECT_EQ(Intrinsic::fromCode(44), Intrinsic::NoIntrinsic);
    EXPECT_EQ(Intrinsic::fromCode(-1), Intrinsic::NoIntrinsic);
    // 2^32 becomes 0 when cut to 32 bits, which would be acos, so the range has to be checked
    // before the code is narrowed.
    EXPECT_EQ(Intrinsic::fromCode(1LL << 32), Intrinsic::NoIntrinsic);
    EXPECT_EQ(Intrinsic::fromName("ACOS"), Intrinsic::NoIntrinsic);
    EXPECT_EQ(Intrinsic::fromName(nullptr), Intrinsic::NoIntrinsic);
    EXPECT_FALSE(Intrinsic(Intrinsic::Min) == Intrinsic(Intrinsic::Max));
}

TEST(Intrinsic, KeysAnIdMapByItsCode) {
    // The hash is the code itself, with no mixing: 42 for hypot.
    EXPECT_EQ(CG::IdComparator<Intrinsic>::hash(Intrinsic::Hypot), 42u);
    EXPECT_TRUE(CG::IdComparator<Intrinsic>::equals(Intrinsic::Rem, Intrinsic::Rem));
    MemPool* pool = mempool_create("intrinsic-map");
    {
        CG::IdMap<Intrinsic, int> map(pool);
        for (int code = 0; code < Intrinsic::kCount; ++code)
            map.put(Intrinsic::fromCode(code), code * 10);
        EXPECT_EQ(map.size(), 44);
        // Each value is ten times its code, so sign with code 41 holds 410.
        EXPECT_EQ(map.get(Intrinsic::Sign), 410);
        // The filling loop stops at 43, so the "none" value with code 44 was never put.
        EXPECT_FALSE(map.containsKey(Intrinsic()));
    }
    mempool_destroy(pool);
}

} // namespace
