// Runtime services of the IR library: context strings and settings, string buffers, MD5, bit vectors,
// three-valued truth, counted handles, the event log, the profiler and the per-file statics.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "voxr/base/activitylog.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/bitvector.hpp"
#include "voxr/base/ctevent.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/doublelimits.hpp"
#include "voxr/base/hashtable.hpp"
#include "voxr/base/headerstatics.hpp"
#include "voxr/base/irhooks.hpp"
#include "voxr/base/md5.hpp"
#include "voxr/base/prof.hpp"
#include "voxr/base/ptrset.hpp"
#include "voxr/base/ref.hpp"
#include "voxr/base/string.hpp"
#include "voxr/base/stringbuffer.hpp"
#include "voxr/base/timer.hpp"
#include "voxr/base/values.hpp"
#include "voxr/obj/scope.hpp"

namespace {

// ---- strings --------------------------------------------------------------------------------------

TEST(CtxStrings, InterningGivesOnePointerPerText) {
    CG_Ctx* ctx = cg_ctx_create();
    // Two separate std::string buffers hold the same text, so equal results can only come from
    // comparing the bytes, not the addresses passed in.
    std::string a = "temp", b = "temp";
    const char* s = cg_string_create(ctx, a.c_str());
    EXPECT_EQ(s, cg_string_create(ctx, b.c_str()));
    EXPECT_EQ(s, ctx->cgString(std::string("temp")));
    EXPECT_STREQ(s, "temp");
    // A null text stays null and is kept apart from "", which has its own interned pointer, the
    // one emptyString() returns.
    EXPECT_EQ(cg_string_create(ctx, nullptr), nullptr);
    EXPECT_EQ(ctx->emptyString(), cg_string_create(ctx, ""));
    EXPECT_EQ(cg_string_find(ctx, "temp"), s);
    EXPECT_EQ(cg_string_find(ctx, "absent"), nullptr);
    EXPECT_EQ(cg_string_find(ctx, "absent"), nullptr); // finding never adds

    EXPECT_EQ(cg_string_createf(ctx, "profiling_%s", "f"), cg_string_create(ctx, "profiling_f"));
    // The formatted result is 1001 characters long, so a formatter that cut its output at a small
    // fixed buffer would intern a different, shorter text and the pointers would differ.
    const std::string longText(1000, 'x');
    EXPECT_EQ(cg_string_createf(ctx, "%s!", longText.c_str()),
              cg_string_create(ctx, (longText + "!").c_str()));
    EXPECT_EQ(cg_string_to_upper(ctx, "abc_1"), cg_string_create(ctx, "ABC_1"));
    cg_ctx_destroy(ctx);
}

// The texts lie packed in blocks after their lengths and the table grows many times: every text keeps its
// pointer and its bytes, texts that differ only past a NUL or by one more character stay apart, and long
// ones (a block of their own) are found as well.
TEST(CtxStrings, ManyTextsKeepTheirPointersAndBytesThroughGrowth) {
    CG_Ctx* ctx = cg_ctx_create();
    // The context may hold strings of its own from the start, so the later counts are taken
    // relative to this one.
    const std::size_t before = ctx->numStrings();
    std::vector<std::string> texts;
    for (int i = 0; i < 20000; ++i) {
        // Every 97th text is long, 200 to 899 letters, and the others have 0 to 12. For example, i
        // = 97 gives 297 letters and i = 98 gives 7.
        const std::size_t length = i % 97 == 0 ? 200 + i % 700 : i % 13; // across the own-block bound
        // The number is followed by letters, a NUL or the end, never by another digit, so no two
        // values of i can yield the same text. The exact count below depends on that.
        std::string t = "n" + std::to_string(i) + std::string(length, static_cast<char>('a' + i % 26));
        if (i % 5 == 0)
            t += std::string(1, '\0') + "z";
        texts.push_back(t);
    }
    texts.push_back("ab");
    texts.push_back("abc");
    // The explicit length 3 keeps the trailing NUL in the string; built from the bare literal it
    // would end at "ab" and duplicate the text added two lines above.
    texts.push_back(std::string("ab\0", 3));
    std::vector<const char*> at;
    for (const std::string& t : texts)
        at.push_back(ctx->cgString(t));
    // All 20003 texts must be new: one that merged with another, or with a string the context
    // already held, would leave the count short.
    EXPECT_EQ(ctx->numStrings(), before + texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Interning the same texts a second time, after all the growth, must give the first
        // pointers back. The unchanged count at the end shows that this pass added nothing.
        ASSERT_EQ(ctx->cgString(texts[i]), at[i]) << i;
        ASSERT_EQ(std::memcmp(at[i], texts[i].data(), texts[i].size()), 0) << i;
        // A terminator follows the full length, even for texts with a NUL inside, so the pointers
        // also work as C strings.
        ASSERT_EQ(at[i][texts[i].size()], '\0') << i;
    }
    // The texts "ab" and "ab" plus NUL look alike to strcmp, yet must have separate entries
    // because the length is part of the comparison.
    EXPECT_NE(at[texts.size() - 3], at[texts.size() - 1]);
    // A lookup by C string ends at the first NUL, so it must reach the two-character entry and not
    // the three-character one.
    EXPECT_EQ(cg_string_find(ctx, "ab"), at[texts.size() - 3]);
    EXPECT_EQ(cg_string_find(ctx, "abcd"), nullptr);
    EXPECT_EQ(ctx->numStrings(), before + texts.size());
    cg_ctx_destroy(ctx);
}

TEST(CtxStrings, ComparisonAndEmptiness) {
    EXPECT_EQ(cg_string_cmp("a", "a"), 0);
    EXPECT_LT(cg_string_cmp("a", "b"), 0);
    // For ordering, null counts as the empty string: it equals "" and sorts before "b".
    EXPECT_EQ(cg_string_cmp(nullptr, ""), 0);
    EXPECT_GT(cg_strcmp("b", nullptr), 0);
    EXPECT_TRUE(cg_string_is_empty(nullptr));
    EXPECT_TRUE(cg_string_is_empty(""));
    EXPECT_FALSE(cg_string_is_empty("x"));
    EXPECT_STREQ(cg_string_toascii("name"), "name");
}

TEST(StringBuffer, AppendsAndFormats) {
    CG::StringBuffer b("x=");
    b.append(-12).append(", ").append("y");
    // The I64 length prefix is not standard printf, so the buffer has to understand it on every
    // platform. The unsigned value is 2^40, whose low 32 bits are zero, so an argument read as 32
    // bits would print 0 and not merely a wrong digit.
    b.appendFormat(" %d%% %I64u %I64d %s", 5, 1099511627776ULL, -3LL, "end");
    EXPECT_EQ(b.asString(), "x=-12, y 5% 1099511627776 -3 end");
    CG::StringBuffer e;
    EXPECT_TRUE(e.isEmpty());
    // The cast selects the C string overload, as a bare nullptr names no particular one. A null
    // text appends nothing.
    e.append(static_cast<const char*>(nullptr));
    EXPECT_EQ(e.length(), 0u);
}

// ---- context --------------------------------------------------------------------------------------

TEST(Ctx, DefaultsSlotsAndWordLengths) {
    CG_Ctx* ctx = cg_ctx_create();
    EXPECT_EQ(ctx->id(), CG_CTX);
    EXPECT_EQ(ctx->ctx(), ctx);
    EXPECT_EQ(ctx->fAnalysisManager, nullptr);
    EXPECT_EQ(ctx->getModRefManager(), nullptr);
    EXPECT_EQ(ctx->typeChecker(), nullptr);
    EXPECT_EQ(ctx->qrlFacade(), nullptr);
    EXPECT_EQ(cg_ctx_get_kpv_target_lang(ctx), 0);
    EXPECT_FALSE(cg_ctx_force_unsigned_consts(ctx));
    cg_ctx_set_force_unsigned_consts(ctx, true);
    EXPECT_TRUE(cg_ctx_force_unsigned_consts(ctx));
    EXPECT_FALSE(ctx->settings().portableWordSizes); // a separate switch, not a shared bit
    EXPECT_TRUE(cg_feature(ctx, 0));
    EXPECT_FALSE(cg_feature(ctx, 5));

    const HWIntegerWordLengths& hw = ctx->getCurrentHWWordLengths();
    EXPECT_EQ(hw.lengths(), MicroIntegerWordLengths(8, 16, 32, 32, 64));
    EXPECT_EQ(getCurrentTargetLargestInteger(ctx), 64);
    EXPECT_EQ(getCurrentTargetNominalInteger(ctx), 32);
    // The container is the smallest width that holds the value: 12 bits need 16, 32 bits fit
    // exactly, and 65 bits are past the largest integer of 64, so they take 128, two such words.
    EXPECT_EQ(getCurrentTargetContainerWordLength(ctx, 12, 1), 16);
    EXPECT_EQ(getCurrentTargetContainerWordLength(ctx, 32, 1), 32);
    EXPECT_EQ(getCurrentTargetContainerWordLength(ctx, 65, 1), 128);
    EXPECT_TRUE(hw.isHWBuiltInWordLength(16));
    EXPECT_FALSE(hw.isHWBuiltInWordLength(24));
    EXPECT_TRUE(hw.isMultiWord(65));

    ASSERT_NE(ctx->rootScope(), nullptr);
    EXPECT_EQ(ctx->rootScope()->ctx(), ctx);
    EXPECT_NE(ctx->ctxScope(), ctx->rootScope());
    EXPECT_NE(ctx->typePool(), ctx->pool0());
    EXPECT_NE(cg_ctx_const_pool(ctx), cg_ctx_type_pool(ctx));

    // This is a made-up address that must never be dereferenced; the slot only stores and returns
    // it. It is still in the slot when the context is destroyed, so the destruction must not
    // follow slot pointers either.
    auto* def = reinterpret_cast<CG_NodeDef*>(0x40);
    EXPECT_EQ(cg_ctx_def(ctx, 1109), nullptr);
    ctx->setDef(1109, def);
    EXPECT_EQ(cg_ctx_def(ctx, 1109), def);

    auto* m1 = reinterpret_cast<CG::ModRefManager*>(0x10);
    auto* m2 = reinterpret_cast<CG::ModRefManager*>(0x20);
    ctx->setModRefManager(m1);
    {
        // The recorder collects failed assertions while it is in scope, which lets the test count
        // the refused second write. The first manager has to survive that write, as checked after
        // the block.
        CG::AssertionRecorder rec;
        ctx->setModRefManager(m2); // written once
        EXPECT_EQ(rec.size(), 1u);
    }
    EXPECT_EQ(ctx->getModRefManager(), m1);
    // Null is accepted even though a manager is set, so write-once applies to replacing one
    // manager by another. It also means the context holds no made-up manager address when it is
    // destroyed.
    ctx->setModRefManager(nullptr);
    cg_ctx_destroy(ctx);
}

// An object compared by value, as constants are in the constant table.
struct Valued : CG_Obj {
    explicit Valued(int aValue) : CG_Obj(CG_CONST), fValue(aValue) {}
    // Objects that hashEquals calls equal must return the same code, or a lookup would search in
    // the wrong place. Here both come from fValue.
    std::size_t hashCode() const override { return static_cast<std::size_t>(fValue); }
    bool hashEquals(const CG_Obj* aOther) const override {
        // The id is tested first because the cast is valid only for a Valued. Within this test
        // nothing else with the id CG_CONST goes into the table.
        return aOther->id() == CG_CONST && static_cast<const Valued*>(aOther)->fValue == fValue;
    }
    int fValue;
};

TEST(Ctx, ConstantTableFindsEqualObjects) {
    CG_Ctx* ctx = cg_ctx_create();
    CG::HashTable* table = cg_ctx_const_table(ctx);
    Valued one(1), otherOne(1), two(2);
    EXPECT_TRUE(table->insert(&one));
    // Insert refuses only the very same object. An equal but distinct one, such as otherOne below,
    // is taken and gets its own entry.
    EXPECT_FALSE(table->insert(&one));
    EXPECT_EQ(table->find(&otherOne), &one);
    EXPECT_EQ(table->find(&two), nullptr);
    EXPECT_TRUE(table->insert(&otherOne));
    EXPECT_EQ(table->find(&otherOne), &otherOne); // itself first when it is in
    EXPECT_TRUE(table->remove(&one));
    EXPECT_FALSE(table->remove(&one));
    // With its own entry gone, one is looked up by value like any other object and yields the
    // equal one that remains.
    EXPECT_EQ(table->find(&one), &otherOne);
    EXPECT_EQ(table->size(), 1u);
    cg_ctx_destroy(ctx);
}

// An object whose code and value are set apart, so that unequal objects can share a code and a code
// can change while the object is in the table.
struct Coded : CG_Obj {
    Coded(std::size_t aCode, int aValue) : CG_Obj(CG_CONST), fCode(aCode), fValue(aValue) {}
    std::size_t hashCode() const override { return fCode; }
    // The code takes no part in this comparison, so two objects with different codes can still be
    // equal by value. The table has to compare codes itself to keep them apart, which the test
    // with the changed code relies on.
    bool hashEquals(const CG_Obj* aOther) const override {
        return aOther->id() == CG_CONST && static_cast<const Coded*>(aOther)->fValue == fValue;
    }
    std::size_t fCode;
    int fValue;
};

TEST(Ctx, ConstantTableFindsTheLastEqualObjectPutIn) {
    CG::HashTable table;
    // Three equal objects under one code, and an unequal one between them.
    Coded a(5, 1), other(5, 2), b(5, 1), c(5, 1), probe(5, 1);
    for (Coded* o : {&a, &other, &b, &c})
        EXPECT_TRUE(table.insert(o));
    // The probe is not in the table, so value decides: a, b and c all match, and c went in last.
    // The object named other shares the code but not the value, and must be passed over.
    EXPECT_EQ(table.find(&probe), &c);
    EXPECT_EQ(table.find(&a), &a); // itself first when it is in
    EXPECT_TRUE(table.remove(&c));
    EXPECT_EQ(table.find(&probe), &b);
    EXPECT_TRUE(table.remove(&b));
    EXPECT_EQ(table.find(&probe), &a);
    // Taken out and put in again, an object counts as the last one in.
    EXPECT_TRUE(table.insert(&b));
    EXPECT_EQ(table.find(&probe), &b);
    // Left in the table are a, other and b; c was taken out and not put back.
    EXPECT_EQ(table.size(), 3u);
}

// Many equal objects under one code, for codes whose runs start anywhere in the table (so that some
// wrap around its end) while the table grows under them: the last one put in is always found first,
// and taking them out again, last first or from the middle, leaves the one put in before.
TEST(Ctx, ConstantTableKeepsTheOrderOfEqualObjectsThroughGrowth) {
    for (std::size_t code = 0; code < 64; ++code) {
        SCOPED_TRACE(code);
        CG::HashTable table;
        // The vectors own the objects and the table only borrows them. The vectors are destroyed
        // before the table, with 20 of the others still entered, so the table must not touch its
        // objects when it goes.
        std::vector<std::unique_ptr<Coded>> in, others;
        Coded probe(code, 1);
        // By the end of this loop 40 equal objects and 20 others are in the table, the latter
        // being those from even steps.
        for (int i = 0; i < 40; ++i) {
            in.push_back(std::make_unique<Coded>(code, 1));
            ASSERT_TRUE(table.insert(in.back().get()));
            // Others between them, under codes of their own; every second one goes again.
            others.push_back(std::make_unique<Coded>(code * 131 + 7 + std::size_t(i), 2));
            ASSERT_TRUE(table.insert(others.back().get()));
            ASSERT_EQ(table.find(&probe), in.back().get()) << i;
            // Taking an entry out in the middle of the insertions must neither break the search
            // past its place nor reorder the equal objects around it.
            if (i % 2)
                ASSERT_TRUE(table.remove(others.back().get()));
        }
        // This takes one out of the middle of the run. Its pointer leaves the vector as well, so
        // that in.back() still names the expected answer: once the object from step 21 is gone,
        // the one from step 19 must be found.
        ASSERT_TRUE(table.remove(in[20].get()));
        in.erase(in.begin() + 20);
        while (!in.empty()) {
            ASSERT_EQ(table.find(&probe), in.back().get()) << in.size();
            ASSERT_TRUE(table.remove(in.back().get()));
            in.pop_back();
        }
        EXPECT_EQ(table.find(&probe), nullptr);
    }
}

// An object just made goes in without the search for itself (the factory's way): it counts as the last
// one in among its equals, as through insert, and the table grows under such objects alike.
TEST(Ctx, ConstantTableTakesNewObjectsAsInsertDoes) {
    CG::HashTable table;
    std::vector<std::unique_ptr<Coded>> in;
    Coded probe(3, 1);
    for (int i = 0; i < 100; ++i) {
        // Steps not divisible by 3 make objects equal to the probe (code 3, value 1). The others
        // get a code of 4 + i and value i, for example 7 and 3 at step 3, so they never match the
        // probe but still fill the table.
        in.push_back(std::make_unique<Coded>(i % 3 ? 3 : 4 + std::size_t(i), i % 3 ? 1 : i));
        // Odd steps use insertNew and even ones insert, so the equal objects arrive by both ways
        // in turn. As insertNew does not look for the object first, the caller must know that it
        // is not in the table yet.
        if (i % 2)
            table.insertNew(in.back().get());
        else
            ASSERT_TRUE(table.insert(in.back().get()));
        ASSERT_EQ(table.size(), std::size_t(i) + 1);
        if (i % 3)
            ASSERT_EQ(table.find(&probe), in.back().get()) << i;
    }
    for (const auto& o : in)
        EXPECT_TRUE(table.contains(o.get()));
    // Step 7 is odd, so this object came in through insertNew; a later insert must still recognise
    // it and refuse.
    EXPECT_FALSE(table.insert(in[7].get())); // in already
}

TEST(Ctx, ConstantTableObjectWhoseCodeChangedIsFoundUnderTheOldOneOnly) {
    CG::HashTable table;
    Coded moved(10, 1), probeOld(10, 1), probeNew(11, 1);
    EXPECT_TRUE(table.insert(&moved));
    moved.fCode = 11;
    // The entry keeps the code it was inserted with, 10. The new probe has an equal value but code
    // 11, and the codes are compared too, so nothing matches.
    EXPECT_EQ(table.find(&probeNew), nullptr);
    EXPECT_EQ(table.find(&probeOld), &moved);
    // Both contains and remove ask the object for its current code, 11, and therefore look where
    // it was never entered. An object must get its old code back before it can be taken out.
    EXPECT_FALSE(table.contains(&moved));
    EXPECT_FALSE(table.remove(&moved));
    // In again under its new code: both entries are there, each found under its own code.
    EXPECT_TRUE(table.insert(&moved));
    EXPECT_EQ(table.find(&probeNew), &moved);
    EXPECT_EQ(table.find(&probeOld), &moved);
    // One object now has two entries, because insert looked for it under code 11 only and did not
    // see the entry under 10.
    EXPECT_EQ(table.size(), 2u);
    // With the old code restored, remove takes the entry under 10. The entry under 11 stays and is
    // still found by the new probe, since the lookup goes by the stored code and not by what the
    // object returns now.
    moved.fCode = 10;
    EXPECT_TRUE(table.remove(&moved));
    EXPECT_EQ(table.find(&probeOld), nullptr);
    EXPECT_EQ(table.find(&probeNew), &moved);
}

// Many objects, codes that crowd a few places (the same code, codes apart by powers of two, codes alike
// in the bits the table keeps) and codes spread wide; every second one goes again. What stays is found, what went is not, through growth.
TEST(Ctx, ConstantTableKeepsEveryObjectThroughGrowthAndRemoval) {
    // Each case maps an index to a code. The shifts by 32 need a std::size_t of 64 bits. As an
    // example of equal halves, index 5 gives 0x0000000500000005, where combining the halves by
    // exclusive or gives 0 for every index.
    struct CodeCase {
        const char* name;
        std::size_t (*code)(int);
    };
    const CodeCase cases[] = {
        {"one code", [](int) -> std::size_t { return 42; }},
        {"powers of two apart", [](int i) -> std::size_t { return static_cast<std::size_t>(i) << 20; }},
        {"few codes", [](int i) -> std::size_t { return static_cast<std::size_t>(i % 7); }},
        {"spread", [](int i) -> std::size_t { return static_cast<std::size_t>(i) * 2654435761u + 17; }},
        // The table keeps 32 bits of a code: codes apart in their high half only, and codes whose halves
        // are equal (their 32 bits all alike).
        {"apart in the high half", [](int i) -> std::size_t { return static_cast<std::size_t>(i) << 32; }},
        {"equal halves", [](int i) -> std::size_t { return (static_cast<std::size_t>(i) << 32) | unsigned(i); }},
    };
    for (const CodeCase& k : cases) {
        SCOPED_TRACE(k.name);
        // If all codes are the same, a search may have to pass every other entry and the work
        // grows with the square of n, hence 300. Only "one code" is caught here; "few codes" gives
        // 0 and 1 for the first two indexes and runs with 3000.
        const int n = k.code(0) == k.code(1) ? 300 : 3000;
        std::vector<std::unique_ptr<Coded>> objs;
        CG::HashTable table;
        for (int i = 0; i < n; ++i) {
            // The index is also the value, so no two objects are equal and a probe made from index
            // i can match objs[i] alone, however many objects share its code.
            objs.push_back(std::make_unique<Coded>(k.code(i), i));
            ASSERT_TRUE(table.insert(objs.back().get()));
        }
        for (int i = 0; i < n; i += 2)
            ASSERT_TRUE(table.remove(objs[i].get()));
        // Both values of n are even, so exactly half of the objects remain, those with odd
        // indexes.
        EXPECT_EQ(table.size(), static_cast<std::size_t>(n / 2));
        for (int i = 0; i < n; ++i) {
            Coded probe(k.code(i), i);
            EXPECT_EQ(table.find(&probe), i % 2 ? objs[i].get() : nullptr) << i;
            EXPECT_EQ(table.contains(objs[i].get()), i % 2 == 1) << i;
        }
        // Clearing drops the entries but leaves the objects alone, so objs[1] can go in again
        // afterwards and be found as in a new table.
        table.clear();
        EXPECT_EQ(table.size(), 0u);
        Coded probe(k.code(1), 1);
        EXPECT_EQ(table.find(&probe), nullptr);
        EXPECT_TRUE(table.insert(objs[1].get()));
        EXPECT_EQ(table.find(&probe), objs[1].get());
    }
}

// ---- MD5 ------------------------------------------------------------------------------------------

struct Md5Case {
    const char* input;
    const char* digest;
};

class Md5Test : public ::testing::TestWithParam<Md5Case> {};

// Writes the 16 digest bytes as 32 lower-case digits, high half of each byte first, so 0xd4
// becomes "d4". This is the form in which the expected digests are given.
std::string hex(const unsigned char* aDigest) {
    static const char kHex[] = "0123456789abcdef";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        s += kHex[aDigest[i] >> 4];
        s += kHex[aDigest[i] & 15];
    }
    return s;
}

