// The browser control in a process that has loaded no engine library: every
// engine slot is empty.
#include <gtest/gtest.h>

#include <memory>

#include "browser/WkeBrowser.h"
#include "tests/support/UiTestSupport.h"
#include "ui/Forms.h"
#include "wke/Wke.h"

using namespace uitest;

namespace {

class NoEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(WkeLibraryHandle(), nullptr);
        ASSERT_EQ(wkeCreateWebWindow, nullptr);
        form = std::make_unique<TForm>(nullptr);
        form->SetBounds(10, 10, 300, 200);
        wke = new TWkeWebbrowser(form.get());
        wke->SetParent(form.get());
        wke->SetAlign(alClient);
        wke->SetDefaultUrl(L"http://host/");
    }
    void TearDown() override { form.reset(); }

    std::unique_ptr<TForm> form;
    TWkeWebbrowser* wke = nullptr;
};

TEST_F(NoEngineTest, ShowingRaisesTheMissingLibraryErrorOnce) {
    try {
        form->Show();
        ADD_FAILURE() << "showing must raise";
    } catch (const EWkeBrowserError& e) {
        EXPECT_EQ(e.Message(), L"WkeBrowse initialize failured.Maybe library dll missed.");
    }
    EXPECT_FALSE(wke->WebView());
    ASSERT_TRUE(wke->HandleAllocated());  // its own platform window stays
    EXPECT_FALSE(IsWindowVisible(wke->Handle()));

    // No new attempt until that window is made again.
    EXPECT_NO_THROW(wke->HandleNeeded());
    wke->DestroyHandle();
    EXPECT_THROW(wke->HandleNeeded(), EWkeBrowserError);

    // The repaint timer keeps ticking without effect; forwarding does nothing.
    PumpFor(150);
    EXPECT_EQ(wke->RunJS(L"1"), 0);
    EXPECT_FALSE(wke->CanGoBack());
    EXPECT_FALSE(wke->IsAwake());
    EXPECT_EQ(wke->GlobalExec(), nullptr);
    EXPECT_NO_THROW(wke->LoadURL(L"http://x/"));
    EXPECT_NO_THROW(wke->RepaintAllNeeded());
}

TEST_F(NoEngineTest, DesignTimeRaisesNothing) {
    form->SetDesigning(true);
    EXPECT_NO_THROW(form->Show());
    EXPECT_TRUE(wke->HandleAllocated());
    EXPECT_FALSE(wke->WebView());
}

TEST_F(NoEngineTest, UnitStepsSkipTheMissingEntries) {
    EXPECT_NO_THROW(WkeBrowserUnitStart());
    EXPECT_NO_THROW(WkeBrowserUnitStop());
}

}  // namespace
