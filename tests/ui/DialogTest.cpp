// The input box and the message boxes, answered from a second thread.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/UiTestSupport.h"
#include "ui/Dialogs.h"
#include "ui/Exceptions.h"

using namespace uitest;

namespace {

// `typed` set to null keeps the default text. `finish` decides how the box ends: OK, Cancel, or a
// posted WM_CLOSE.
struct InputCase {
    const char* name;
    const wchar_t* typed;  // null: leave the text as it is
    std::function<void(HWND)> finish;
    std::wstring expected;
    bool accepted;
};

// Each case runs through both InputBox and InputQuery. Only OK gives back the edited text, even an
// empty one. Cancel and close give the default to InputBox, and make InputQuery return false with
// the value unchanged.
TEST(DialogTest, InputBoxGivesTheTextForOkAndTheDefaultOtherwise) {
    const InputCase cases[] = {
        {"typed and OK", L"new text", [](HWND box) { PressButton(box, IDOK); }, L"new text", true},
        {"untouched and OK", nullptr, [](HWND box) { PressButton(box, IDOK); }, L"the default", true},
        {"emptied and OK", L"", [](HWND box) { PressButton(box, IDOK); }, L"", true},
        {"typed and Cancel", L"new text", [](HWND box) { PressButton(box, IDCANCEL); }, L"the default", false},
        {"typed and closed", L"new text", [](HWND box) { PostMessageW(box, WM_CLOSE, 0, 0); }, L"the default", false},
    };
    for (const InputCase& c : cases) {
        std::wstring prompt, initial;
        bool hasOk = false, hasCancel = false;
        // The callback writes into locals captured by reference. They are only read after Join has
        // returned true.
        BoxDriver driver(L"Question", [&](HWND box) {
            prompt = WindowText(GetDlgItem(box, kInputBoxPromptId));
            initial = WindowText(GetDlgItem(box, kInputBoxEditId));
            hasOk = WindowText(GetDlgItem(box, IDOK)) == L"OK";
            hasCancel = WindowText(GetDlgItem(box, IDCANCEL)) == L"Cancel";
            if (c.typed) SetWindowTextW(GetDlgItem(box, kInputBoxEditId), c.typed);
            c.finish(box);
        });
        EXPECT_EQ(InputBox(L"Question", L"Your name?", L"the default"), c.expected) << c.name;
        ASSERT_TRUE(driver.Join()) << c.name;
        EXPECT_EQ(prompt, L"Your name?");
        EXPECT_EQ(initial, L"the default");
        EXPECT_TRUE(hasOk && hasCancel);

        // The second driver only edits and finishes, because the box's layout has already been
        // checked above.
        BoxDriver again(L"Question", [&](HWND box) {
            if (c.typed) SetWindowTextW(GetDlgItem(box, kInputBoxEditId), c.typed);
            c.finish(box);
        });
        std::wstring value = L"the default";
        EXPECT_EQ(InputQuery(L"Question", L"Your name?", value), c.accepted) << c.name;
        EXPECT_EQ(value, c.expected) << c.name;
        ASSERT_TRUE(again.Join());
    }
}

// Reading control 0xFFFF yields the message text here, as the expected "Really?" shows. The button
// pressed becomes ShowMessageBox's return value.
TEST(DialogTest, MessageBoxGivesThePressedButton) {
    std::wstring text;
    BoxDriver driver(L"Ask", [&](HWND box) {
        text = WindowText(GetDlgItem(box, 0xFFFF));
        PressButton(box, IDNO);
    });
    EXPECT_EQ(ShowMessageBox(nullptr, L"Really?", L"Ask", MB_YESNO), IDNO);
    ASSERT_TRUE(driver.Join());
    EXPECT_EQ(text, L"Really?");
}

// With no handler set, GuardBoundary shows the exception's message in a box titled "ui_test". It
// only returns after the driver presses OK.
TEST(DialogTest, UnhandledExceptionsAreShownInABoxByDefault) {
    SetApplicationExceptionHandler(nullptr);
    std::wstring text;
    BoxDriver driver(L"ui_test", [&](HWND box) {
        text = WindowText(GetDlgItem(box, 0xFFFF));
        PressButton(box, IDOK);
    });
    EXPECT_FALSE(GuardBoundary([] { throw Exception(L"Something failed"); }));
    ASSERT_TRUE(driver.Join());
    EXPECT_EQ(text, L"Something failed");
}

}  // namespace