TEST_P(Md5Test, StandardDigests) {
    const Md5Case c = GetParam();
    CG::MD5 whole;
    whole.update(c.input);
    EXPECT_EQ(hex(whole.digest()), c.digest);
    // Taking a digest pads the message, and that padding must not stay in the running state, or
    // the second result would differ from the first.
    EXPECT_EQ(hex(whole.digest()), c.digest); // repeatable

    CG::MD5 pieces; // byte by byte crosses every block boundary
    // For the empty input this loop never runs, so the digest of an object that was never fed must
    // equal that of the empty text. The 80-character input fills one 64-byte block and goes on
    // into the next.
    for (const char* p = c.input; *p; ++p)
        pieces.update(reinterpret_cast<const unsigned char*>(p), 1);
    EXPECT_EQ(hex(pieces.digest()), c.digest);

    MemPool* pool = mempool_create("md5");
    EXPECT_STREQ(whole.digestToString(pool), c.digest);
    mempool_destroy(pool);
}

// The test suite of RFC 1321.
INSTANTIATE_TEST_SUITE_P(
    Rfc1321, Md5Test,
    ::testing::Values(Md5Case{"", "d41d8cd98f00b204e9800998ecf8427e"},
                      Md5Case{"a", "0cc175b9c0f1b6a831c399e269772661"},
                      Md5Case{"abc", "900150983cd24fb0d6963f7d28e17f72"},
                      Md5Case{"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
                      Md5Case{"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
                      Md5Case{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
                              "d174ab98d277d9f5a5611c2c9f419d9f"},
                      Md5Case{"1234567890123456789012345678901234567890123456789012345678901234567890"
                              "1234567890",
                              "57edf4a22be3c955ac49da2e2107b67a"}));

TEST(Md5, ValuesAreFedAsLittleEndianBytesAndFeedingGoesOnAfterADigest) {
    CG::MD5 v;
    // The low byte 0x61, 'a', is fed first, then 0x62, 0x63 and 0x64. The boolean adds a single
    // byte of value 1, which makes the same five bytes as the string below on a host of either
    // byte order.
    v.update(0x64636261); // "abcd"
    v.update(true);
    CG::MD5 bytes;
    bytes.update("abcd\x01");
    EXPECT_EQ(hex(v.digest()), hex(bytes.digest()));

    CG::MD5 split;
    split.update("ab");
    // The result is dropped on purpose: the call only has to leave the state as it was, so that
    // the "c" fed next gives the digest of "abc".
    split.digest();
    split.update("c");
    EXPECT_EQ(hex(split.digest()), "900150983cd24fb0d6963f7d28e17f72");
}

// ---- bit vectors ----------------------------------------------------------------------------------

class BitVectorWidth : public ::testing::TestWithParam<int> {};

TEST_P(BitVectorWidth, SetOrAndCopyStayWithinTheWidth) {
    const int n = GetParam();
    MemPool* pool = mempool_create("bv");
    CG::BitVector* v = CG::createBitVector(n, pool);
    // The extra 70 bits are more than one 64-bit word, so this vector reaches at least one word
    // beyond the narrower one at every width tested.
    CG::BitVector* wide = CG::createBitVector(n + 70, pool);
    EXPECT_EQ(v->size(), n);
    EXPECT_TRUE(v->isEmpty());
    v->set_bit(0);
    v->set_bit(n - 1);
    EXPECT_TRUE(v->bit_is_set(n - 1));
    // At width 1 the first and the last bit are the same one, so two calls set only one bit.
    EXPECT_EQ(v->count(), n == 1 ? 1 : 2);
    v->clear_bit(0);
    EXPECT_FALSE(v->bit_is_set(0));

    for (int i = 0; i < wide->size(); ++i)
        wide->set_bit(i);
    // The result of or1 tells whether a bit of this vector changed, so the same call made again
    // below returns false.
    EXPECT_TRUE(v->or1(wide));
    EXPECT_EQ(v->count(), n); // nothing beyond the width
    EXPECT_FALSE(v->or1(wide));

    v->copy(nullptr); // a null source empties
    EXPECT_TRUE(v->isEmpty());
    v->copy(wide);
    EXPECT_EQ(v->count(), n);
    CG::BitVector* one = CG::createBitVector(n, pool);
    one->set_bit(n / 2);
    // The and1 result also reports a change. At width 65 only bit 32 stays and 64 bits are
    // cleared; at width 1 the operand has the only bit, so nothing changes.
    EXPECT_EQ(v->and1(one), n > 1); // with one bit there is nothing to take away
    EXPECT_TRUE(v->equals(one));
    v->nclear_bits();
    EXPECT_TRUE(v->isEmpty());
    CG::destroyBitVector(v);
    // Only v was destroyed by hand; the other vectors lie in the pool and their memory goes with
    // it.
    mempool_destroy(pool);
}

// Against a vector of another width only the common words take part: AND clears the rest, copy empties
// it, OR adds nothing beyond this width; the change report sees every word, the last one too.
TEST_P(BitVectorWidth, OtherWidthsMeetOnTheCommonWords) {
    const int n = GetParam();
    MemPool* pool = mempool_create("bv");
    CG::BitVector* wide = CG::createBitVector(n + 70, pool);
    CG::BitVector* narrow = CG::createBitVector(n, pool);
    narrow->set_bit(n - 1);
    auto fill = [&] {
        for (int i = 0; i < wide->size(); ++i)
            wide->set_bit(i);
    };
    fill();
    // Bits past the end of the narrow operand count as zero, so they are cleared: at width 1 the
    // wide vector goes from 71 set bits to 1.
    EXPECT_TRUE(wide->and1(narrow));
    EXPECT_EQ(wide->count(), 1);
    EXPECT_TRUE(wide->bit_is_set(n - 1));
    EXPECT_FALSE(wide->and1(narrow));
    fill();
    wide->copy(narrow);
    EXPECT_EQ(wide->count(), 1);
    EXPECT_TRUE(wide->bit_is_set(n - 1));

    CG::BitVector* high = CG::createBitVector(n + 70, pool);
    // This is the last bit of the wider vector and lies in a word the narrow one does not have. It
    // must neither be merged in nor be reported as a change.
    high->set_bit(n + 69);
    EXPECT_FALSE(narrow->or1(high));
    EXPECT_EQ(narrow->count(), 1);
    high->set_bit(n - 1);
    CG::BitVector* empty = CG::createBitVector(n, pool);
    // Now one bit, n - 1, falls within the width, so a change is reported, while the bit beyond it
    // is still dropped. That leaves the same contents as in narrow.
    EXPECT_TRUE(empty->or1(high));
    EXPECT_TRUE(empty->equals(narrow));
    EXPECT_TRUE(empty->and1(nullptr)); // a null operand clears
    EXPECT_TRUE(empty->isEmpty());
    mempool_destroy(pool);
}

// The widths are a single bit, the values just below, at and above a 64-bit word, and 130, which
// leaves a third word with only two bits in use.
INSTANTIATE_TEST_SUITE_P(Widths, BitVectorWidth, ::testing::Values(1, 63, 64, 65, 130));

TEST(BitVector, OutOfRangeBitsAreReported) {
    MemPool* pool = mempool_create("bv");
    CG::BitVector* v = CG::createBitVector(10, pool);
    // Valid indexes are 0 to 9. Each of the three calls below reports one failure; the two writes
    // change nothing and the read answers false.
    CG::AssertionRecorder rec;
    v->set_bit(10);
    v->set_bit(-1);
    EXPECT_FALSE(v->bit_is_set(10));
    EXPECT_EQ(rec.size(), 3u);
    EXPECT_TRUE(v->isEmpty());
    mempool_destroy(pool);
}

// ---- small values ---------------------------------------------------------------------------------

TEST(Bool3, KleeneTables) {
    using CG::Bool3;
    const Bool3 T = Bool3::True(), F = Bool3::False(), U = Bool3::Unknown();
    EXPECT_EQ(T.or3(U), T);
    // Unknown or false depends on the unknown side and stays unknown, while false and unknown is
    // false whatever the unknown turns out to be.
    EXPECT_EQ(U.or3(F), U);
    EXPECT_EQ(F.or3(F), F);
    EXPECT_EQ(F.and3(U), F);
    EXPECT_EQ(U.and3(T), U);
    EXPECT_EQ(T.and3(T), T);
    EXPECT_EQ(U.not3(), U);
    EXPECT_EQ(T.not3(), F);
    EXPECT_FALSE(U.isTrue()); // only a definite true counts
    EXPECT_EQ(Bool3::fromBool(true), T);
    EXPECT_TRUE(Bool3().isUnknown());
}

// ---- counted handles ------------------------------------------------------------------------------

struct Counted {
    explicit Counted(int* aDestroyed) : fDestroyed(aDestroyed) {}
    // The counter belongs to the test and must outlive every Counted, as the destructor writes to
    // it.
    virtual ~Counted() { ++*fDestroyed; }
    int* fDestroyed;
};

TEST(Ref, LastHandleDestroysTheObjectAndReturnsItsMemory) {
    MemPool* pool = mempool_create("ref");
    int destroyed = 0;
    {
        CG::Ref<Counted> r = CG::Ref<Counted>::make(pool, &destroyed);
        EXPECT_EQ(r.useCount(), 1);
        {
            CG::Ref<Counted> copy = r;
            EXPECT_EQ(r.useCount(), 2);
            // Moving hands the reference over without counting it again, so the count stays at 2
            // and the source is left null. When the block ends, only moved gives up a reference,
            // which brings the count to 1.
            CG::Ref<Counted> moved = std::move(copy);
            EXPECT_EQ(r.useCount(), 2);
            EXPECT_TRUE(copy.isNull());
        }
        EXPECT_EQ(destroyed, 0);
        EXPECT_EQ(r.useCount(), 1);
    }
    EXPECT_EQ(destroyed, 1);
    // Zero bytes in use means that both the object and its count block went back to the pool, not
    // just that the destructor ran.
    EXPECT_EQ(mempool_total(pool), 0u);
    mempool_destroy(pool);
}

TEST(Ref, EmptyAndNonOwningHandlesNeverTouchTheSharedCount) {
    // This copies the shared block's fields before any handle exists. Empty and non-owning handles
    // must leave that block alone, since a change made through one of them would show in all the
    // others.
    const CG::RefCount before = CG::RefCount::sharedInvalidCount;
    int destroyed = 0;
    Counted onStack(&destroyed);
    {
        CG::Ref<Counted> empty;
        CG::Ref<Counted> copy = empty;
        // A non-owning handle gives access to the object but reports a use count of 0 and never
        // destroys it. That is essential here, as the object lives on the stack.
        CG::Ref<Counted> pointer = CG::Ref<Counted>::unowned(&onStack);
        CG::Ref<Counted> pointerCopy = pointer;
        EXPECT_EQ(pointerCopy.get(), &onStack);
        EXPECT_EQ(pointer.useCount(), 0);
        copy = pointer;
    }
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(CG::RefCount::sharedInvalidCount.fCount, before.fCount);
    EXPECT_EQ(CG::RefCount::sharedInvalidCount.fNotOwned, before.fNotOwned);
}

TEST(Ref, AnEmbeddedCountBlockIsNotRecycled) {
    struct WithBlock : Counted {
        using Counted::Counted;
        // The count is a member of the object it counts, so its memory is returned with the
        // object. Recycling it on its own would hand the pool an address inside another block.
        CG::RefCount fBlock{0, 0};
    };
    MemPool* pool = mempool_create("ref");
    int destroyed = 0;
    auto* obj = new (pool) WithBlock(&destroyed);
    { CG::Ref<WithBlock> r(pool, obj, &obj->fBlock); }
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(mempool_total(pool), 0u); // the object went; its block was inside it
    mempool_destroy(pool);
}

// ---- event log and profiler -----------------------------------------------------------------------

TEST(CompileTimeEvents, CountedAlwaysRecordedOnRequest) {
    CG::CompileTimeEventLog& log = CG::CompileTimeEventLog::instance();
    // The log is one instance shared by the whole process, so the test empties it before and after
    // use to keep its counts independent of other tests.
    log.reset();
    auto* f = reinterpret_cast<CG::Fcn*>(0x100);
    // Recording is off, so this only raises a count; the check below reads it under the code 33.
    // The function pointer is a made-up address that the log may store but not follow.
    CG::cg_log_ct_fcn_event(CG::CT_EVENT_USE_DEF_CACHE_HIT, f, nullptr);
    EXPECT_EQ(log.count(33), 1);
    EXPECT_TRUE(log.entries().empty());
    log.setRecording(true);
    CG::cg_log_ct_fcn_event(41, f, nullptr);
    CG::cg_log_ct_scope_event(CG::CT_EVENT_SCOPE_MOD_REF, nullptr);
    log.setRecording(false);
    ASSERT_EQ(log.entries().size(), 2u);
    EXPECT_EQ(log.entries()[0].event, 41);
    EXPECT_EQ(log.entries()[0].first, f);
    EXPECT_TRUE(log.entries()[1].isScope);
    EXPECT_STREQ(CG::CompileTimeEventLog::eventName(38), "after classic to core");
    EXPECT_EQ(CG::CompileTimeEventLog::eventName(2), nullptr);
    log.reset();
    EXPECT_EQ(log.count(33), 0);
}

// Counts grow to the highest code met; a code met again, below it, is counted where it already has a
// place, and a log that records keeps every entry in order whatever place its count had.
TEST(CompileTimeEvents, CountsAndEntriesFollowEverySequence) {
    struct Step {
        int event;
        bool recording;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"same code again", {{44, false}, {44, false}, {44, false}}},
        {"lower code after a higher one", {{44, false}, {4, false}, {4, false}, {33, false}}},
        {"recording a counted code", {{44, false}, {33, true}, {44, true}, {33, false}}},
        {"recording, then not", {{4, true}, {4, true}, {4, false}, {44, true}}},
        {"rising codes", {{0, false}, {4, false}, {33, true}, {44, false}, {0, true}}},
        {"no code", {{-1, true}, {44, false}, {-1, false}, {-1, true}}},
    };
    CG::CompileTimeEventLog& log = CG::CompileTimeEventLog::instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.reset();
        // The map and the list are a plain model of the log: the expected count for each code, and
        // the indexes of the steps that must have left an entry.
        std::map<int, long long> counts;
        std::vector<int> recorded;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            log.setRecording(s.recording);
            // The address 0x100 + i and the alternating scope flag differ from step to step, so an
            // entry that was lost, doubled or moved shows up in the comparison below.
            log.record(s.event, reinterpret_cast<const void*>(0x100 + i), nullptr, i % 2 == 1);
            // A negative code has no count but is still entered when recording is on. In the case
            // "no code", steps 0 and 3 leave entries while the count for -1 stays 0.
            if (s.event >= 0)
                ++counts[s.event];
            if (s.recording)
                recorded.push_back(static_cast<int>(i));
        }
        log.setRecording(false);
        // Besides the codes used, this asks for -1 and for 45, which is above every code recorded;
        // both must answer 0 and not read outside the counts.
        for (int code : {-1, 0, 4, 33, 44, 45})
            EXPECT_EQ(log.count(code), counts.count(code) ? counts[code] : 0) << "code " << code;
        ASSERT_EQ(log.entries().size(), recorded.size());
        for (std::size_t k = 0; k < recorded.size(); ++k) {
            const std::size_t i = static_cast<std::size_t>(recorded[k]);
            EXPECT_EQ(log.entries()[k].event, c.steps[i].event);
            EXPECT_EQ(log.entries()[k].first, reinterpret_cast<const void*>(0x100 + i));
            EXPECT_EQ(log.entries()[k].isScope, i % 2 == 1);
        }
    }
    log.reset();
}

