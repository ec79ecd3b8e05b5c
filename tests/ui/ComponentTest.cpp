// Components and their owners, and the boundary guard.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/Classes.h"
#include "ui/Exceptions.h"

namespace {

// Writes its own end, and what it hears of others, into a shared journal.
class TRecorder : public TComponent {
public:
    // SetName runs after the base constructor has attached the component to its owner. It can
    // throw on a duplicate name within that owner.
    TRecorder(TComponent* AOwner, std::wstring name, std::vector<std::wstring>& journal)
        : TComponent(AOwner), FJournal(journal) {
        SetName(name);
    }
    // The derived destructor logs before the base destructor frees anything owned. That is why a
    // component's own "free" line comes before the lines of the components it owns.
    ~TRecorder() override { FJournal.push_back(L"free " + Name()); }

protected:
    // The base runs first, so its own bookkeeping for the removal still happens. Only removals are
    // recorded here.
    void Notification(TComponent* AComponent, TOperation Operation) override {
        TComponent::Notification(AComponent, Operation);
        if (Operation == opRemove) FJournal.push_back(Name() + L" heard " + AComponent->Name());
    }

private:
    std::vector<std::wstring>& FJournal;
};

// Keeps the journal lines that start with `prefix`, in their original order.
std::vector<std::wstring> Only(const std::vector<std::wstring>& journal, const std::wstring& prefix) {
    std::vector<std::wstring> out;
    for (const auto& line : journal)
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

// The expected order follows from two rules: each destructor logs before the base frees, and an
// owner frees newest first. That gives Owner, then C, then B (which frees B1), then A.
TEST(ComponentTest, OwnerFreesWhatItOwnsNewestFirst) {
    std::vector<std::wstring> journal;
    auto* owner = new TRecorder(nullptr, L"Owner", journal);
    new TRecorder(owner, L"A", journal);
    auto* b = new TRecorder(owner, L"B", journal);
    new TRecorder(b, L"B1", journal);
    new TRecorder(owner, L"C", journal);
    ASSERT_EQ(owner->ComponentCount(), 3);

    delete owner;
    EXPECT_EQ(Only(journal, L"free "),
              (std::vector<std::wstring>{L"free Owner", L"free C", L"free B", L"free B1", L"free A"}));
}

// DeclareField ties a pointer variable to a name, compared without regard to case. The variable is
// filled when a component of that name joins the owner. It is cleared when that component leaves
// or is renamed, and filled again when a component takes the name back.
TEST(ComponentTest, AComponentFreedEarlyLeavesItsOwnerWhichHearsOfIt) {
    std::vector<std::wstring> journal;
    auto owner = std::make_unique<TRecorder>(nullptr, L"Owner", journal);
    TComponent* fieldA = nullptr;
    TComponent* fieldB = nullptr;
    owner->DeclareField(L"a", fieldA);  // names compare without regard to case
    owner->DeclareField(L"B", fieldB);
    auto* a = new TRecorder(owner.get(), L"A", journal);
    auto* b = new TRecorder(owner.get(), L"B", journal);
    EXPECT_EQ(fieldA, a);
    EXPECT_EQ(fieldB, b);

    // Freeing b on its own removes it from the owner's list and clears fieldB. It also notifies
    // the owner and A.
    delete b;
    EXPECT_EQ(owner->ComponentCount(), 1);
    EXPECT_EQ(owner->Components(0), a);
    EXPECT_EQ(fieldB, nullptr);
    EXPECT_EQ(fieldA, a);
    // The owner and the other owned components hear of it.
    EXPECT_EQ(Only(journal, L"Owner heard"), std::vector<std::wstring>{L"Owner heard B"});
    EXPECT_EQ(Only(journal, L"A heard"), std::vector<std::wstring>{L"A heard B"});

    // A rename moves the field along.
    a->SetName(L"Other");
    EXPECT_EQ(fieldA, nullptr);
    a->SetName(L"A");
    EXPECT_EQ(fieldA, a);

    // Fields are left alone while the owner itself goes.
    owner.reset();
    // After the owner is gone, only the pointer value is compared. The owner's teardown did not
    // clear the field.
    EXPECT_EQ(fieldA, a);
}

// An empty name can sit alongside "pnl_main". Renaming to a case variant of a taken name throws
// EComponentError and leaves the old, empty name in place.
TEST(ComponentTest, NamesAreUniqueWithinAnOwnerAndFoundWithoutRegardToCase) {
    std::vector<std::wstring> journal;
    TRecorder owner(nullptr, L"Owner", journal);
    auto* first = new TRecorder(&owner, L"pnl_main", journal);
    EXPECT_EQ(owner.FindComponent(L"PNL_MAIN"), first);
    EXPECT_EQ(owner.FindComponent(L"missing"), nullptr);
    auto* second = new TRecorder(&owner, L"", journal);
    EXPECT_THROW(second->SetName(L"Pnl_Main"), EComponentError);
    EXPECT_EQ(second->Name(), L"");
    second->SetName(L"wke");
    EXPECT_EQ(owner.FindComponent(L"WKE"), second);
}

// The watcher and the watched have different owners, so only FreeNotification links them.
TEST(ComponentTest, FreeNotificationReachesAComponentOfAnotherOwner) {
    std::vector<std::wstring> journal;
    auto left = std::make_unique<TRecorder>(nullptr, L"Left", journal);
    auto right = std::make_unique<TRecorder>(nullptr, L"Right", journal);
    auto* watcher = new TRecorder(left.get(), L"Watcher", journal);
    auto* watched = new TRecorder(right.get(), L"Watched", journal);
    watcher->FreeNotification(watched);
    delete watched;
    EXPECT_EQ(Only(journal, L"Watcher heard"), std::vector<std::wstring>{L"Watcher heard Watched"});
    // And the other way round: the watcher's end unhooks it.
    auto* again = new TRecorder(right.get(), L"Again", journal);
    watcher->FreeNotification(again);
    // Freeing the watcher removes its link to `again`. Freeing `again` afterwards therefore adds
    // no second "Watcher heard" line.
    delete watcher;
    delete again;  // must not tell the freed watcher
    EXPECT_EQ(Only(journal, L"Watcher heard").size(), 1u);
}

// The designing state reaches components already owned, and any component added later, until it is
// switched off.
TEST(ComponentTest, DesigningStateReachesEverythingOwned) {
    std::vector<std::wstring> journal;
    TRecorder owner(nullptr, L"Owner", journal);
    auto* child = new TRecorder(&owner, L"Child", journal);
    owner.SetDesigning(true);
    EXPECT_TRUE(child->ComponentState().Contains(csDesigning));
    auto* late = new TRecorder(&owner, L"Late", journal);
    EXPECT_TRUE(late->ComponentState().Contains(csDesigning));
    owner.SetDesigning(false);
    EXPECT_FALSE(child->ComponentState().Contains(csDesigning));
}

// Collects handler messages per test. TearDown clears the handler so the lambda that captures
// `this` cannot run after the fixture is gone.
class GuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetApplicationExceptionHandler([this](const std::exception& e) { Reported.push_back(ExceptionMessage(e)); });
    }
    void TearDown() override { SetApplicationExceptionHandler(nullptr); }
    std::vector<std::wstring> Reported;
};

