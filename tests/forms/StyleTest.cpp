// The interface style: its text format, the choice by name among the styles
// the program carries, and the box for a name it does not carry.
#include "ui/FormResource.h"
#include "ui/Style.h"

#include "tests/support/BoxWatcher.h"

#include <gtest/gtest.h>

namespace {

TEST(StyleParse, ReadsNameAndColours)
{
    // The input mixes a byte-order mark, a comment, CRLF and LF endings, a blank line,
    // indentation, spaces around the name, keys in any case and hex digits in any case. The parser
    // must accept all of it.
    const TStylePalette p = ParseStyle(
        "\xEF\xBB\xBF// comment\r\nname = Windows10 SlateGray \r\n\r\nPanel.Color = #102030\n  button.text=#fFfF00\n",
        L"WINDOWSSLATEGRAY");
    // The trailing space after the name is trimmed.
    EXPECT_EQ(p.name, L"Windows10 SlateGray");
    EXPECT_EQ(p.Get(StyleColor::PanelColor), RGB(0x10, 0x20, 0x30));
    EXPECT_EQ(p.Get(StyleColor::ButtonText), RGB(0xFF, 0xFF, 0x00));
    // A key the text never gives stays an empty optional rather than black.
    EXPECT_FALSE(p.Get(StyleColor::FormColor).has_value());
}

TEST(StyleParse, MalformedTextNamesTheResourceAndTheLine)
{
    struct Case {
        const char* text;
        int line;
        const wchar_t* problem;
    };
    const Case cases[] = {
        {"name = A\nform.colour = #000000\n", 2, L"unknown key 'form.colour'"},
        {"name = A\n\nform.color = 000000\n", 3, L"expected a colour #RRGGBB"},
        {"name = A\nform.color = #00000G\n", 2, L"expected a colour #RRGGBB"},
        {"name = A\nform.color #000000\n", 2, L"expected 'key = value'"},
        {"name = A\nform.color = #000000\nFORM.COLOR = #000001\n", 3, L"given twice"},
        {"name = A\nname = B\n", 2, L"name is given twice"},
        {"name =\n", 1, L"empty style name"},
        {"form.color = #000000\n", 0, L"has no name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ParseStyle(c.text, L"BROKEN");
            ADD_FAILURE() << "accepted";
        } catch (const EResourceError& e) {
            std::wstring prefix = L"Style resource 'BROKEN'";
            if (c.line) prefix += L", line " + std::to_wstring(c.line);
            prefix += L": ";
            EXPECT_EQ(e.Message().substr(0, prefix.size()), prefix) << WideToUtf8(e.Message());
            EXPECT_NE(e.Message().find(c.problem), std::wstring::npos) << WideToUtf8(e.Message());
        }
    }
}

// The style is reset before and after each test, so every test starts from, and leaves behind, the
// default look with no active palette.
class StyleManagerTest : public ::testing::Test {
protected:
    void SetUp() override { TStyleManager::ResetStyle(); }
    void TearDown() override { TStyleManager::ResetStyle(); }
};

TEST_F(StyleManagerTest, CarriedStylesAreListed)
{
    const auto names = TStyleManager::StyleNames();
    // Exactly the two styles listed below are carried.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_NE(std::find(names.begin(), names.end(), L"Windows10 SlateGray"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), L"Sparse Test"), names.end());
}

TEST_F(StyleManagerTest, NameIsMatchedWithoutRegardToCase)
{
    BoxWatcher boxes(L"Close");
    ASSERT_TRUE(TStyleManager::TrySetStyle(L"windows10 SLATEGRAY", true));
    ASSERT_NE(ActiveStylePalette(), nullptr);
    EXPECT_EQ(ActiveStylePalette()->name, L"Windows10 SlateGray");
    // The shipped style defines every colour the controls ask for.
    for (int k = 0; k < kStyleColorCount; ++k)
        EXPECT_TRUE(ActiveStylePalette()->colors[k].has_value()) << k;
    // Once a style defines a key, StyledColor returns the style's colour and ignores the stored
    // colour passed in.
    EXPECT_EQ(StyledColor(StyleColor::PanelColor, RGB(0, 255, 0)), *ActiveStylePalette()->Get(StyleColor::PanelColor));
    // A successful choice shows no box, even when asked to show one on failure.
    EXPECT_TRUE(boxes.Seen().empty());
}

TEST_F(StyleManagerTest, ColoursTheStyleLeavesOutKeepTheStoredOnes)
{
    ASSERT_TRUE(TStyleManager::TrySetStyle(L"Sparse Test", false));
    // Sparse Test defines only the button face, so other keys fall back to the stored colour
    // passed in.
    EXPECT_EQ(StyledColor(StyleColor::ButtonFace, RGB(1, 2, 3)), RGB(0x12, 0x34, 0x56));
    EXPECT_EQ(StyledColor(StyleColor::PanelColor, RGB(1, 2, 3)), RGB(1, 2, 3));
    TStyleManager::ResetStyle();
    EXPECT_EQ(StyledColor(StyleColor::ButtonFace, RGB(1, 2, 3)), RGB(1, 2, 3));
}

TEST_F(StyleManagerTest, UnknownNameShowsOneBoxWithCloseAndKeepsTheDefaultLook)
{
    // Near misses also fail: a prefix, and the right name with a trailing space, which is not
    // trimmed here.
    for (const wchar_t* name : {L"Windows10 Dark", L"Windows10", L"Windows10 SlateGray "}) {
        BoxWatcher boxes(L"Close");
        EXPECT_FALSE(TStyleManager::TrySetStyle(name, true));
        EXPECT_EQ(ActiveStylePalette(), nullptr);
        const auto seen = boxes.Seen();
        ASSERT_EQ(seen.size(), 1u) << WideToUtf8(name);
        EXPECT_EQ(seen[0].text, L"Style '" + std::wstring(name) + L"' not found");
        EXPECT_EQ(seen[0].buttons, std::vector<std::wstring>{L"Close"});
        EXPECT_EQ(seen[0].title, L"forms_style_test");
    }
}

TEST_F(StyleManagerTest, UnknownNameWithoutTheDialogShowsNothing)
{
    ASSERT_TRUE(TStyleManager::TrySetStyle(L"Sparse Test", false));
    BoxWatcher boxes(L"Close");
    // With the dialog off, the failure shows no box and only the false result reports it.
    EXPECT_FALSE(TStyleManager::TrySetStyle(L"Nothing", false));
    EXPECT_TRUE(boxes.Seen().empty());
    // A failed choice leaves the style that was in force.
    ASSERT_NE(ActiveStylePalette(), nullptr);
    EXPECT_EQ(ActiveStylePalette()->name, L"Sparse Test");
}

}  // namespace
