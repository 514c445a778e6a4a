#pragma once
// Byte sinks of the LZ calls beyond the codec's own: one that writes from a
// thread of its own, and one that shows the bytes to an observer on the way.

#include "platform/lz/lz.h"
#include "platform/lz/szdd.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace corv {

// Writes to a descriptor from a thread of its own, so that the kernel's work
// on one block (page allocation, copying, the file system's bookkeeping)
// overlaps the decoding of the next instead of following it. write() copies
// the block into whichever of two buffers the thread is not writing and
// returns; a failed write is reported by the next write() or by finish().
class OverlappedFdSink : public szdd::ByteSink {
public:
    explicit OverlappedFdSink(int fd) : fd_(fd), thread_([this] { writeBlocks(); }) {}
    ~OverlappedFdSink() override { finish(); }

    bool write(std::span<const std::uint8_t> bytes) override
    {
        std::vector<std::uint8_t>& block = blocks_[next_];
        {
            std::unique_lock lock(mutex_);
            // Block `next_` is free once the thread has taken the other one.
            changed_.wait(lock, [this] { return queued_ < 0 && writing_ != next_; });
            if (failed_)
                return false;
        }
        block.assign(bytes.begin(), bytes.end());
        {
            std::lock_guard lock(mutex_);
            queued_ = next_;
        }
        changed_.notify_all();
        next_ ^= 1;
        return true;
    }

    // Waits until every block is written; false when a write failed.
    bool finish()
    {
        if (thread_.joinable()) {
            {
                std::lock_guard lock(mutex_);
                stopping_ = true;
            }
            changed_.notify_all();
            thread_.join();
        }
        return !failed_;
    }

private:
    void writeBlocks()
    {
        szdd::FdSink sink(fd_);
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return queued_ >= 0 || stopping_; });
            if (queued_ < 0)
                return;
            writing_ = std::exchange(queued_, -1);
            const bool skip = failed_; // after a failure nothing more is written
            lock.unlock();
            changed_.notify_all();
            const bool ok = !skip && sink.write(blocks_[writing_]);
            lock.lock();
            failed_ = !ok;
            writing_ = -1;
            changed_.notify_all();
        }
    }

    int fd_;
    std::vector<std::uint8_t> blocks_[2];
    int next_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    int queued_ = -1, writing_ = -1; // block indexes, -1 for none
    bool stopping_ = false, failed_ = false;
    std::thread thread_; // last: starts once the rest is set up
};

// A sink that shows each write to an observer before it passes it on.
class ObservedSink : public szdd::ByteSink {
public:
    ObservedSink(szdd::ByteSink& sink, const LzObserver& observe) : sink_(sink), observe_(observe) {}
    bool write(std::span<const std::uint8_t> bytes) override
    {
        observe_(bytes);
        return sink_.write(bytes);
    }

private:
    szdd::ByteSink& sink_;
    const LzObserver& observe_;
};

} // namespace corv
