// Function checksums on scopes written as IR text: what makes two local checksums equal or different,
// how calls, self-calls and call cycles enter the final checksum (rebuilt here from the local
// checksums), and the lines of the sanity report for the naming cases that it treats specially.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "krav_xform/dom_core/utility/fcnchecksum.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

namespace {

using namespace CG;

// Owns the context and the pool that the parsed scopes and the checksums of one test use, and
// turns digests into hex text so that tests can compare and rebuild them as strings.
struct Checksums : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    MemPool* pool = mempool_create("checksum test");
    tyxoTest::IrScope s;
    ~Checksums() override {
        mempool_destroy(pool);
        cg_ctx_destroy(ctx);
    }
    // Replaces the held scope but keeps the context and the pool, so a test can parse several
    // texts one after another.
    void parse(const std::string& aText) { s = tyxoTest::TextScope::parse(ctx, aText); }
    Fcn* fcn(const char* aName) {
        Fcn* f = s.findFcn(aName);
        // A missing name is reported without ending the test, because the ASSERT macros cannot be
        // used in a function that returns a value.
        EXPECT_NE(f, nullptr) << aName;
        return f;
    }
    // Gives 32 lowercase digits, or the word null for a missing digest, which no real digest can
    // be mistaken for.
    static std::string hex(MD5* aDigest) {
        if (!aDigest)
            return "null";
        static const char* const kHex = "0123456789abcdef";
        std::string out;
        const unsigned char* d = aDigest->digest();
        // The high half of each byte comes first: 0xa7 becomes a7. The function bytes reads the
        // pairs back in the same order.
        for (int i = 0; i < 16; ++i)
            out += kHex[d[i] >> 4], out += kHex[d[i] & 15];
        return out;
    }
    // The final checksums of the named functions, listed in that order.
    std::vector<std::string> finals(std::initializer_list<const char*> aNames, bool aIncludeName = false) {
        GrowableArray<Fcn*> fcns(pool);
        for (const char* n : aNames)
            fcns.append(fcn(n));
        GrowableArray<MD5*> sums(pool);
        cg_compute_functions_cfg_md5_checksums(&fcns, &sums, pool, aIncludeName);
        // There is one result per list entry, in the same position, so tests can index the sums by
        // the order of the names they passed.
        EXPECT_EQ(sums.size(), fcns.size());
        std::vector<std::string> out;
        for (int i = 0; i < sums.size(); ++i)
            out.push_back(hex(sums.get(i)));
        for (int i = 0; i < fcns.size(); ++i)
            EXPECT_FALSE(fcns.get(i)->visited()) << "listed functions are left unmarked";
        return out;
    }
    // Rebuilt final checksums start from this value. They are compared only with finals taken with
    // aIncludeName left at false.
    std::string local(const char* aName) { return hex(cg_fcn_local_md5_checksum(fcn(aName), pool, false)); }
    // The inverse of hex. It needs real hex digits: the text null would make std::stoi throw.
    static std::string bytes(const std::string& aHex) {
        std::string out;
        for (std::size_t i = 0; i < aHex.size(); i += 2)
            out += static_cast<char>(std::stoi(aHex.substr(i, 2), nullptr, 16));
        return out;
    }
    // A digest over the given pieces: 32 hex digits chain the digest they spell, anything else is an int.
    struct Feed {
        MD5 d;
        // Feeds the 16 raw bytes, not the 32 characters that spell them. Returning the object lets
        // a test write the pieces in the order in which they enter the digest.
        Feed& chain(const std::string& aHex) {
            const std::string b = bytes(aHex);
            d.update(reinterpret_cast<const unsigned char*>(b.data()), 16);
            return *this;
        }
        Feed& num(int aValue) {
            d.update(aValue);
            return *this;
        }
        Feed& text(const char* aText) {
            d.update(aText);
            return *this;
        }
        std::string hexOf() { return hex(&d); }
    };
};

// One pair of functions and whether their checksums must agree. The texts are placed in a scope
// that also declares the globals x and y, which some bodies read.
struct LocalCase {
    const char* name;
    const char* f; // two functions f and g of one scope, neither calling anything
    const char* g;
    bool equal;
};