// GuardBoundary returns true when the callable returns normally and false when it throws. The
// component Exception gives its message. The UTF-8 bytes in a std::exception's what() come back as
// the matching wide text. A thrown non-exception value is reported as "Unknown exception".
TEST_F(GuardTest, BoundaryGuardHandsExceptionsToTheApplicationHandler) {
    EXPECT_TRUE(GuardBoundary([] {}));
    EXPECT_FALSE(GuardBoundary([] { throw EInvalidOperation(L"Cannot focus a disabled or invisible window"); }));
    EXPECT_FALSE(GuardBoundary([] { throw std::runtime_error("plain \xE4\xB8\xAD"); }));  // UTF-8 text
    EXPECT_FALSE(GuardBoundary([] { throw 42; }));
    EXPECT_EQ(Reported, (std::vector<std::wstring>{L"Cannot focus a disabled or invisible window", L"plain \u4E2D",
                                                   L"Unknown exception"}));
}

// The handler itself throws, and that exception must not escape GuardBoundary either.
TEST_F(GuardTest, AFailingHandlerIsStoppedToo) {
    SetApplicationExceptionHandler([](const std::exception&) { throw std::runtime_error("handler failed"); });
    EXPECT_FALSE(GuardBoundary([] { throw Exception(L"first"); }));
}

// SwallowExceptions gives the same true/false result but never reaches the application handler.
TEST_F(GuardTest, SwallowDropsWithoutReporting) {
    EXPECT_FALSE(SwallowExceptions([] { throw Exception(L"dropped"); }));
    EXPECT_TRUE(SwallowExceptions([] {}));
    EXPECT_TRUE(Reported.empty());
}

}  // namespace
