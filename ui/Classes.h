// The object model under every window and component: the root object, small
// sets, the notify event and the component with its owner.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "Exceptions.h"

// Root of the class tree. Objects of the layer have identity and are never copied.
class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

// A set of enumeration members (at most 64), the way the layer's flags are kept.
template <class E>
class TSet {
public:
    constexpr TSet() = default;
    constexpr TSet(std::initializer_list<E> items) {
        for (E item : items) Include(item);
    }
    constexpr bool Contains(E item) const { return (FBits & Bit(item)) != 0; }
    constexpr TSet& Include(E item) {
        FBits |= Bit(item);
        return *this;
    }
    constexpr TSet& Exclude(E item) {
        FBits &= ~Bit(item);
        return *this;
    }
    constexpr bool Empty() const { return FBits == 0; }
    constexpr std::uint64_t Bits() const { return FBits; }
    constexpr bool operator==(const TSet&) const = default;

private:
    static constexpr std::uint64_t Bit(E item) { return std::uint64_t{1} << static_cast<unsigned>(item); }
    std::uint64_t FBits = 0;
};

// An event without arguments besides its sender.
using TNotifyEvent = std::function<void(TObject* Sender)>;

enum TComponentStateFlag { csLoading, csReading, csDestroying, csDesigning };
using TComponentState = TSet<TComponentStateFlag>;

enum TOperation { opInsert, opRemove };

// A component with a name, a tag and an owner. The owner destroys what it owns
// when it is destroyed itself, newest first; a component that goes earlier
// (for instance a browser control that frees itself) takes itself out of its
// owner's list and the owner hears of it through Notification.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;

    TComponent* Owner() const { return FOwner; }

    const std::wstring& Name() const { return FName; }
    void SetName(const std::wstring& Value);

    std::intptr_t Tag() const { return FTag; }
    void SetTag(std::intptr_t Value) { FTag = Value; }

    TComponentState ComponentState() const { return FComponentState; }
    // Marks this component and everything it owns as being designed (no engine
    // windows, placeholder painting). The form designer's switch; tests use it.
    void SetDesigning(bool Value);
    // The form reader brackets its work with these.
    void SetLoading(bool Value);

    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int Index) const { return FComponents.at(static_cast<std::size_t>(Index)); }
    // Case-insensitive, as component names are.
    TComponent* FindComponent(const std::wstring& AName) const;

    void InsertComponent(TComponent* AComponent);
    void RemoveComponent(TComponent* AComponent);
    // Destroys every owned component, newest first.
    void DestroyComponents();

    // Asks to be told (through Notification with opRemove) when AComponent goes,
    // for references that cross owners.
    void FreeNotification(TComponent* AComponent);
    void RemoveFreeNotification(TComponent* AComponent);

    // Ties a pointer field of this owner to the owned component of that name: it is
    // set when such a component is inserted or named, and cleared when it goes.
    template <class T>
    void DeclareField(const std::wstring& FieldName, T*& Field) {
        T** slot = &Field;
        AddFieldReference(FieldName, [slot] { return static_cast<TComponent*>(*slot); },
                          [slot](TComponent* value) { *slot = dynamic_cast<T*>(value); });
    }

    // Called once by the form reader after all properties were set; ends csLoading.
    virtual void Loaded();

protected:
    virtual void Notification(TComponent* AComponent, TOperation Operation);
    // Sets csDestroying on this component and on everything it owns.
    void Destroying();

private:
    struct FieldReference {
        std::wstring name;
        std::function<TComponent*()> get;
        std::function<void(TComponent*)> set;
    };

    void AddFieldReference(const std::wstring& name, std::function<TComponent*()> get,
                           std::function<void(TComponent*)> set);
    void SetReference(TComponent* component, bool assign);

    TComponent* FOwner = nullptr;
    std::wstring FName;
    std::intptr_t FTag = 0;
    TComponentState FComponentState;
    std::vector<TComponent*> FComponents;       // owned, in creation order
    std::vector<TComponent*> FFreeNotifies;     // told when this one goes, not owned
    std::vector<FieldReference> FFieldReferences;
};

// A name clash or another misuse of components.
class EComponentError : public Exception {
public:
    using Exception::Exception;
};

// Compares names the way component names are compared: without regard to case.
bool SameText(const std::wstring& a, const std::wstring& b);
