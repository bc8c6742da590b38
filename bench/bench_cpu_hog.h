// Busy threads on every core beside a measurement, at the measuring thread's own priority: the
// machine as loaded as `stress-ng --cpu $(nproc)` leaves it, without a tool to install.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace vorlen::bench {

class CpuHog {
public:
    explicit CpuHog(unsigned threads = std::thread::hardware_concurrency()) {
        for (unsigned i = 0; i < threads; ++i) {
            _threads.emplace_back([this, i] {
                uint64_t x = i + 1;
                while (!_stop.load(std::memory_order_relaxed)) {
                    for (int k = 0; k < 4096; ++k) {
                        x = x * 6364136223846793005ULL + 1442695040888963407ULL;
                    }
                    _sink.fetch_add(x & 1, std::memory_order_relaxed);
                }
            });
        }
    }
    ~CpuHog() {
        _stop = true;
        for (std::thread& t : _threads) {
            t.join();
        }
    }
    CpuHog(const CpuHog&) = delete;
    CpuHog& operator=(const CpuHog&) = delete;

private:
    std::atomic<bool> _stop{false};
    std::atomic<uint64_t> _sink{0};
    std::vector<std::thread> _threads;
};

}  // namespace vorlen::bench
