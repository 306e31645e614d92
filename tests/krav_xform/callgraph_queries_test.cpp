// The call graph's cached queries and its DOT text, on scopes written as IR text: each query builds its
// set once; escaping means "used other than as a callee"; the DOT text lists nodes, then edges with
// their position among the caller's calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "krav_xform/analysis/callgraph.hpp"
#include "krav_xform/dom_core/utility/callgraphdot.hpp"
#include "tyxo/tyxo.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

namespace {

using namespace CG;

// main (exported) calls a twice and b; b passes c to d and stores e's address in a local; a calls
// itself; p and q call each other; n is only ever called.
const char* const kScope = R"(scope s {
  fcn main() [exported] {
    a();
    a();
    b();
  }
  fcn a() {
    a();
  }
  fcn b() {
    local h: fcn() -> ();
    d(c);
    h = e;
    n();
  }
  fcn c() {
  }
  fcn d(in f: fcn() -> ()) {
  }
  fcn e() {
  }
  fcn n() {
  }
  fcn p() {
    q();
  }
  fcn q() {
    p();
  }
}
)";

struct CallGraphText : ::testing::Test {
    CG_Ctx* ctx = cg_ctx_create();
    tyxoTest::IrScope s;
    ~CallGraphText() override { cg_ctx_destroy(ctx); }
    Scope* parse(const char* aText) {
        s = tyxoTest::TextScope::parse(ctx, aText);
        return s.scope();
    }
    template <class Set> static std::set<std::string> names(const Set* aSet) {
        std::set<std::string> out;
        for (auto* f : aSet->elements())
            out.insert(f->name());
        return out;
    }
    static std::string read(const std::string& aPath) {
        std::ifstream in(aPath);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static std::string tmpFile(const char* aName) {
        const char* dir = std::getenv("TEST_TMPDIR");
        return std::string(dir ? dir : "/tmp") + "/" + aName;
    }
};

TEST_F(CallGraphText, QueriesAnswerTheSameSetAgain) {
    CallGraph graph(parse(kScope));
    IdSet<Fcn*>* start = graph.getStartFcns();
    IdSet<Fcn*>* escaping = graph.getEscapingFcns();
    IdSet<Const*>* roots = graph.getRootFcns();
    IdSet<PtrXarray_struct*>* cycles = graph.getCycles();
    EXPECT_EQ(graph.getStartFcns(), start);
    EXPECT_EQ(graph.getEscapingFcns(), escaping);
    EXPECT_EQ(graph.getRootFcns(), roots);
    EXPECT_EQ(graph.getCycles(), cycles);

    EXPECT_EQ(names(start), (std::set<std::string>{"main"}));
    EXPECT_EQ(names(escaping), (std::set<std::string>{"c", "e"})) << "a, b, d and n are only called";
    EXPECT_EQ(names(roots), (std::set<std::string>{"main", "c", "e"}));
    std::set<std::set<std::string>> members;
    for (PtrXarray_struct* c : cycles->elements()) {
        std::set<std::string> m;
        for (int i = 0; i < ptr_xarray_size(c); ++i)
            m.insert(static_cast<Const*>(ptr_xarray_get(c, i))->name());
        members.insert(m);
    }
    EXPECT_EQ(members, (std::set<std::set<std::string>>{{"a"}, {"p", "q"}}));

    graph.Refresh();
    EXPECT_EQ(names(graph.getStartFcns()), (std::set<std::string>{"main"})) << "rebuilt after a refresh";
}

TEST_F(CallGraphText, EmptyAnswers) {
    // Nothing exported, everybody called, no cycle.
    CallGraph graph(parse("scope t {\n  fcn x() {\n    y();\n  }\n  fcn y() {\n    x2();\n  }\n"
                          "  fcn x2() {\n  }\n}\n"));
    EXPECT_TRUE(graph.getStartFcns()->isEmpty());
    EXPECT_TRUE(graph.getEscapingFcns()->isEmpty());
    EXPECT_EQ(names(graph.getRootFcns()), (std::set<std::string>{"x"}));
    EXPECT_TRUE(graph.getCycles()->isEmpty());
    CallGraph ring(parse("scope r {\n  fcn x() {\n    y();\n  }\n  fcn y() {\n    x();\n  }\n}\n"));
    EXPECT_TRUE(ring.getRootFcns()->isEmpty());
}

TEST_F(CallGraphText, DotTextIsExact) {
    Scope* scope = parse("scope d {\n  fcn f() {\n    g();\n    g();\n    h();\n  }\n  fcn g() {\n  }\n"
                         "  fcn h() {\n  }\n}\n");
    CallGraph graph(scope);
    const std::string path = tmpFile("callgraph.dot");
    printCallGraph(&graph, path.c_str());
    char buf[512];
    std::string want = "digraph S {\n";
    for (int i = 0; i < 3; ++i) {
        std::snprintf(buf, sizeof buf, "node_%p [label=\"%s\"]\n", graph.nodeHandle(i),
                      graph.fcnOfNode(i)->name());
        want += buf;
    }
    std::set<const void*> ids;
    for (int k = 0; k < 3; ++k) {
        std::snprintf(buf, sizeof buf, "node_%p -> node_%p [id=\"%p\" label=\"%d\"]\n", graph.nodeHandle(0),
                      graph.nodeHandle(k < 2 ? 1 : 2), graph.outEdgeHandle(0, k), k);
        want += buf;
        ids.insert(graph.outEdgeHandle(0, k));
    }
    want += "}\n";
    ASSERT_EQ(graph.fcnOfNode(0)->name(), std::string("f"));
    ASSERT_EQ(graph.fcnOfNode(1)->name(), std::string("g"));
    EXPECT_EQ(read(path), want);
    EXPECT_EQ(ids.size(), 3u) << "each call its own edge id";

    // A scope without functions, written by the scope form; an earlier longer file is truncated.
    printCallGraph(parse("scope e {\n}\n"), path.c_str());
    EXPECT_EQ(read(path), "digraph S {\n}\n");
    printCallGraph(&graph, "/nonexistent-dir/x.dot"); // cannot be opened: nothing happens
}

} // namespace
