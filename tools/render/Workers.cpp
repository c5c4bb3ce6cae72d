/*
 * Runs one job on a fixed team made of background threads plus the calling thread. A single mutex
 * guards the shared job pointer, the generation counter, the count of running workers, the stop
 * flag and the first failure. run publishes the job and raises the generation, which wakes every
 * loop. It then runs worker 0 itself and waits until the running count reaches zero. Each loop
 * waits for a new generation, runs its own index, records a failure if it throws and counts itself
 * done. The destructor sets stopping and joins every thread.
 */
#include "render/Workers.h"

#include <algorithm>

namespace kelvarin::render
{
BlockWorkers::BlockWorkers(int numWorkers) : numWorkers(std::max(1, numWorkers))
{
    // Worker 0 is the caller, so 4 workers start threads only for indices 1 to 3.
    for (int worker = 1; worker < this->numWorkers; ++worker)
        threads.emplace_back([this, worker] { loop(worker); });
}

BlockWorkers::~BlockWorkers()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    started.notify_all();
    for (auto& thread : threads)
        thread.join();
}

void BlockWorkers::run(const std::function<void(int)>& job)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        currentJob = &job;
        // Set under the same lock as the generation change, so no thread can count itself done
        // before the count exists.
        running = numWorkers - 1;
        failure = nullptr;
        ++generation;
    }
    started.notify_all();

    std::exception_ptr ownFailure;
    try
    {
        job(0);
    }
    catch (...)
    {
        ownFailure = std::current_exception();
    }

    std::unique_lock<std::mutex> lock(mutex);
    // It waits even when job(0) threw, so no thread is still calling the job when run returns. The
    // caller's own exception is rethrown ahead of a worker's.
    finished.wait(lock, [this] { return running == 0; });
    currentJob = nullptr;
    if (ownFailure)
        std::rethrow_exception(ownFailure);
    if (failure)
        std::rethrow_exception(failure);
}

void BlockWorkers::loop(int worker)
{
    // Starts equal to the initial generation, so a new thread waits for the first run and runs
    // each generation once.
    std::uint64_t seen = 0;
    for (;;)
    {
        const std::function<void(int)>* job = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex);
            started.wait(lock, [&] { return stopping || generation != seen; });
            if (stopping)
                return;
            seen = generation;
            job = currentJob;
        }

        std::exception_ptr caught;
        try
        {
            (*job)(worker);
        }
        catch (...)
        {
            caught = std::current_exception();
        }

        {
            std::lock_guard<std::mutex> lock(mutex);
            // Only the first exception from the workers is kept.
            if (caught && !failure)
                failure = caught;
            --running;
        }
        finished.notify_one();
    }
}
} // namespace kelvarin::render