TEST(Prof, RecordsOnlyWhileEnabled) {
    CG::Prof::reset();
    {
        // Nothing is opened while profiling is off, so Top has no record to add to and the name is
        // not even known afterwards.
        CG::ScopeRecorder off(CG::Prof::ALL_PROFILES, "cg_dead_code_elimination", __FILE__, __LINE__);
        CG::Prof::Top(3);
    }
    EXPECT_EQ(CG::Prof::find("cg_dead_code_elimination"), nullptr);
    CG::Prof::RecordStop(); // nothing open: ignored

    CG::Prof::setEnabled(true);
    for (int i = 0; i < 2; ++i) {
        CG::ScopeRecorder outer(CG::Prof::ALL_PROFILES, "outer", __FILE__, __LINE__);
        CG::Prof::RecordStart("inner", __FILE__, __LINE__, true);
        // Top adds to the innermost open record only. Two rounds of 5 give inner a count of 10,
        // while outer keeps 0 although it was open at the time.
        CG::Prof::Top(5);
        EXPECT_EQ(CG::Prof::depth(), 2);
        // This closes inner; outer is closed by its recorder's destructor at the end of each
        // round. Starts and stops must pair up for the depth to return to 0.
        CG::Prof::RecordStop();
    }
    CG::Prof::setEnabled(false);
    const CG::Prof::Record* outer = CG::Prof::find("outer");
    const CG::Prof::Record* inner = CG::Prof::find("inner");
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(outer->calls, 2);
    EXPECT_EQ(inner->count, 10);
    EXPECT_EQ(outer->count, 0);
    EXPECT_EQ(CG::Prof::depth(), 0);
    CG::Prof::reset();
}

