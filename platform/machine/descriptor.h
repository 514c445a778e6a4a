#pragma once
// An owned file descriptor, closed when the object goes.

#include <memory>
#include <optional>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

namespace corv {

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }
    int release() { return std::exchange(fd_, -1); }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// A descriptor shared by its holders and closed when the last one lets go:
// a folder the machine holds across files while a file written into it may
// outlive the look-up that found it.
class SharedDescriptor {
public:
    SharedDescriptor() = default;
    explicit SharedDescriptor(Descriptor fd) : held_(std::make_shared<Held>(Held{std::move(fd), {}, {}})) {}

    int get() const { return held_ ? held_->fd.get() : -1; }
    bool valid() const { return get() >= 0; }
    explicit operator bool() const { return valid(); }
    // The device of what it holds, once a holder has asked the kernel.
    std::optional<dev_t> device() const { return held_ ? held_->device : std::nullopt; }
    void setDevice(dev_t device) const
    {
        if (held_)
            held_->device = device;
    }
    // A mode a file made in it was seen to come out with, the umask and any
    // default ACL of the folder notwithstanding.
    std::optional<mode_t> modeKept() const { return held_ ? held_->modeKept : std::nullopt; }
    void setModeKept(mode_t mode) const
    {
        if (held_)
            held_->modeKept = mode;
    }

private:
    struct Held {
        Descriptor fd;
        std::optional<dev_t> device;
        std::optional<mode_t> modeKept;
    };
    std::shared_ptr<Held> held_;
};

} // namespace corv
