// DOT text of control/data-flow graphs built from IR text: the empty graph, data edges with the white
// input nodes, T/F control edges and their predicates, addresses on request, weights and the colours of
// staged edges; the label of every operation kind; file names made safe and unopenable files reported.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "cdfgtext.hpp"
#include "krav_xform/dom_core/utility/dotcdfg.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/cfg/op.hpp"

namespace {

using namespace CG;
using cdfgtest::symbolicAddresses;

// The text comes straight from a writer over the fixture's graph g, so build() has to run before
// dot().
struct DotText : cdfgtest::TextCdfg {
    std::string dot(bool aAddresses = false) {
        DotCDFG w(pool, aAddresses);
        std::ostringstream out;
        w.dump(g, out);
        return out.str();
    }
};

TEST_F(DotText, GraphWithoutOutputs) {
    // The function only writes a local and has no output, so there is nothing from which the
    // drawing could start.
    build("scope s { fcn f(in a: int32) { local t: int32; t = a; } }");
    EXPECT_EQ(dot(), "digraph G{\n\n}");
}

TEST_F(DotText, DataEdgesAndInputs) {
    build("scope s { fcn f(in a: int32, in b: int32, out y: int32) { y = a + b; } }");
    // Names are numbered by first appearance, which also pins the order of the walk: from output y
    // to the assignment N1, its sum N2, then the left read N3 with its input before the right read
    // N5. An operation's edge comes before its node line, an input's after it.
    EXPECT_EQ(symbolicAddresses(dot()), "digraph G{\n"
                                        "N1 -> y [color = blue];\n"
                                        "N1 [color=lightblue,style=filled,label=\"=\"]\n"
                                        "N2 -> N1 [color=blue];\n"
                                        "N2 [color=lightblue,style=filled,label=\"+\"]\n"
                                        "N3 -> N2 [color=blue];\n"
                                        "N3 [color=lightblue,style=filled,label=\"@\"]\n"
                                        "N4 [color=white,style=filled,label=\"a\"]\n"
                                        "N4 -> N3 [color = blue];\n"
                                        "N5 -> N2 [color=blue];\n"
                                        "N5 [color=lightblue,style=filled,label=\"@\"]\n"
                                        "N6 [color=white,style=filled,label=\"b\"]\n"
                                        "N6 -> N5 [color = blue];\n"
                                        "\n}");
}

// Each arm's assignment climbs its control edge to the condition, drawn once in yellow-green.
TEST_F(DotText, ControlEdges) {
    build(R"(scope s {
  fcn f(in a: int32, in b: int32, in c: bool, out y: int32) {
    if (c) {
      y = a;
    } else {
      y = b;
    }
  }
})");
    // The condition's read N4 and its input N5 are described once, under the first arm. The second
    // arm adds only the edge from N4 to N6, labelled F.
    std::string got = symbolicAddresses(dot());
    EXPECT_EQ(got, "digraph G{\n"
                   "N1 -> y [color = blue];\n"
                   "N1 [color=lightblue,style=filled,label=\"=\"]\n"
                   "N2 -> N1 [color=blue];\n"
                   "N2 [color=lightblue,style=filled,label=\"@\"]\n"
                   "N3 [color=white,style=filled,label=\"a\"]\n"
                   "N3 -> N2 [color = blue];\n"
                   "N4 -> N1 [color=green,fontcolor=green,labelfontcolor=green,label=\"T\"];\n"
                   "N4 [color=yellowgreen,style=filled,label=\"@\"]\n"
                   "N5 [color=white,style=filled,label=\"c\"]\n"
                   "N5 -> N4 [color = blue];\n"
                   "N6 -> y [color = blue];\n"
                   "N6 [color=lightblue,style=filled,label=\"=\"]\n"
                   "N7 -> N6 [color=blue];\n"
                   "N7 [color=lightblue,style=filled,label=\"@\"]\n"
                   "N8 [color=white,style=filled,label=\"b\"]\n"
                   "N8 -> N7 [color = blue];\n"
                   "N4 -> N6 [color=green,fontcolor=green,labelfontcolor=green,label=\"F\"];\n"
                   "\n}");
}

TEST_F(DotText, AddressesOnRequest) {
    build("scope s { fcn f(in a: int32, out y: int32) { y = a; } }");
    // Nodes are looked up by their printed text, so the wanted output can be put together from
    // their real addresses.
    Expr* assign = find("(y = @a)");
    Expr* read = find("@a");
    std::ostringstream want;
    // The doubled backslash puts a backslash and an n into the DOT text, which Graphviz shows as a
    // line break between label and address.
    want << "digraph G{\n"
         << "Node_" << static_cast<void*>(assign) << " -> y [color = blue];\n"
         << "Node_" << static_cast<void*>(assign) << " [color=lightblue,style=filled,label=\"=\\n"
         << static_cast<void*>(assign) << "\"]\n"
         << "Node_" << static_cast<void*>(read) << " -> Node_" << static_cast<void*>(assign) << " [color=blue];\n"
         << "Node_" << static_cast<void*>(read) << " [color=lightblue,style=filled,label=\"@\\n"
         << static_cast<void*>(read) << "\"]\n";
    // The white input node stands for the reference below the read and carries that expression's
    // own address, not the read's.
    Expr* ref = DerefExpr::cast(read)->expr();
    want << "Node_" << static_cast<void*>(ref) << " [color=white,style=filled,label=\"a\\n"
         << static_cast<void*>(ref) << "\"]\n"
         << "Node_" << static_cast<void*>(ref) << " -> Node_" << static_cast<void*>(read) << " [color = blue];\n"
         << "\n}";
    // The raw text is compared here, since symbolic names would hide the very addresses under
    // test.
    EXPECT_EQ(dot(true), want.str());
}