TEST(Timer, AccumulatesOnlyWhileRunning) {
    CG::Timer t("t");
    EXPECT_EQ(t.elapsedTime(), 0.0);
    t.start();
    t.stop();
    const double once = t.elapsedTime();
    // Start and stop may fall within one clock tick, so zero is a valid result and only a negative
    // time would be wrong.
    EXPECT_GE(once, 0.0);
    EXPECT_EQ(t.elapsedTime(), once); // stopped: no more time
    t.reset();
    EXPECT_EQ(t.elapsedTime(), 0.0);
    EXPECT_EQ(t.name(), "t");
}

// ---- per-file statics -----------------------------------------------------------------------------

TEST(HeaderStatics, SixWideStringsWithTheirTexts) {
    using namespace CG::HeaderStatics;
    EXPECT_EQ(UI, u"UI");
    EXPECT_EQ(STAGE, u"STAGE");
    EXPECT_EQ(MDL_NAME, u"MDL_NAME");
    EXPECT_EQ(MDL_NAME.size(), 8u);
    EXPECT_EQ(PRIORITY.size(), 8u);
    EXPECT_EQ(ACTION, u"ACTION");
    EXPECT_EQ(DOC.size(), 3u);
    EXPECT_EQ(CG::DoubleLimits::kMaxDouble, 1.7976931348623157e308);
    EXPECT_EQ(CG::DoubleLimits::kMinusMaxDouble, -CG::DoubleLimits::kMaxDouble);
}

