// The exceptions of the windowing layer and the one guard that stops them at
// every boundary the operating system or the engine calls into: window
// procedures, timer ticks, engine callbacks.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <utility>

// The base of the program's own exceptions: the text is UTF-16 as shown to the user.
class Exception : public std::exception {
public:
    explicit Exception(std::wstring message);
    const std::wstring& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FNarrow.c_str(); }

private:
    std::wstring FMessage;
    std::string FNarrow;  // UTF-8 copy for what()
};

// An operation that is not allowed in the object's current state.
class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};

// The UTF-16 text of any exception: Message() for ours, what() read as UTF-8 otherwise.
std::wstring ExceptionMessage(const std::exception& e);

// What happens to an exception that reached a boundary. The application object
// installs its handler here; without one the text is shown in a message box.
using TExceptionHandler = std::function<void(const std::exception&)>;
void SetApplicationExceptionHandler(TExceptionHandler handler);
const TExceptionHandler& ApplicationExceptionHandler();

// Hands the exception to the installed handler (or the default box). Never throws:
// a handler that throws is itself stopped here.
void HandleException(const std::exception& e) noexcept;

// Runs `body`; an exception it raises goes to HandleException and the guard
// returns false. Used at every place where the operating system or the engine
// calls into the program.
template <class Body>
bool GuardBoundary(Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
        return true;
    } catch (const std::exception& e) {
        HandleException(e);
    } catch (...) {
        HandleException(Exception(L"Unknown exception"));
    }
    return false;
}

// Runs `body` and discards whatever it raises, for the few places where
// failures are dropped on purpose.
template <class Body>
bool SwallowExceptions(Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
        return true;
    } catch (...) {
        return false;
    }
}
