#pragma once
#include <memory>

namespace korvanta {

template <auto Fn> struct CFree {
    template <class T> void operator()(T *p) const noexcept {
        if (p) Fn(p);
    }
};

/// Owner of a C library handle, freed with its library's own function.
template <class T, auto Fn> using CHandle = std::unique_ptr<T, CFree<Fn>>;

} // namespace korvanta