TEST(CtxLifetime, DestroyingTheContextReleasesEverything) {
    // Run under a sanitizer or valgrind: the context leaves nothing behind.
    CG_Ctx* ctx = cg_ctx_create();
    MemPool* pool = cg_pool_create(ctx);
    CG::Scope* top = cg_scope_create_in_ctx(ctx, ctx->rootScope(), "top", pool);
    // The child scopes and their symbols are never freed here. They, and the pool they were made
    // with, have to go when the context does.
    for (int i = 0; i < 200; ++i)
        top->createChild(cg_string_createf(ctx, "c%d", i))->create<CG::Symbol>(CG_VAR, "v");
    cg_ctx_destroy(ctx);
}

} // namespace

namespace {

// ---- pointer containers ---------------------------------------------------------------------------

TEST(PtrContainers, SetsBagsAndArrays) {
    MemPool* pool = mempool_create("ptr");
    // The elements are never read, only their addresses are stored, so the array needs no values.
    int x[40];
    PtrSet* s = cg_set_create(pool);
    EXPECT_TRUE(cg_set_is_empty(s));
    EXPECT_TRUE(cg_set_insert(s, &x[0]));
    EXPECT_FALSE(cg_set_insert(s, &x[0]));
    EXPECT_TRUE(cg_set_insert(s, &x[1]));
    EXPECT_TRUE(cg_set_is_member(s, &x[1]));
    EXPECT_FALSE(cg_set_is_member(nullptr, &x[1]));
    PtrSet* copy = cg_set_create_from_set(pool, s);
    EXPECT_TRUE(cg_set_delete(s, &x[0]));
    EXPECT_FALSE(cg_set_delete(s, &x[0]));
    EXPECT_EQ(cg_set_size(s), 1);
    EXPECT_EQ(cg_set_size(copy), 2); // the copy is its own

    PtrBag_struct* bag = ptr_bag_create(pool);
    PtrBag_struct* uniq = ptrx_set_create(pool);
    PtrXarray_struct* xa = ptr_xarray_create(2, pool);
    // Each of the first 20 addresses is offered twice. The bag keeps both, so position 25 holds
    // &x[5]; the set keeps the first of each, 20 in all; the array takes 40 different addresses
    // although it was created with 2.
    for (int i = 0; i < 40; ++i) {
        ptr_bag_insert(bag, &x[i % 20]);
        ptrx_set_insert(uniq, &x[i % 20]);
        ptr_xarray_append(xa, &x[i]);
    }
    EXPECT_EQ(ptr_bag_size(bag), 40);
    EXPECT_EQ(ptr_bag_get(bag, 25), &x[5]);
    EXPECT_EQ(ptrx_set_size(uniq), 20);
    EXPECT_EQ(ptrx_set_get(uniq, 19), &x[19]); // insertion order
    EXPECT_EQ(ptr_xarray_size(xa), 40);
    EXPECT_EQ(xa->array[39], &x[39]);
    {
        CG::AssertionRecorder rec;
        EXPECT_EQ(ptr_xarray_get(xa, 40), nullptr);
        EXPECT_EQ(ptr_bag_get(bag, -1), nullptr);
        EXPECT_EQ(rec.size(), 2u);
    }
    cg_set_destroy(s);
    cg_set_destroy(copy);
    ptr_bag_destroy(bag);
    ptrx_set_destroy(uniq);
    ptr_xarray_destroy(xa);
    // The total returns to zero only if every container gives back what it took from the pool,
    // including any storage it outgrew.
    EXPECT_EQ(mempool_total(pool), 0u);
    mempool_destroy(pool);
}

} // namespace

