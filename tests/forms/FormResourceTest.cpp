// The form-resource reader: what it builds from good text, and where it stops on bad text.
#include "ui/FormResource.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

const char kFrmMain[] =
    "\xEF\xBB\xBF"  // editors may save a byte-order mark
    "// main window\n"
    "object frmMain: TfrmMain\n"
    "  Left = 0\n"
    "  ClientWidth = 963\n"
    "  Caption = 'frmMain'\n"
    "  Color = clBtnFace\n"
    "  Font.Height = -13\n"
    "  Font.Style = []\n"
    "  PixelsPerInch = 120\n"
    "  AlphaBlend = True\n"
    "  TransparentColor = false\n"
    "  OnCreate = FormCreate\n"
    "  object pnl_tool: TPanel\n"
    "    Caption = 'ALT + Q \xE6\x98\xBE\xE7\xA4\xBA/\xE9\x9A\x90\xE8\x97\x8F'\n"
    "    Anchors = [akLeft, akTop]  // trailing comment\n"
    "    Color = $00282C2C\n"
    "    SystemColor = $FF00000F\n"
    "    Hint = 'it''s'\n"
    "    object imgEquip_5: TImage\n"
    "      Picture.Data = resource 'ITEM5'\n"
    "    end\n"
    "  end\n"
    "  object tmrHide: TTimer\n"
    "  end\n"
    "end\n";

TEST(FormResourceParse, BuildsTheTreeWithEveryKindOfValue)
{
    // Neither the byte-order mark nor the comment line yields a node, and the mark does not add a
    // line of its own.
    const FormNode root = ParseFormResource(kFrmMain, L"TFRMMAIN");
    EXPECT_EQ(root.name, L"frmMain");
    EXPECT_EQ(root.kind, L"TfrmMain");
    EXPECT_EQ(root.line, 2);
    // Only the ten `name = value` lines directly under frmMain count here, in file order; nested
    // objects go to `children`, not `properties`.
    ASSERT_EQ(root.properties.size(), 10u);
    EXPECT_EQ(root.properties[0].name, L"Left");
    EXPECT_EQ(root.properties[1].value.integer, 963);
    EXPECT_EQ(root.properties[1].line, 4);
    EXPECT_EQ(root.properties[2].value.kind, FormValueKind::String);
    EXPECT_EQ(root.properties[2].value.text, L"frmMain");
    EXPECT_EQ(root.properties[3].value.kind, FormValueKind::Identifier);
    EXPECT_EQ(root.properties[3].value.text, L"clBtnFace");
    EXPECT_EQ(root.properties[4].name, L"Font.Height");
    EXPECT_EQ(root.properties[4].value.integer, -13);
    EXPECT_EQ(root.properties[5].value.kind, FormValueKind::Set);
    EXPECT_TRUE(root.properties[5].value.items.empty());
    // Index 7 is `AlphaBlend = True`.
    EXPECT_EQ(root.properties[7].value.kind, FormValueKind::Boolean);
    EXPECT_TRUE(root.properties[7].value.boolean);
    // `Find` matches names without regard to case, and the lower-case word `false` is still read
    // as a Boolean.
    EXPECT_FALSE(root.Find(L"transparentcolor")->value.boolean);
    EXPECT_EQ(root.Find(L"ONCREATE")->value.text, L"FormCreate");
    // `Find` returns null rather than throwing when no property has the name.
    EXPECT_EQ(root.Find(L"Nothing"), nullptr);

    ASSERT_EQ(root.children.size(), 2u);
    const FormNode& tool = root.children[0];
    EXPECT_EQ(tool.name, L"pnl_tool");
    // Twelve lines precede it: the comment, the header and ten properties.
    EXPECT_EQ(tool.line, 13);
    // The UTF-8 bytes inside the quotes come back as the matching UTF-16 characters.
    EXPECT_EQ(tool.Find(L"Caption")->value.text, L"ALT + Q \u663E\u793A/\u9690\u85CF");
    // The `// trailing comment` after the closing bracket is dropped and does not end up in the
    // set.
    const FormValue& anchors = tool.Find(L"Anchors")->value;
    ASSERT_EQ(anchors.items.size(), 2u);
    EXPECT_EQ(anchors.items[0], L"akLeft");
    EXPECT_EQ(anchors.items[1], L"akTop");
    EXPECT_EQ(tool.Find(L"Color")->value.integer, 0x00282C2C);
    // `$FF00000F` is above INT_MAX and is kept as the same 32-bit pattern in a signed integer, so
    // it is compared after a cast back to unsigned.
    EXPECT_EQ(static_cast<std::uint32_t>(tool.Find(L"SystemColor")->value.integer), 0xFF00000Fu);
    // Inside a quoted string, two quotes in a row stand for one.
    EXPECT_EQ(tool.Find(L"Hint")->value.text, L"it's");
    ASSERT_EQ(tool.children.size(), 1u);
    const FormProperty& data = tool.children[0].properties.at(0);
    EXPECT_EQ(data.name, L"Picture.Data");
    EXPECT_EQ(data.value.kind, FormValueKind::Resource);
    EXPECT_EQ(data.value.text, L"ITEM5");
    EXPECT_EQ(data.line, 20);
    EXPECT_EQ(root.children[1].kind, L"TTimer");
    // An object with nothing between its header and `end` has no properties and no children.
    EXPECT_TRUE(root.children[1].properties.empty());
}