// The rows with equal set to true vary at most the names of functions, parameters and locals. In
// the structure row both fields are int32, so only the choice of field separates p.x from p.y. In
// the row with swapped parameter types both bodies are r = a, so the difference has to come from
// the parameter list.
const LocalCase kLocalCases[] = {
    {"only parameter and local names differ",
     "fcn f(in a: int32, out r: int32) {\n local t: int32;\n t = a + 1;\n r = t;\n }",
     "fcn g(in b: int32, out s: int32) {\n local u: int32;\n u = b + 1;\n s = u;\n }", true},
    {"another global", "fcn f(out r: int32) {\n r = x;\n }", "fcn g(out r: int32) {\n r = y;\n }", false},
    {"the same global", "fcn f(out r: int32) {\n r = x;\n }", "fcn g(out r: int32) {\n r = x;\n }", true},
    {"parameters of different types swapped", "fcn f(in a: int32, in b: int16, out r: int32) {\n r = a;\n }",
     "fcn g(in b: int16, in a: int32, out r: int32) {\n r = a;\n }", false},
    {"a local of another type", "fcn f(in a: int32, out r: int32) {\n local t: int32;\n t = a;\n r = a;\n }",
     "fcn g(in a: int32, out r: int32) {\n local t: int16;\n t = 1i16;\n r = a;\n }", false},
    {"another constant", "fcn f(in a: int32, out r: int32) {\n r = a + 1;\n }",
     "fcn g(in a: int32, out r: int32) {\n r = a + 2;\n }", false},
    {"another operator", "fcn f(in a: int32, out r: int32) {\n r = a + 1;\n }",
     "fcn g(in a: int32, out r: int32) {\n r = a - 1;\n }", false},
    {"a statement more", "fcn f(in a: int32, out r: int32) {\n r = a;\n }",
     "fcn g(in a: int32, out r: int32) {\n r = a;\n r = a;\n }", false},
    {"operands swapped", "fcn f(in a: int32, in b: int32, out r: int32) {\n r = a - b;\n }",
     "fcn g(in a: int32, in b: int32, out r: int32) {\n r = b - a;\n }", false},
    {"the arms of an if swapped",
     "fcn f(in c: bool, out r: int32) {\n if (c) {\n r = 1;\n } else {\n r = 2;\n }\n }",
     "fcn g(in c: bool, out r: int32) {\n if (c) {\n r = 2;\n } else {\n r = 1;\n }\n }", false},
    {"the same branches", "fcn f(in c: bool, out r: int32) {\n if (c) {\n r = 1;\n } else {\n r = 2;\n }\n }",
     "fcn g(in d: bool, out q: int32) {\n if (d) {\n q = 1;\n } else {\n q = 2;\n }\n }", true},
    {"another field of a structure of equal fields",
     "fcn f(in p: struct P {x: int32, y: int32}, out r: int32) {\n r = p.x;\n }",
     "fcn g(in p: struct P {x: int32, y: int32}, out r: int32) {\n r = p.y;\n }", false},
    {"prototypes with the same parameters", "fcn f(in a: int32, out r: int32);",
     "fcn g(in b: int32, out s: int32);", true},
    {"prototypes with other parameter types", "fcn f(in a: int32, out r: int32);",
     "fcn g(in a: int16, out r: int32);", false},
    {"a local's initial value", "fcn f(out r: int32) {\n local t: int32 = 1;\n r = t;\n }",
     "fcn g(out r: int32) {\n local t: int32 = 2;\n r = t;\n }", false},
};

class LocalChecksums : public Checksums, public ::testing::WithParamInterface<LocalCase> {};