namespace {

TEST(ActivityLog, RecordsOnlyWhileTheHookIsOn) {
    CG::ActivityLog& log = CG::ActivityLog::instance();
    log.reset();
    auto* f = reinterpret_cast<const CG::Fcn*>(0x10);
    log.recordFcnTransformEvent(0, f, "ConstantFold");
    EXPECT_EQ(log.eventCount(), 0u);

    // The hook is a process-wide switch, so its value is saved here and put back after the three
    // events, leaving other tests unaffected.
    const int saved = KQFEAT_KRAVTransformActivityLog->peekValue();
    KQFEAT_KRAVTransformActivityLog->setHookValFromC(1);
    log.recordFcnTransformEvent(0, f, "ConstantFold");
    log.recordFcnTransformEvent(1, f, "ConstantFold");
    log.recordScopeTransformEvent(0, nullptr, "Inline");
    KQFEAT_KRAVTransformActivityLog->setHookValFromC(saved);
    // Events recorded earlier stay in the log once the hook is off; only the two calls made before
    // it was on are missing or, here, the single one at the top.
    EXPECT_EQ(log.eventCount(), 3u);
    EXPECT_EQ(log.toString(), "1: start fcn ConstantFold\n2: end fcn ConstantFold\n3: start scope Inline\n");
    log.setRecordNumbering(false);
    // The threshold is compared with the event number, so at 3 the first two events are left out
    // of the text. They are still in the log, which is only emptied by the reset below.
    log.setEventEmitThreshold(3);
    EXPECT_EQ(log.toString(), "start scope Inline\n");
    log.setRecordNumbering(true);
    log.setEventEmitThreshold(0);
    log.reset();
    EXPECT_EQ(log.eventCount(), 0u);
    EXPECT_EQ(log.toString(), "");
}

} // namespace

