/*
 * Runs each load on its own thread and keeps it as a Job under an id, with all job state guarded
 * by lock_. A finished job stays in jobs_ until Take moves it out, joins its thread and returns
 * the response. Cancel moves a job to cancelled_ instead, so the caller never waits; those threads
 * are joined later, by a following Start once they are done, or by Shutdown.
 */
#include "engine/net/Loader.h"

namespace pellium::net {

Loader& Loader::Instance() {
    static Loader loader;
    return loader;
}

Loader::~Loader() { Shutdown(); }

Loader::Id Loader::Start(Request request, HWND notify, UINT message) {
    std::vector<std::thread> finished;
    Id id;
    {
        std::lock_guard lock(lock_);
        ReapLocked(finished);
        // Ids wrap around and skip 0, so after the largest value the next id is 1.
        id = next_++;
        if (next_ == 0) next_ = 1;
        auto job = std::make_unique<Job>();
        // The worker keeps a raw pointer because the Job moves between jobs_ and cancelled_; it is
        // freed only after done is set, and from then on the worker uses only its own captures.
        Job* raw = job.get();
        jobs_[id] = std::move(job);
        raw->worker = std::thread([this, raw, request = std::move(request), notify, message, id] {
            Response response = Fetch(request, &raw->cancel);
            {
                std::lock_guard lock(lock_);
                raw->result = std::move(response);
                raw->done = true;
            }
            // A window gone meanwhile drops the post; the response waits for Cancel or Shutdown.
            PostMessageW(notify, message, 0, id);
        });
    }
    // Joined after the lock is released; these threads have set done and have only their posts
    // left.
    for (auto& t : finished) t.join();
    return id;
}

std::optional<Response> Loader::Take(Id id) {
    std::unique_ptr<Job> job;
    {
        std::lock_guard lock(lock_);
        auto it = jobs_.find(id);
        if (it == jobs_.end() || !it->second->done) return std::nullopt;
        job = std::move(it->second);
        jobs_.erase(it);
    }
    // Done means the worker has only its post left to make.
    if (job->worker.joinable()) job->worker.join();
    return std::move(job->result);
}

void Loader::Cancel(Id id) {
    std::lock_guard lock(lock_);
    auto it = jobs_.find(id);
    if (it == jobs_.end()) return;
    it->second->cancel.Cancel();
    // The worker still writes result and done through its pointer, so the Job is kept here until
    // it is reaped.
    cancelled_.push_back(std::move(it->second));
    jobs_.erase(it);
}

void Loader::ReapLocked(std::vector<std::thread>& finished) {
    std::erase_if(cancelled_, [&](std::unique_ptr<Job>& job) {
        if (!job->done) return false;
        finished.push_back(std::move(job->worker));
        return true;
    });
}

// Jobs are moved out under the lock but cancelled and joined outside it: each worker takes lock_
// to store its result and would wait forever on a lock held through the join.
void Loader::Shutdown() {
    std::vector<std::unique_ptr<Job>> all;
    {
        std::lock_guard lock(lock_);
        for (auto& [id, job] : jobs_) all.push_back(std::move(job));
        jobs_.clear();
        for (auto& job : cancelled_) all.push_back(std::move(job));
        cancelled_.clear();
    }
    for (auto& job : all) job->cancel.Cancel();
    for (auto& job : all)
        if (job->worker.joinable()) job->worker.join();
}

std::size_t Loader::Running() {
    std::lock_guard lock(lock_);
    std::size_t n = 0;
    // Finished loads waiting for Take do not count.
    for (auto& [id, job] : jobs_) n += !job->done;
    for (auto& job : cancelled_) n += !job->done;
    return n;
}

}  // namespace pellium::net
