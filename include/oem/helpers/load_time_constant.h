// A constant that the library builds while it loads. Building it never throws, since nothing
// could catch an exception there: a value that cannot be built for lack of memory makes its
// first use throw std::bad_alloc instead, inside the exported call that needs it.
#pragma once

#include <new>
#include <optional>

namespace qd_sdk {

template <class T>
class LoadTimeConstant {
public:
    template <class... Args>
    explicit LoadTimeConstant(const Args&... args) noexcept
    {
        try {
            value_.emplace(args...);
        } catch (...) {
        }
    }
    LoadTimeConstant(const LoadTimeConstant&) = delete;
    LoadTimeConstant& operator=(const LoadTimeConstant&) = delete;

    const T& Get() const
    {
        if (!value_)
            throw std::bad_alloc();
        return *value_;
    }

private:
    std::optional<T> value_;
};

}  // namespace qd_sdk
