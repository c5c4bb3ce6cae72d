#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvarin::render
{
// A fixed team of threads that run one job per block and meet at a barrier after it, as a
// host's audio threads do. The calling thread is worker 0 and takes its share too.
class BlockWorkers
{
public:
    explicit BlockWorkers(int numWorkers);
    ~BlockWorkers();

    BlockWorkers(const BlockWorkers&) = delete;
    BlockWorkers& operator=(const BlockWorkers&) = delete;

    int size() const { return numWorkers; }

    // Runs job(worker) on every worker and returns when all have finished. An exception
    // thrown by any worker is rethrown here.
    void run(const std::function<void(int worker)>& job);

private:
    void loop(int worker);

    int numWorkers;
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable started, finished;
    const std::function<void(int)>* currentJob = nullptr;
    std::uint64_t generation = 0;
    int running = 0;
    bool stopping = false;
    std::exception_ptr failure;
};
} // namespace kelvarin::render
