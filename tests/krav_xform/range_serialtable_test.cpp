// Tables by node serial of the range analysis: the nodes a graph held when an analysis began and the
// nodes made since each find their own entry whatever the order entries are made in, and the serials
// that freed nodes left unused take no room, so that analysing a function again and again costs what
// the first analysis did.

#include "krav_xform/dom_core/analysis/range/serialtable.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "krav_xform/analysis/range/localanalysis.hpp"
#include "krav_xform/dom_core/analysis/range/localanalysiscfginfo.hpp"
#include "krav_xform/dom_core/analysis/range/localanalysisimpl.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/mempool.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/factory/nodefactory.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/util_prim/poolowned.hpp"
#include "voxr/var/var.hpp"

namespace {

using namespace CG;
using namespace CG::analysis::range;

const char kText[] = R"(scope s {
  fcn f(in x: int32, out r: int32) {
    local i: int32;
    local a: int32;
    a = 0;
    i = 0;
    while (i < 10) {
      if (x < 5) {
        a = a + x;
      } else {
        a = a - 1;
      }
      i = i + 1;
    }
    for (i = 0 : 1 : 4) {
      a = a + i;
    }
    r = a;
  }
  fcn g(in x: int32, out r: int32) {
    r = x;
  }
})";

class RangeSerialTable : public ::testing::Test {
  protected:
    void SetUp() override {
        ctx = cg_ctx_create();
        text = tyxoTest::TextScope::parse(ctx, kText);
        f = text.findFcn("f");
        g = text.findFcn("g");
    }
    void TearDown() override {
        text = tyxoTest::IrScope(nullptr);
        cg_ctx_destroy(ctx);
    }
    // Nodes of f made and freed again: they leave their serials unused.
    void leaveGap(int aCount) {
        NodeFactory nf(f);
        for (int k = 0; k < aCount; ++k)
            nf.varExpr(f->inputVar(0));
        f->cfg()->makeCompact();
    }

    CG_Ctx* ctx = nullptr;
    tyxoTest::IrScope text{nullptr};
    Fcn* f = nullptr;
    Fcn* g = nullptr;
};

// In which order the entries of the nodes made after the split are made.
enum class Order { Increasing, Decreasing, MiddleFirst };

struct OrderCase {
    const char* name;
    Order order;
    int numNew;
    // Room asked for the new part before any entry is made (0: none): it makes no entries, so a room
    // larger than the freed gap still leaves the table under the gap's size.
    std::size_t newRoom;
    // Room asked for the old part as well: it makes no entry either (the old nodes find none until
    // theirs are made), and the entries made in it stay where they are.
    bool oldRoom = false;
};

const OrderCase kOrderCases[] = {
    {"increasing", Order::Increasing, 40, 0},
    {"decreasing", Order::Decreasing, 40, 0},
    {"middle first", Order::MiddleFirst, 40, 0},
    {"one", Order::Decreasing, 1, 0},
    {"decreasing within room", Order::Decreasing, 40, 6000},
    {"middle first past its room", Order::MiddleFirst, 40, 8},
    {"old room, increasing", Order::Increasing, 40, 0, true},
    {"old and new room, middle first", Order::MiddleFirst, 40, 6000, true},
};

