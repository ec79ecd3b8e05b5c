// Loads on worker threads. A finished load posts `message` to the window that
// asked for it, with the load's id as LPARAM; that window's thread then takes
// the response. No worker touches anything but its own request and response.
#pragma once

#include "engine/net/Fetch.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace pellium::net {

class Loader {
public:
    using Id = std::uint32_t;

    static Loader& Instance();

    Id Start(Request request, HWND notify, UINT message);
    // The response of a finished load (once); nothing while it runs or after Cancel.
    std::optional<Response> Take(Id id);
    // Ends a load early and drops its response; never waits for the worker.
    void Cancel(Id id);
    // Cancels every load and waits for every worker: before the library goes.
    void Shutdown();
    std::size_t Running();

    ~Loader();

private:
    struct Job {
        std::thread worker;
        CancelToken cancel;
        std::optional<Response> result;
        bool done = false;
    };
    void ReapLocked(std::vector<std::thread>& finished);

    std::mutex lock_;
    std::map<Id, std::unique_ptr<Job>> jobs_;
    std::vector<std::unique_ptr<Job>> cancelled_;  // running on after Cancel, joined later
    Id next_ = 1;
};

}  // namespace pellium::net