TEST(FormResourceParse, NumbersAtTheEdgesOfTheirRange)
{
    // The sign counts toward the decimal range, so -2147483648 is accepted even though 2147483648
    // is refused in kMalformed. Eight hex digits wrap to the signed pattern, so `$FFFFFFFF` reads
    // as -1.
    const FormNode n = ParseFormResource("object a: T\n A = 2147483647\n B = -2147483648\n C = $FFFFFFFF\nend", L"R");
    EXPECT_EQ(n.properties[0].value.integer, 2147483647);
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit in int.
    EXPECT_EQ(n.properties[1].value.integer, -2147483647 - 1);
    EXPECT_EQ(n.properties[2].value.integer, -1);
}

// One bad input, the line the error must name, and a piece of text its message must contain.
struct Malformed {
    const char* text;
    int line;
    const wchar_t* problem;
};

const Malformed kMalformed[] = {
    {"", 1, L"empty"},
    {"// only a comment\n", 2, L"empty"},
    {"object a: TPanel\n  Width = 3\n", 3, L"missing 'end' for object 'a' opened on line 1"},
    {"object a TPanel\nend\n", 1, L"expected ':'"},
    {"thing a: TPanel\nend\n", 1, L"expected 'object'"},
    {"object a: TPanel\n  Caption = 'open\nend\n", 2, L"unterminated string"},
    {"object a: TPanel\n  Width 3\nend\n", 2, L"expected '='"},
    {"object a: TPanel\n  Width =\n  Height = 2\nend\n", 2, L"missing value"},
    {"object a: TPanel\n  Width = 3 Height = 4\nend\n", 2, L"after the statement"},
    {"object a: TPanel\n  Width = 3\n  width = 4\nend\n", 3, L"given twice"},
    {"object a: TPanel\n  object b: TPanel\n  end\n  object A: TPanel\n  end\nend\n", 4, L"used twice"},
    {"object a: TPanel\n  Width = 99999999999\nend\n", 2, L"out of range"},
    {"object a: TPanel\n  Width = 2147483648\nend\n", 2, L"out of range"},
    {"object a: TPanel\n  Color = $123456789\nend\n", 2, L"longer than 8"},
    {"object a: TPanel\n  Width = 12px\nend\n", 2, L"malformed number"},
    {"object a: TPanel\n  Caption = '\xC3\x28'\nend\n", 2, L"not valid UTF-8"},
    {"object a: TPanel\n  Caption = \xE6\x98\xBE\nend\n", 2, L"must be ASCII"},
    {"object a: TPanel\n  Anchors = [akLeft,\n akTop]\nend\n", 2, L"one line"},
    {"object a: TPanel\n  Anchors = [akLeft akTop]\nend\n", 2, L"expected ',' or ']'"},
    {"object a: TPanel\n  Picture.Data = resource\nend\n", 2, L"quoted resource name"},
    {"object a: TPanel\n  Width = ;\nend\n", 2, L"unexpected character ';'"},
    {"object a: TPanel\nend\nend\n", 3, L"after the final 'end'"},
    {"object a.b: TPanel\nend\n", 1, L"expected a component name"},
};