// Neither function calls anything, so the final checksum depends on the local one alone and both
// levels must give the same verdict.
TEST_P(LocalChecksums, EqualExactlyWhenOnlyNamesDiffer) {
    const LocalCase& c = GetParam();
    parse(std::string("scope t {\n global x: int32;\n global y: int32;\n ") + c.f + "\n " + c.g + "\n}\n");
    const std::vector<std::string> sums = finals({"f", "g"});
    EXPECT_EQ(sums[0] == sums[1], c.equal) << c.name;
    EXPECT_EQ(local("f") == local("g"), c.equal) << c.name;
    if (c.equal) {
        // With names included, even a pair with equal bodies must come apart.
        const std::vector<std::string> named = finals({"f", "g"}, true);
        EXPECT_NE(named[0], named[1]) << "with names the functions differ: " << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LocalChecksums, ::testing::ValuesIn(kLocalCases), [](const auto& aInfo) {
    std::string n = aInfo.param.name;
    // Test names may not hold blanks or punctuation, so each such character becomes an underscore:
    // "a local's initial value" turns into a_local_s_initial_value. Case names must therefore
    // still differ after this replacement.
    std::replace_if(
        n.begin(), n.end(), [](char c) { return !std::isalnum(c); }, '_');
    return n;
});

TEST_F(Checksums, SameInEveryRun) {
    // Nothing that depends on addresses or the order of hashed containers enters.
    const char* const text =
        "scope t {\n global x: int32;\n fcn f(in a: int32, out r: int32) {\n local t: double;\n"
        " t = 2.5;\n if (a > 0) {\n r = a + x;\n } else {\n r = 3;\n }\n }\n}\n";
    parse(text);
    // The literal pins the value itself. A change to what enters the digest, or to the order in
    // which it enters, shows up here even if the tests that compare two computed checksums still
    // pass.
    EXPECT_EQ(finals({"f"})[0], "6683280468f8ad8e6cb2f182f417d9ff");
    // Another copy, built after other objects, at other addresses.
    parse("scope u {\n global z: int32;\n}\n");
    parse(text);
    EXPECT_EQ(finals({"f"})[0], "6683280468f8ad8e6cb2f182f417d9ff");
}

TEST_F(Checksums, ListsEmptyAndTwice) {
    parse("scope t {\n fcn f() {\n }\n}\n");
    EXPECT_TRUE(finals({}).empty());
    // The repeated entry keeps its slot in the result, so later positions would still line up with
    // the list.
    const std::vector<std::string> twice = finals({"f", "f"});
    EXPECT_NE(twice[0], "null");
    EXPECT_EQ(twice[1], "null") << "a function listed again gets no second checksum";
}

TEST_F(Checksums, CallsEnterInBodyOrder) {
    parse("scope t {\n fcn h1(out r: int32) {\n r = 1;\n }\n fcn h2(out r: int32) {\n r = 2;\n }\n"
          " fcn f(out r: int32) {\n r = h1() + h2();\n }\n fcn g(out r: int32) {\n r = h2() + h1();\n }\n"
          " fcn e(out r: int32) {\n r = h1() + h2();\n }\n fcn p(out r: int32);\n"
          " fcn k(out r: int32) {\n r = p();\n }\n}\n");
    // Indexes: 0 is f, 1 is g, 2 is e, 3 is h1, 4 is h2. Listing h1 and h2 is what lets their
    // final checksums enter those of f, g and e.
    const std::vector<std::string> sums = finals({"f", "g", "e", "h1", "h2"});
    EXPECT_NE(sums[0], sums[1]) << "the callees in the other order";
    EXPECT_EQ(sums[0], sums[2]);
    // The final checksum: the local one, then each callee's final checksum in body order.
    EXPECT_EQ(sums[0], Feed().chain(local("f")).chain(sums[3]).chain(sums[4]).hexOf());
    // A callee without body, or with one but not listed, contributes its name.
    EXPECT_EQ(finals({"k"})[0], Feed().chain(local("k")).text("p").hexOf());
    // A final checksum thus depends on the list it was computed with: the same f that took the
    // digests of h1 and h2 above takes their names here.
    EXPECT_EQ(finals({"f"})[0], Feed().chain(local("f")).text("h1").text("h2").hexOf());
    // Without cycles the list order changes nothing.
    const std::vector<std::string> reversed = finals({"h2", "h1", "e", "g", "f"});
    // In the reversed list f is at 4, g at 3 and h2 at 0.
    EXPECT_EQ(reversed[4], sums[0]);
    EXPECT_EQ(reversed[3], sums[1]);
    EXPECT_EQ(reversed[0], sums[4]);
}

TEST_F(Checksums, SelfCallAddsNothing) {
    parse("scope t {\n fcn f(in a: int32, out r: int32) {\n if (a > 0) {\n r = f(a - 1);\n } else {\n"
          " r = 0;\n }\n }\n}\n");
    // The final checksum is a digest over the local one, not the local one itself, even when no
    // callee adds anything.
    EXPECT_EQ(finals({"f"})[0], Feed().chain(local("f")).hexOf());
}

TEST_F(Checksums, TwoFunctionCycle) {
    // f calls g, g calls f: one cycle; its checksum holds the size, the sorted local checksums and the
    // sorted inner edges, and the exit checksum chains it (no call leaves the cycle).
    parse("scope t {\n fcn f(in a: int32, out r: int32) {\n r = g(a);\n }\n"
          " fcn g(in a: int32, out r: int32) {\n r = f(a + 1);\n }\n}\n");
    const std::string lf = local("f"), lg = local("g");
    // The positions below come from sorting the local checksums, so equal ones would leave it open
    // which function is first.
    ASSERT_NE(lf, lg);
    std::vector<std::string> sorted{lf, lg};
    std::sort(sorted.begin(), sorted.end());
    // An edge is the caller's local checksum followed by the callee's, so f to g and g to f give
    // different digests. Sorting them makes the result independent of the order in which the edges
    // are found.
    std::vector<std::string> edges{Feed().chain(lf).chain(lg).hexOf(), Feed().chain(lg).chain(lf).hexOf()};
    std::sort(edges.begin(), edges.end());
    const std::string cycle =
        Feed().num(2).chain(sorted[0]).chain(sorted[1]).chain(edges[0]).chain(edges[1]).hexOf();
    const std::string exit = Feed().chain(cycle).hexOf();
    // If lf sorts first, f has position 0 and g has 1 - 0 = 1; otherwise f has 1 and g has 0.
    const int posF = sorted[0] == lf ? 0 : 1;
    const std::vector<std::string> sums = finals({"f", "g"});
    // A member chains its own local checksum, the cycle's checksum, its position and the exit
    // checksum. The call to the other member is not chained separately, since the cycle's checksum
    // already covers it.
    EXPECT_EQ(sums[0], Feed().chain(lf).chain(cycle).num(posF).chain(exit).hexOf());
    EXPECT_EQ(sums[1], Feed().chain(lg).chain(cycle).num(1 - posF).chain(exit).hexOf());
}

TEST_F(Checksums, ThreeFunctionCycleIsOneUnit) {
    // The calls f to g, g to h and h to f close the cycle, and h to g adds a shorter loop inside
    // it. The function k only calls in and is no member.
    parse("scope t {\n fcn f(out r: int32) {\n r = g();\n }\n fcn g(out r: int32) {\n r = h();\n }\n"
          " fcn h(out r: int32) {\n r = f() + g();\n }\n fcn k(out r: int32) {\n r = f();\n }\n}\n");
    const std::vector<std::string> sums = finals({"f", "g", "h", "k"});
    // The functions f, g and k each just return another function's result, yet all four checksums
    // must differ.
    EXPECT_EQ(std::set<std::string>(sums.begin(), sums.end()).size(), 4u);
    EXPECT_EQ(sums, finals({"f", "g", "h", "k"})) << "the same again";
    // k calls into the cycle: it takes the cycle's exit checksum, not f's final one.
    EXPECT_NE(sums[3], Feed().chain(local("k")).chain(sums[0]).hexOf());
}

TEST_F(Checksums, CycleOfFunctionsOutsideTheList) {
    // g and h call each other and are not listed: they order their cycle by local checksums made for
    // the purpose, and f still gets its checksum.
    parse("scope t {\n fcn g(out r: int32) {\n r = h();\n }\n fcn h(out r: int32) {\n r = g() + 1;\n }\n"
          " fcn f(out r: int32) {\n r = g();\n }\n fcn e(out r: int32) {\n r = h();\n }\n}\n");
    // The functions f and e differ only in which member they call, so unequal sums show that the
    // point of entry into an unlisted cycle counts.
    const std::vector<std::string> sums = finals({"f", "e"});
    EXPECT_NE(sums[0], "null");
    EXPECT_NE(sums[0], sums[1]);
    EXPECT_TRUE(fcn("g")->visited()) << "a function outside the list keeps the search's mark";
    // Only listed functions are left unmarked by a run. The marks on g and h have to be cleared by
    // hand, or the next run would start with both already visited.
    fcn("g")->markNotVisited();
    fcn("h")->markNotVisited();
    EXPECT_EQ(sums, finals({"f", "e"})) << "the same again once the marks are cleared";
    fcn("g")->markNotVisited();
    fcn("h")->markNotVisited();
    // Now g is listed while h is not, so the cycle is only partly inside the list.
    const std::vector<std::string> withMember = finals({"f", "g"});
    EXPECT_NE(withMember[0], sums[0]) << "a listed member is part of the result";
}

// Even when created with 0, the context must give both stacks room for at least two entries, while
// every table starts empty and no function is current.
TEST_F(Checksums, ContextStartsEmpty) {
    FcnChecksumContext c(pool, 0);
    EXPECT_GE(c.fFcnStack->capacity(), 2);
    EXPECT_GE(c.fLowLinks->capacity(), 2);
    EXPECT_EQ(c.fFcnStack->size(), 0);
    EXPECT_EQ(c.fLowLinks->size(), 0);
    EXPECT_TRUE(c.fLocalChecksums->isEmpty() && c.fFinalChecksums->isEmpty() && c.fCycleOfFcn->isEmpty() &&
                c.fCyclePositions->isEmpty() && c.fTypeChecksums->isEmpty() && c.fConstChecksums->isEmpty() &&
                c.fVarChecksums->isEmpty() && c.fStackIndex->isEmpty() && c.fCycleExits->isEmpty() &&
                c.fCycleExitChecksums->isEmpty());
    EXPECT_EQ(c.fCurrentFcn, nullptr);
}

// ---------------------------------------------------------------- the report

struct ReportCase {
    const char* name;
    // Pasted between the scope's opening and closing lines, so a text that is not empty ends with
    // a newline.
    const char* members;                       // the scope's members
    // The order of the groups is checked, but the order of names within one group is not.
    std::vector<std::set<std::string>> groups; // Different Name Same Body, names as sets
    // The number counts different bodies, not functions: three functions f with two bodies between
    // them give 2.
    std::map<std::string, int> sameName;       // Same Name Different Body: name, occurrences
};

// Adjacent string literals join, so "fcn f" BODY1 is one function text. The two bodies differ only
// in the constant assigned.
#define BODY1 "(out r: int32) {\n r = 1;\n }\n"
#define BODY2 "(out r: int32) {\n r = 2;\n }\n"

// Several rows show that the order of the functions matters. With foo_1, foo_2, bar the group is
// foo_1 and bar, while with foo_1, bar, foo_2 it holds all three names; foo_1 and foo_2 alone form
// no group. The numbered-copy rule covers one digit only, so foo_12 and foo_13 do form one.
const ReportCase kReportCases[] = {
    {"two names one body", "fcn fcn_a" BODY1 "fcn fcn_b" BODY1, {{"fcn_a", "fcn_b"}}, {}},
    {"one base name", "fcn foo_1" BODY1 "fcn foo_2" BODY1, {}, {}},
    {"other base name between",
     "fcn foo_1" BODY1 "fcn bar" BODY1 "fcn foo_2" BODY1,
     {{"foo_1", "bar", "foo_2"}},
     {}},
    {"other base name after", "fcn foo_1" BODY1 "fcn foo_2" BODY1 "fcn bar" BODY1, {{"foo_1", "bar"}}, {}},
    {"different bodies", "fcn fcn_a" BODY1 "fcn fcn_b" BODY2, {}, {}},
    {"a multi-word first starts no group",
     "fcn xMultiWord" BODY1 "fcn b" BODY1 "fcn c" BODY1,
     {{"b", "c"}},
     {}},
    {"a multi-word alone", "fcn xMultiWord" BODY1 "fcn b" BODY1, {}, {}},
    {"one name two bodies", "scope a {\n fcn f" BODY1 "}\n scope b {\n fcn f" BODY2 "}\n", {}, {{"f", 2}}},
    {"one name one body", "scope a {\n fcn f" BODY1 "}\n scope b {\n fcn f" BODY1 "}\n", {}, {}},
    {"one name, bodies two and one",
     "scope a {\n fcn f" BODY1 "}\n scope b {\n fcn f" BODY1 "}\n scope c {\n fcn f" BODY2 "}\n",
     {},
     {{"f", 2}}},
    {"prototypes with equal parameters", "fcn p(in a: int32);\n fcn q(in b: int32);\n", {{"p", "q"}}, {}},
    {"names of one character", "fcn a" BODY1 "fcn b" BODY1 "fcn c_" BODY1, {{"a", "b", "c_"}}, {}},
    {"a two-digit number is no copy", "fcn foo_12" BODY1 "fcn foo_13" BODY1, {{"foo_12", "foo_13"}}, {}},
    {"empty scope", "", {}, {}},
};

class SanityReport : public Checksums, public ::testing::WithParamInterface<ReportCase> {};

// Parses the report back into groups and counts and compares them with the row, checking the
// layout of the lines on the way.
TEST_P(SanityReport, LinesForTheGroupsFound) {
    const ReportCase& c = GetParam();
    parse(std::string("scope t {\n ") + c.members + "}\n");
    const std::string report = cg_fcn_checksum_sanity_report(s.scope());
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report[0], '\n');
    // The report starts with a newline of its own. For an empty scope nothing follows it, so the
    // loop does not run and both collections stay empty.
    std::istringstream in(report.substr(1));
    std::string line;
    std::vector<std::set<std::string>> groups;
    std::map<std::string, int> sameName;
    int diffNumber = 0, sameNumber = 0;
    const std::string kDiff = "Different Name Same Body group ", kSame = "Same Name Different Body group ";
    while (std::getline(in, line)) {
        // The closing full stop is removed before splitting, or it would stick to the last name.
        ASSERT_EQ(line.back(), '.') << line;
        line.pop_back();
        // Searching backwards from position 0 can only match at the start of the line, so this is
        // a prefix test.
        if (line.rfind(kDiff, 0) == 0) {
            // Once a name line has been counted, no further body group may follow.
            ASSERT_EQ(sameNumber, 0) << "the name lines come last";
            const std::string rest = line.substr(kDiff.size());
            // Numbers must run 1, 2, 3 without gaps, and the two kinds of line are counted
            // separately.
            ASSERT_EQ(rest.substr(0, rest.find(':')), std::to_string(++diffNumber));
            std::set<std::string> names;
            std::string names_text = rest.substr(rest.find(": ") + 2), n;
            std::istringstream ns(names_text);
            // For "1: fcn_a, fcn_b" the text split here is "fcn_a, fcn_b". Its second piece starts
            // with a blank, which is cut off before the name is stored.
            while (std::getline(ns, n, ','))
                names.insert(n[0] == ' ' ? n.substr(1) : n);
            groups.push_back(names);
        } else {
            ASSERT_EQ(line.rfind(kSame, 0), 0u) << line;
            const std::string rest = line.substr(kSame.size());
            ASSERT_EQ(rest.substr(0, rest.find(':')), std::to_string(++sameNumber));
            const std::string body = rest.substr(rest.find(": ") + 2);
            const std::size_t comma = body.find(", occurrence: ");
            // The separator is 14 characters long. For "f, occurrence: 2" the comma is at 1, so
            // the number is read from position 15.
            sameName[body.substr(0, comma)] = std::stoi(body.substr(comma + 14));
        }
    }
    EXPECT_EQ(groups, c.groups) << report;
    EXPECT_EQ(sameName, c.sameName) << report;
    EXPECT_EQ(report.back(), '\n');
}