// Weights show after the label ((0) for a node without one); an edge listed as staged takes the colour
// of its source's stage, stages past 3 and below 0 pink.
TEST_F(DotText, WeightsAndStagedEdges) {
    build("scope s { fcn f(in a: int32, in b: int32, out y: int32) { y = (a * b) + a; } }");
    Expr* assign = find("(y = ((@a * @b) + @a))");
    Expr* add = find("((@a * @b) + @a)");
    Expr* mul = find("(@a * @b)");
    struct Case {
        short src, dst;
        const char* colour;
    };
    // The colour follows the source stage alone: 0 red, 1 orange, 2 yellow, 3 purple. Both 5 and
    // -1 fall outside that range and give pink, whatever the destination stage is.
    for (Case c : {Case{0, 1, "red"}, Case{1, 2, "orange"}, Case{2, 3, "yellow"}, Case{3, 4, "purple"},
                   Case{5, 6, "pink"}, Case{-1, 0, "pink"}}) {
        IdMap<Expr*, short> stages(pool);
        IdMap<Expr*, double> weights(pool);
        IdMap<Expr*, IdLinkedList<Expr*>*> staged(pool);
        // The staged map holds a pointer to this local list, so the list has to live until the
        // dump is done.
        IdLinkedList<Expr*> readers(pool);
        readers.append(add);
        // An edge is listed under its source, with the nodes that read it in the list: here the
        // product, read by the sum.
        staged.put(mul, &readers);
        stages.put(mul, c.src);
        stages.put(add, c.dst);
        weights.put(mul, 2.5);
        weights.put(add, 3);
        DotCDFG w(pool, &stages, &staged, &weights, false);
        std::ostringstream out;
        w.dump(g, out);
        std::string got = symbolicAddresses(out.str());
        std::string colour = c.colour;
        // For the first case this is N3 -> N2 in red with the label "(0,1)", the source stage
        // before the destination stage.
        std::string edge = "N3 -> N2 [fontcolor=" + colour + ",labelfontcolor=" + colour + ",color=" + colour +
                           ",label=\"(" + std::to_string(c.src) + "," + std::to_string(c.dst) + ")\"];\n";
        // The assignment was given no weight and shows (0). Whole weights print without decimals,
        // so 3 gives (3) while 2.5 stays (2.5).
        EXPECT_NE(got.find("N1 [color=lightblue,style=filled,label=\"=(0)\"]\n"), std::string::npos) << got;
        EXPECT_NE(got.find("N2 [color=lightblue,style=filled,label=\"+(3)\"]\n"), std::string::npos) << got;
        EXPECT_NE(got.find("N3 [color=lightblue,style=filled,label=\"*(2.5)\"]\n"), std::string::npos) << got;
        EXPECT_NE(got.find(edge), std::string::npos) << got;
        // The edge from the sum to the assignment is not in the staged map and keeps the plain
        // blue form, even though the sum has a stage.
        EXPECT_NE(got.find("N2 -> N1 [color=blue];\n"), std::string::npos) << "not staged: " << got;
    }
    (void)assign;
}