TEST(FormResourceParse, MalformedTextNamesTheResourceAndTheLine)
{
    // Each case must throw EFormResourceError. A parse that returns is reported as a failure.
    for (const Malformed& m : kMalformed) {
        SCOPED_TRACE(m.text);
        try {
            ParseFormResource(m.text, L"TFRMTEST");
            ADD_FAILURE() << "accepted";
        } catch (const EFormResourceError& e) {
            // Every message starts with the resource name and the line, in this exact form.
            const std::wstring prefix = L"Form resource 'TFRMTEST', line " + std::to_wstring(m.line) + L": ";
            EXPECT_EQ(e.Message().substr(0, prefix.size()), prefix) << WideToUtf8(e.Message());
            EXPECT_NE(e.Message().find(m.problem), std::wstring::npos) << WideToUtf8(e.Message());
            EXPECT_EQ(e.Line(), m.line);
            // `what()` carries the same message as `Message()`, in UTF-8.
            EXPECT_EQ(std::string(e.what()), WideToUtf8(e.Message()));
        }
    }
}

// Objects nested one per line, `depth` deep, each closed.
std::string Nested(int depth)
{
    std::string text;
    // The i-th object opens on line i + 1, and all the `end` lines follow, so the depth reaches
    // `depth` before anything closes.
    for (int i = 0; i < depth; ++i) text += "object n" + std::to_string(i) + ": TPanel\n";
    for (int i = 0; i < depth; ++i) text += "end\n";
    return text;
}

// Reading is recursive: a deep nest must be refused at its line, not overflow the stack.
TEST(FormResourceParse, NestingIsReadTo100LevelsAndRefusedBeyond)
{
    int depth = 0;
    const FormNode root = ParseFormResource(Nested(100), L"TFRMTEST");
    // The loop walks the chain of first children and counts the nodes. A 100-level nest gives 100.
    for (const FormNode* n = &root; n; n = n->children.empty() ? nullptr : &n->children[0]) ++depth;
    EXPECT_EQ(depth, 100);

    for (const int deep : {101, 100000}) {
        SCOPED_TRACE(deep);
        try {
            ParseFormResource(Nested(deep), L"TFRMTEST");
            ADD_FAILURE() << "accepted";
        } catch (const EFormResourceError& e) {
            EXPECT_EQ(e.Line(), 101);
            EXPECT_NE(e.Message().find(L"nested deeper than 100 levels"), std::wstring::npos) << WideToUtf8(e.Message());
        }
    }
}

// The program's own form resources, read as the program reads them.
TEST(FormResourceParse, TheProgramsFormResourcesAreWellFormed)
{
    const std::wstring folder = L"Z:" QUORVEX_RESOURCES_DIR L"/";
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L"*.form").c_str(), &found);
    // The test is skipped, not failed, when the folder has no `.form` files.
    if (search == INVALID_HANDLE_VALUE) GTEST_SKIP() << "no form resources yet";
    do {
        const std::wstring file = found.cFileName;
        SCOPED_TRACE(WideToUtf8(file));
        // Binary mode passes the bytes to the parser exactly as stored, including any byte-order
        // mark and CR characters.
        std::ifstream in(std::filesystem::path(folder + file), std::ios::binary);
        ASSERT_TRUE(in.good());
        std::stringstream text;
        text << in.rdbuf();
        // Resource names are the upper-case class names: TfrmMain.form is "TFRMMAIN".
        std::wstring name = file.substr(0, file.size() - 5);
        for (wchar_t& c : name) c = static_cast<wchar_t>(towupper(c));
        try {
            const FormNode root = ParseFormResource(text.str(), name);
            // The root object's class must match the resource name taken from the file name,
            // compared through FormNamesEqual.
            EXPECT_TRUE(FormNamesEqual(root.kind, name)) << WideToUtf8(root.kind);
        } catch (const EFormResourceError& e) {
            ADD_FAILURE() << WideToUtf8(e.Message());
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

}  // namespace
