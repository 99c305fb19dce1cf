#pragma once

#include <optional>
#include <variant>

// The direction in which content travels during a transition.
enum class SlideDirection { left, right, up, down };

// How the main flow area changes from one view to another. Durations are
// seconds; `scale` is a factor of the view size, `dimmingAlpha` an opacity
// from 0 to 1, `drag` and `push` fractions of the container's width (left,
// right) or height (up, down). An absent optional leaves that effect out.
namespace transition {
// The views fade into each other.
struct Crossfade {
    double duration;
};
// Both views move by one container size.
struct Slide {
    SlideDirection direction;
    double duration;
};
// The outgoing view slides away on top and uncovers the incoming view,
// which grows from a smaller, trailing, darkened state.
struct Reveal {
    SlideDirection direction;
    double duration;
    std::optional<double> scale;
    std::optional<double> dimmingAlpha;
    std::optional<double> drag;
};
// The incoming view slides in on top and covers the outgoing view, which
// shrinks, moves a little the same way and darkens.
struct Cover {
    SlideDirection direction;
    double duration;
    std::optional<double> scale;
    std::optional<double> dimmingAlpha;
    std::optional<double> push;
};
// The views are swapped at once.
struct None {};
} // namespace transition

using TransitionAnimation = std::variant<transition::Crossfade, transition::Slide,
                                         transition::Reveal, transition::Cover, transition::None>;