// The label of every kind, from the table the graph's readers know; kinds off the table are "Unknown".
TEST(DotCdfgLabels, EveryOperationKind) {
    const std::map<int, const char*> kLabels = {
        {1009, "="},      {1011, "?:"},     {1012, "||"},     {1013, "&&"},      {1014, "|"},
        {1015, "^"},      {1016, "&"},      {1017, "=="},     {1018, "!="},      {1019, "<"},
        {1020, "<="},     {1021, ">"},      {1022, ">="},     {1023, "l<<"},     {1024, "l>>"},
        {1026, "a>>"},    {1027, "+"},      {1028, "-"},      {1030, "matref"},  {1031, "*"},
        {1032, "/"},      {1033, "%"},      {1034, "!"},      {1035, "~"},       {1036, "pr++"},
        {1037, "po++"},   {1038, "pr--"},   {1039, "po--"},   {1040, "u-"},      {1041, "@"},
        {1042, "cast"},   {1054, "f+"},     {1055, "f-"},     {1056, "fu-"},     {1057, "f*"},
        {1058, "f/"},     {1059, "f=="},    {1060, "f!="},    {1061, "f<"},      {1062, "f<="},
        {1063, "f>"},     {1064, "f>="},    {1065, "fcast"},  {1066, "fstrip"},  {1072, "cx"},
        {1073, "re"},     {1074, "im"},     {1075, "cj"},     {1080, "range"},   {1093, "const"},
        {1095, "matval"}, {1110, "slice"},  {1113, "rotate_left"}, {1114, "rotate_right"},
        {1115, "left_ext"}, {1116, "right_ext"}, {1120, "type_qual"}, {1134, "+="}, {1135, "-="},
        {1136, "*="},     {1137, "/="},     {1138, "%="},     {1140, "^="},      {1141, "|="},
        {1142, "l<<="},   {1143, "l>>="},   {1145, "a>>"},
    };
    CG_Ctx* ctx = cg_ctx_create();
    tyxoTest::IrScope scope = tyxoTest::TextScope::parse(ctx, "scope s { fcn f(in a: int32) { } }");
    Cfg* cfg = scope.findFcn("f")->cfg();
    int checked = 0;
    // Every code up to the last core operation is tried, so kinds missing from the table are
    // covered too. Variable references are left for the separate check below.
    for (int op = 1000; op <= kLastCoreOp; ++op) {
        if (op == CORE_VAR || !opName(op))
            continue;
        AssertionRecorder quiet; // codes without a definition on this context
        Expr* e = Expr::cast(cfg->createNode(op));
        // A node that is not an expression has no label to ask for and is passed over without
        // counting.
        if (!e)
            continue;
        auto it = kLabels.find(op);
        EXPECT_EQ(DotCDFG::getOpStr(e), it == kLabels.end() ? "Unknown" : it->second) << "kind " << op;
        // Only kinds found in the table are counted. If the loop skipped one of them, the count
        // would fall short of the table's size and the check after the loop would fail.
        checked += it != kLabels.end();
    }
    EXPECT_EQ(checked, static_cast<int>(kLabels.size())) << "every kind of the table is an expression";
    // A variable reference never is a node of its own.
    AssertionRecorder reports;
    EXPECT_EQ(DotCDFG::getOpStr(Expr::cast(cfg->createNode(CORE_VAR))), "@");
    // The label is still answered, but the call must also report an assertion, matched here by
    // file, line and text. Moving that assertion within its source file changes the line expected
    // here.
    EXPECT_TRUE(reports.contains("dom_core/utility/dotcdfg", 52, "0"));
    // The handle on the parsed IR is emptied before the context it was parsed in is destroyed.
    scope = tyxoTest::IrScope();
    cg_ctx_destroy(ctx);
}

TEST_F(DotText, WriteOfAMatrixElement) {
    build(R"(scope s {
  fcn f(in i: int32, in v: int32, out m: matrix<int32, 2, 2>) {
    *matref<ptr<int32>>(&m, i, i) = v;
  }
})");
    // An assignment whose target is a matrix element gets a label of its own instead of the plain
    // "=".
    EXPECT_EQ(DotCDFG::getOpStr(find("(matref(m, @i, @i) = @v)")), "MR=");
}

TEST(DotCdfgFileNames, StemsStayInTheirDirectory) {
    // Separators, blanks and colons each become one underscore, while dots, dashes and underscores
    // stay. So "../up" turns into ".._up", which no longer names a parent directory. An empty or
    // null name gives "_", so the stem is never empty.
    const std::pair<const char*, const char*> kCases[] = {
        {"f", "f"}, {"../up", ".._up"}, {"a/b\\c", "a_b_c"}, {"", "_"}, {nullptr, "_"}, {"x y:z", "x_y_z"},
        {"ok-1.2_z", "ok-1.2_z"},
    };
    for (auto [name, stem] : kCases)
        EXPECT_EQ(dotFileStem(name), stem) << (name ? name : "null");
}

TEST_F(DotText, FilesInTheDirectoryGiven) {
    build("scope s { fcn f(in a: int32, out y: int32) { y = a; } }");
    // The process id in the name keeps test processes running at the same time out of each other's
    // directory.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("dotcdfg_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The answer is the bare file name without the directory: function name, "_CDFG_", the cleaned
    // suffix and ".dot".
    EXPECT_EQ(g->dumpDOT(dir.string(), "b"), "f_CDFG_b.dot");
    std::ifstream in(dir / "f_CDFG_b.dot");
    std::stringstream body;
    body << in.rdbuf();
    // The file holds the same text as a dump to a stream without addresses.
    EXPECT_EQ(body.str(), dot());
    // The suffix is cleaned before the path is put together, so the slash cannot lead the file out
    // of dir.
    EXPECT_EQ(g->dumpDOT(dir.string(), "../x"), "f_CDFG_.._x.dot");
    EXPECT_TRUE(std::filesystem::exists(dir / "f_CDFG_.._x.dot"));
    // A directory that does not exist: nothing written, no name answered.
    testing::internal::CaptureStderr();
    EXPECT_EQ(g->dumpDOT((dir / "missing").string(), "b"), "");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot open"), std::string::npos);
    // dumpCdfg takes a whole path and reports failure by its result, where dumpDOT answers an
    // empty name.
    EXPECT_FALSE(DotCDFG::dumpCdfg(g, (dir / "missing" / "z.dot").string().c_str(), false));
    std::filesystem::remove_all(dir);
}

} // namespace
