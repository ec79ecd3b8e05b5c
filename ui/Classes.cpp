/*
 * Keeps the ownership tree of components. Each component lists what it owns in creation order,
 * destroys it newest first when it goes itself, and can link with components of other owners so
 * that whichever goes first tells the other. Names are unique within one owner without regard to
 * case. An owner can tie pointer fields to owned components by name, so that insertion, renaming
 * and removal keep those fields current. An insert or a remove is passed down through Notification
 * to everything the owner holds, so a reference anywhere below it can be dropped.
 */
#include "Classes.h"

#include <algorithm>

// An ordinal comparison with case ignored and no locale rules. Both lengths are passed, so
// "Button1" and "BUTTON1" match but "Button1" and "Button10" do not.
bool SameText(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

TComponent::TComponent(TComponent* AOwner) {
    if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
    // Marks the whole owned subtree as csDestroying first, so that SetReference and realignment
    // leave alone fields and layouts that are being torn down.
    Destroying();
    // Whoever asked to hear of our end hears it now, while we are still a component.
    const std::vector<TComponent*> listeners = std::move(FFreeNotifies);
    for (TComponent* listener : listeners) {
        auto& back = listener->FFreeNotifies;
        back.erase(std::remove(back.begin(), back.end(), this), back.end());
        listener->Notification(this, opRemove);
    }
    DestroyComponents();
    // The owner goes last. Its Notification lets its other components drop references to this one,
    // and its field tied to this name is cleared unless the owner itself is being destroyed.
    if (FOwner) FOwner->RemoveComponent(this);
}

void TComponent::SetName(const std::wstring& Value) {
    if (Value == FName) return;
    if (!Value.empty() && FOwner) {
        // A clash with another component throws before anything changes. Renaming by case alone
        // ("btn" to "Btn") passes because the match is this component itself.
        if (TComponent* other = FOwner->FindComponent(Value); other && other != this)
            throw EComponentError(L"A component named " + Value + L" already exists");
    }
    // Fields tied to the old name are cleared before the name changes, and fields tied to the new
    // name are set after it.
    if (FOwner) FOwner->SetReference(this, false);
    FName = Value;
    if (FOwner) FOwner->SetReference(this, true);
}

void TComponent::SetDesigning(bool Value) {
    if (Value)
        FComponentState.Include(csDesigning);
    else
        FComponentState.Exclude(csDesigning);
    // Recursive, so the whole owned subtree follows.
    for (TComponent* component : FComponents) component->SetDesigning(Value);
}

void TComponent::SetLoading(bool Value) {
    if (Value) {
        FComponentState.Include(csLoading);
        FComponentState.Include(csReading);
    } else {
        FComponentState.Exclude(csLoading);
        FComponentState.Exclude(csReading);
    }
}

TComponent* TComponent::FindComponent(const std::wstring& AName) const {
    // An empty name never matches, so unnamed components neither clash nor can be found. Otherwise
    // the first match in creation order wins.
    if (AName.empty()) return nullptr;
    for (TComponent* component : FComponents)
        if (SameText(component->FName, AName)) return component;
    return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
    // Inserting a component this owner already holds does nothing. A component held elsewhere
    // leaves its old owner first, and a duplicate name throws EComponentError.
    if (!AComponent || AComponent->FOwner == this) return;
    if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
    if (!AComponent->FName.empty() && FindComponent(AComponent->FName))
        throw EComponentError(L"A component named " + AComponent->FName + L" already exists");
    FComponents.push_back(AComponent);
    AComponent->FOwner = this;
    // New components take on the owner's design state.
    if (FComponentState.Contains(csDesigning)) AComponent->SetDesigning(true);
    SetReference(AComponent, true);
    Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
    if (!AComponent || AComponent->FOwner != this) return;
    // Notification runs while the component is still listed and owned, so handlers see the tree as
    // it was.
    Notification(AComponent, opRemove);
    SetReference(AComponent, false);
    FComponents.erase(std::remove(FComponents.begin(), FComponents.end(), AComponent), FComponents.end());
    AComponent->FOwner = nullptr;
}

void TComponent::DestroyComponents() {
    // Newest first. Each one takes itself out of the list as it goes, through
    // RemoveComponent in its own destructor; it is taken out here first so that
    // the list is right even while its destructor runs.
    while (!FComponents.empty()) {
        TComponent* component = FComponents.back();
        RemoveComponent(component);
        // The destructor's own RemoveComponent call now finds no owner and returns.
        delete component;
    }
}

void TComponent::FreeNotification(TComponent* AComponent) {
    if (!AComponent || AComponent == this) return;
    // Links are kept on both sides and never doubled; a component cannot link to itself.
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent) == FFreeNotifies.end())
        FFreeNotifies.push_back(AComponent);
    if (std::find(AComponent->FFreeNotifies.begin(), AComponent->FFreeNotifies.end(), this) ==
        AComponent->FFreeNotifies.end())
        AComponent->FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* AComponent) {
    if (!AComponent) return;
    FFreeNotifies.erase(std::remove(FFreeNotifies.begin(), FFreeNotifies.end(), AComponent), FFreeNotifies.end());
    auto& back = AComponent->FFreeNotifies;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
}

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
    // The pointer is about to dangle, so the link in both directions goes with it.
    if (Operation == opRemove && AComponent) RemoveFreeNotification(AComponent);
    // Everything this component owns may hold a reference to the one that goes.
    const std::vector<TComponent*> owned = FComponents;
    // Handlers may change the owned list, so a copy is walked; the component that is going is
    // skipped.
    for (TComponent* component : owned)
        if (component != AComponent) component->Notification(AComponent, Operation);
}

void TComponent::Loaded() { SetLoading(false); }

void TComponent::Destroying() {
    // This makes the call idempotent. Each owned component's destructor calls it again and returns
    // at once.
    if (FComponentState.Contains(csDestroying)) return;
    FComponentState.Include(csDestroying);
    for (TComponent* component : FComponents) component->Destroying();
}

void TComponent::AddFieldReference(const std::wstring& name, std::function<TComponent*()> get,
                                   std::function<void(TComponent*)> set) {
    FFieldReferences.push_back({name, std::move(get), std::move(set)});
    // A component that already carries the name fills the field at once, so a field can be
    // declared before or after its component is made.
    if (TComponent* existing = FindComponent(name)) FFieldReferences.back().set(existing);
}

void TComponent::SetReference(TComponent* component, bool assign) {
    // While the owner itself is going, the fields of its outer classes may be
    // gone already: leave them alone.
    if (FComponentState.Contains(csDestroying) || component->FName.empty()) return;
    // Several fields may share one name. On removal, only a field that still points at the
    // component that is going is cleared.
    for (FieldReference& field : FFieldReferences) {
        if (!SameText(field.name, component->FName)) continue;
        if (assign)
            field.set(component);
        else if (field.get() == component)
            field.set(nullptr);
    }
}