TEST_F(RangeSerialTable, EveryNodeFindsItsOwnEntryAndGapsTakeNoRoom) {
    for (const OrderCase& c : kOrderCases) {
        leaveGap(5000);
        Cfg* cfg = f->cfg();
        const SerialSplit split = SerialSplit::of(cfg);
        ASSERT_NE(split.fOldEnd, SerialSplit::kNone);
        std::vector<Node*> old;
        for (Node* n = cfg->firstNode(); n; n = n->next())
            old.push_back(n);
        NodeFactory nf(f);
        std::vector<Node*> made;
        for (int k = 0; k < c.numNew; ++k)
            made.push_back(nf.varExpr(f->inputVar(0)));
        std::vector<Node*> entries;
        switch (c.order) {
        case Order::Increasing: entries = made; break;
        case Order::Decreasing: entries.assign(made.rbegin(), made.rend()); break;
        case Order::MiddleFirst:
            for (std::size_t k = made.size() / 2; k < made.size(); ++k)
                entries.push_back(made[k]);
            for (std::size_t k = made.size() / 2; k-- > 0;)
                entries.push_back(made[k]);
            break;
        }
        SerialTable<unsigned> table(cfg, split);
        if (c.newRoom)
            table.reserveNewRoom(c.newRoom);
        if (c.oldRoom) {
            table.reserveOldRoom(split.fOldEnd);
            for (Node* n : old)
                ASSERT_EQ(table.find(n), nullptr) << c.name << ": the room made old " << n->serial();
            *table.findOrMake(old.back()) = old.back()->serial();
        }
        // Old and new entries made in turns, so that moving the new part keeps what the old part holds.
        for (std::size_t k = 0; k < std::max(old.size(), entries.size()); ++k) {
            if (k < entries.size())
                *table.findOrMake(entries[k]) = entries[k]->serial();
            if (k < old.size())
                *table.findOrMake(old[k]) = old[k]->serial();
        }
        for (Node* n : old)
            ASSERT_TRUE(table.find(n) && *table.find(n) == n->serial()) << c.name << ": old " << n->serial();
        for (Node* n : made)
            ASSERT_TRUE(table.find(n) && *table.find(n) == n->serial()) << c.name << ": new " << n->serial();
        for (Node* n = g->cfg()->firstNode(); n; n = n->next()) {
            EXPECT_EQ(table.find(n), nullptr) << c.name << ": a node of another graph";
            EXPECT_EQ(table.findOrMake(n), nullptr) << c.name << ": a node of another graph";
        }
        // A node made after the entries were made starts without one, and gets its own.
        Node* later = nf.varExpr(f->inputVar(0));
        EXPECT_TRUE(table.find(later) == nullptr || *table.find(later) == 0) << c.name;
        *table.findOrMake(later) = 1;
        EXPECT_EQ(*table.find(made.back()), made.back()->serial()) << c.name;
        // The freed nodes' serials lie between the parts and take no room.
        EXPECT_LT(table.capacity(), 5000u) << c.name;
        cfg->makeCompact();
    }
}

TEST_F(RangeSerialTable, GraphWhoseListIsNotInCreationOrderIsNotSplit) {
    Cfg* cfg = f->cfg();
    std::vector<Node*> nodes;
    for (Node* n = cfg->firstNode(); n; n = n->next())
        nodes.push_back(n);
    std::vector<Node*> reversed(nodes.rbegin(), nodes.rend());
    ASSERT_TRUE(cfg->relinkNodeList(reversed.data(), static_cast<int>(reversed.size())));
    // The last node of the list no longer has the highest serial: every node goes by its serial.
    EXPECT_EQ(SerialSplit::of(cfg).fOldEnd, SerialSplit::kNone);
    SerialTable<unsigned> table(cfg, SerialSplit::of(cfg));
    NodeFactory nf(f);
    Node* made = nf.varExpr(f->inputVar(0));
    *table.findOrMake(made) = made->serial();
    for (Node* n : nodes)
        *table.findOrMake(n) = n->serial();
    for (Node* n : nodes)
        EXPECT_EQ(*table.find(n), n->serial());
    EXPECT_EQ(*table.find(made), made->serial());
}

// Each analysis puts its constraint assignments in with new serials and takes them out: the tables of
// the hundredth analysis of a function are those of the first, and so are its results.
TEST_F(RangeSerialTable, RepeatedAnalysisKeepsItsTablesAndResults) {
    for (bool relinked : {false, true}) {
        if (relinked) {
            std::vector<Node*> nodes;
            for (Node* n = f->cfg()->firstNode(); n; n = n->next())
                nodes.push_back(n);
            std::vector<Node*> reversed(nodes.rbegin(), nodes.rend());
            ASSERT_TRUE(f->cfg()->relinkNodeList(reversed.data(), static_cast<int>(reversed.size())));
        }
        std::string firstText;
        std::size_t firstInfo = 0, firstResults = 0;
        for (int run = 0; run < 100; ++run) {
            MemPool* pool = cg_pool_create(ctx);
            LocalAnalysisCfgInfo* info = LocalAnalysisCfgInfo::create(pool, f);
            const std::size_t infoEntries = info->serialTableEntries();
            poolDelete(info);
            cg_pool_destroy(ctx, pool);
            LocalAnalysis la(f, false);
            la.computeRanges();
            const std::string annotated = la.impl()->annotatedText();
            if (run == 0)
                firstText = annotated;
            ASSERT_EQ(annotated, firstText) << "run " << run << (relinked ? ", relinked list" : "");
            // From the second run on the graph's serials lie as they will after every later one (the
            // parser's own garbage is gone). Without the split (a relinked list) the tables may grow,
            // but the results stay.
            if (run == 1) {
                firstInfo = infoEntries;
                firstResults = la.impl()->serialTableEntries();
                ASSERT_GT(firstInfo, 0u);
            } else if (run > 1 && !relinked) {
                ASSERT_EQ(infoEntries, firstInfo) << "run " << run;
                ASSERT_EQ(la.impl()->serialTableEntries(), firstResults) << "run " << run;
            }
        }
    }
}

} // namespace
