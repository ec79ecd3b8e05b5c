// An owned COM interface pointer: released when it goes, never copied.
#pragma once

template <class T>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() {
        if (FPointer) FPointer->Release();
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;

    T* operator->() const { return FPointer; }
    T* Get() const { return FPointer; }
    explicit operator bool() const { return FPointer != nullptr; }
    // For the creating call's out parameter; the pointer must be empty.
    T** Out() { return &FPointer; }

private:
    T* FPointer = nullptr;
};