namespace {

TEST(PoolTracking, TheContextListsItsPoolsAndCountsTheirBytes) {
    CG_Ctx* ctx = cg_ctx_create();
    MemPool* a = cg_pool_create(ctx);
    MemPool* b = cg_pool_create(ctx);
    std::set<MemPool*> seen;
    // The next pool is found from the head of the list and the current one, so the head is asked
    // for again on every step.
    for (MemPool* p = cg_ctx_first_pool(ctx); p; p = mempool_list_next(cg_ctx_first_pool(ctx), p))
        seen.insert(p);
    EXPECT_EQ(seen, (std::set<MemPool*>{cg_ctx_pool(ctx), ctx->typePool(), ctx->constPool(), a, b}));
    cg_pool_destroy(ctx, a);
    seen.clear();
    for (MemPool* p = cg_ctx_first_pool(ctx); p; p = mempool_list_next(cg_ctx_first_pool(ctx), p))
        seen.insert(p);
    EXPECT_EQ(seen.count(a), 0u);
    EXPECT_EQ(seen.size(), 4u);

    unsigned long long tot0 = 0, max0 = 0;
    cg_ctx_pool_stats(ctx, &tot0, &max0);
    mempool_alloc_fast(b, 100000);
    unsigned long long tot1 = 0, max1 = 0;
    cg_ctx_pool_stats(ctx, &tot1, &max1);
    EXPECT_GE(tot1, tot0 + 100000);
    // The 100000 bytes just taken put usage at a new peak, so the maximum and the current total
    // coincide.
    EXPECT_EQ(max1, tot1);
    cg_pool_destroy(ctx, b);
    unsigned long long tot2 = 0, max2 = 0;
    cg_ctx_pool_stats(ctx, &tot2, &max2);
    // Pool b existed at the first reading and is gone at this one, so equal totals also show that
    // an empty pool counts for nothing.
    EXPECT_EQ(tot2, tot0);
    EXPECT_EQ(max2, max1); // the high-water mark stays
    // The mark is the true high water, also between two questions.
    MemPool* c = cg_pool_create(ctx);
    // This block alone is four times the old peak and is recycled before the next query. The mark
    // must therefore be raised when memory is allocated; a mark updated only by the query would
    // miss it.
    void* big = mempool_alloc_fast(c, 4 * max2);
    mempool_recycle(big);
    unsigned long long tot3 = 0, max3 = 0;
    cg_ctx_pool_stats(ctx, &tot3, &max3);
    EXPECT_EQ(tot3, tot2);
    EXPECT_GE(max3, tot2 + 4 * max2);
    // A pool's bytes leave the tally when the pool is reset.
    mempool_alloc_fast(c, 1000);
    mempool_reset(c);
    cg_ctx_pool_stats(ctx, &tot3, &max3);
    EXPECT_EQ(tot3, tot2);
    cg_ctx_destroy(ctx);
}

TEST(PoolTracking, LeakReportsOnlyWhileTheHookIsOn) {
    const std::string dir = ::testing::TempDir();
    const std::string file = dir + "/PoolLeakReport.txt";
    // A report left by an earlier run would make the first check fail, so it is removed before
    // anything is written.
    std::remove(file.c_str());
    CG_Ctx* ctx = cg_ctx_create();
    MemPool* quiet = cg_pool_create_(ctx, "quiet", 1);
    mempool_set_leak_report_log_dir(quiet, ctx, dir.c_str());
    mempool_alloc_fast(quiet, 10);
    cg_pool_destroy(ctx, quiet); // hook off: no report
    EXPECT_FALSE(std::ifstream(file).good());

    const int saved = KQFEAT_KRAVPoolInternalLeakDetection->peekValue();
    KQFEAT_KRAVPoolInternalLeakDetection->setHookValFromC(2);
    MemPool* leaky = cg_pool_create_(ctx, "leaky", 2);
    mempool_set_leak_report_log_dir(leaky, ctx, dir.c_str());
    mempool_alloc_fast(leaky, 10);
    MemPool* clean = cg_pool_create_(ctx, "clean", 3);
    mempool_set_leak_report_log_dir(clean, ctx, dir.c_str());
    // The block is given back before the pool is destroyed, so this pool must not appear in the
    // report although the hook is on.
    mempool_recycle(mempool_alloc_fast(clean, 10));
    EXPECT_STREQ(mempool_label(clean), "clean:3");
    EXPECT_STREQ(mempool_label(cg_ctx_pool(ctx)), "ctx");
    cg_pool_destroy(ctx, leaky);
    cg_pool_destroy(ctx, clean);
    // The hook goes back only after both pools are destroyed, because destroying a pool is what
    // writes its report.
    KQFEAT_KRAVPoolInternalLeakDetection->setHookValFromC(saved);
    std::ifstream in(file);
    std::string line, all;
    while (std::getline(in, line))
        all += line + "\n";
    // One line is the whole file, so neither quiet nor clean wrote anything. The 10 bytes asked
    // for are reported as 16, the size rounded up by the pool.
    EXPECT_EQ(all, "leaky:2: 1 blocks, 16 bytes still in use\n");
    cg_ctx_destroy(ctx);
    std::remove(file.c_str());
}

} // namespace

namespace {

TEST(AssertMessages, FormattedTextGoesToTheHook) {
    // While the recorder is in scope it receives the failed assertion, so the direct call below is
    // stored for comparison by file, line and text.
    CG::AssertionRecorder rec;
    const std::string msg = cg_assert_msgf_helper("The IR before the transform is %ssane: %s", "not ", "why");
    client_assertion_failed("krav_xform/testing/tester", 7, msg.c_str());
    EXPECT_TRUE(rec.contains("krav_xform/testing/tester", 7, "The IR before the transform is not sane: why"));
    EXPECT_EQ(cg_assert_msgf_helper("%d%%", 5), "5%");
}

} // namespace
