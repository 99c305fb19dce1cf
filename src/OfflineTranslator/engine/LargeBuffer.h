#pragma once

// Storage for the large weight matrices. Every decoding step streams all
// decoder weights through the processor; on huge pages (where the system
// allows them) that runs markedly faster, with fewer TLB misses, and the
// model loads faster too, with a page fault per 2 MiB instead of per 4 KiB.

#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>
#include <sys/mman.h>
#include <type_traits>
#include <utility>
#include <vector>

namespace q7l::engine {

// Allocates as malloc does (without zeroing), or, when asked for huge
// pages, on 2 MiB boundaries with the huge page advice.
template <typename T> struct LargeAllocator {
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_copy_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;

    LargeAllocator() = default;
    explicit LargeAllocator(bool hugePages) noexcept : huge(hugePages) {}
    template <typename U>
    LargeAllocator(const LargeAllocator<U>& other) noexcept : huge(other.huge) {}

    T* allocate(std::size_t count) {
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T))
            throw std::bad_array_new_length();
        const std::size_t bytes = count * sizeof(T);
        if (!huge || bytes < hugePage) {
            if (void* p = std::malloc(bytes ? bytes : 1))
                return static_cast<T*>(p);
            throw std::bad_alloc();
        }
        const std::size_t rounded = (bytes + hugePage - 1) / hugePage * hugePage;
        void* p = std::aligned_alloc(hugePage, rounded);
        if (!p)
            throw std::bad_alloc();
        ::madvise(p, rounded, MADV_HUGEPAGE); // advice only; failure is harmless
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }

    // Items made without a value are left as they are: every buffer is
    // filled from the model file or a computation right after, so zeroing
    // it first would only cost time.
    template <typename U> void construct(U* p) noexcept(noexcept(U())) {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <typename U> bool operator==(const LargeAllocator<U>& other) const noexcept {
        return huge == other.huge;
    }

    bool huge = false;

private:
    static constexpr std::size_t hugePage = 2u << 20;
};

template <typename T> using LargeVector = std::vector<T, LargeAllocator<T>>;

} // namespace q7l::engine