INSTANTIATE_TEST_SUITE_P(Cases, SanityReport, ::testing::ValuesIn(kReportCases), [](const auto& aInfo) {
    std::string n = aInfo.param.name;
    std::replace_if(
        n.begin(), n.end(), [](char c) { return !std::isalnum(c); }, '_');
    return n;
});

// Mode 1 raises the report as an assertion, mode 2 prints it to standard output, and mode 0 does
// neither.
TEST_F(Checksums, ReportExactLineAndModes) {
    parse("scope t {\n fcn fcn_a" BODY1 " fcn fcn_b" BODY1 "}\n");
    const std::string report = cg_fcn_checksum_sanity_report(s.scope());
    // Either order of the two names is accepted, but the rest of the line must match exactly.
    EXPECT_TRUE(report == "\nDifferent Name Same Body group 1: fcn_a, fcn_b.\n" ||
                report == "\nDifferent Name Same Body group 1: fcn_b, fcn_a.\n")
        << report;
    {
        AssertionRecorder rec;
        FcnChecksumSanityChecker(s.scope(), 1);
        EXPECT_TRUE(rec.contains(report)) << "mode 1 fails with the report";
    }
    testing::internal::CaptureStdout();
    FcnChecksumSanityChecker(s.scope(), 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), report);
    // Output is captured around mode 0 as well, so that silence is checked on both channels.
    testing::internal::CaptureStdout();
    {
        AssertionRecorder rec;
        FcnChecksumSanityChecker(s.scope(), 0);
        EXPECT_TRUE(rec.empty());
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    parse("scope e {\n fcn f" BODY1 "}\n");
    AssertionRecorder rec;
    FcnChecksumSanityChecker(s.scope(), 1);
    EXPECT_TRUE(rec.empty()) << "nothing found, nothing raised";
    testing::internal::CaptureStdout();
    // With nothing found, mode 1 stays silent, while mode 2 still prints the report, which is then
    // just its leading newline.
    FcnChecksumSanityChecker(s.scope(), 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n");
}

} // namespace
