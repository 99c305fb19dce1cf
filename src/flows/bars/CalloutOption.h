#pragma once

#include <QString>
#include <concepts>
#include <ranges>

// A value that the toolbar's option callout can list: every value in order,
// equality, and the title shown for a value.
template <typename T>
concept CalloutOption = std::equality_comparable<T> && requires(const T& value) {
    { T::allCases() } -> std::ranges::range;
    { value.title() } -> std::convertible_to<QString>;
};
