#pragma once
// How a step behind the platform's numbered run-time errors says that it
// could not be done: it returns Result<T> (Result<> when there is no value),
// which holds either the value or a Failure. A Failure's reason is written for
// a person and names what failed ("cannot open x.bin: No such file or
// directory"); its code, where a caller must tell failures apart, is a value
// of an enum of the layer that made it (0 when there is none).
//
// The platform's own surface keeps its forms: the machine raises the
// numbered errors (errors.h) and the LZ calls return their negative codes.

#include <QString>
#include <cassert>
#include <utility>
#include <variant>

namespace corv {

struct Failure {
    QString reason;
    int code = 0;
};

template <class T = void> class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const
    {
        assert(ok());
        return std::get<0>(state_);
    }
    T& value()
    {
        assert(ok());
        return std::get<0>(state_);
    }
    const T* operator->() const { return &value(); }
    const T& operator*() const { return value(); }

    const Failure& failure() const
    {
        assert(!ok());
        return std::get<1>(state_);
    }
    // The reason of a failure; empty when it succeeded.
    QString error() const { return ok() ? QString() : failure().reason; }
    int code() const { return ok() ? 0 : failure().code; }
    // Without the value: done, or the same failure.
    Result<void> withoutValue() const;

private:
    std::variant<T, Failure> state_;
};

template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : failure_(std::move(failure)), ok_(false) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const Failure& failure() const
    {
        assert(!ok_);
        return failure_;
    }
    QString error() const { return failure_.reason; }
    int code() const { return failure_.code; }

private:
    Failure failure_;
    bool ok_ = true;
};

template <class T> Result<void> Result<T>::withoutValue() const
{
    if (ok())
        return {};
    return failure();
}

} // namespace corv
