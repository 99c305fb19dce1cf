#pragma once

#include "commonui/transition/TransitionAnimation.h"

#include <optional>
#include <typeindex>
#include <vector>

// Chooses the animation with which the main flow area changes controllers,
// from the exact classes of the outgoing controller (none when the area is
// empty) and the incoming one. No side effects.
class TransitionMatrix {
public:
    virtual ~TransitionMatrix() = default;
    virtual TransitionAnimation transition(std::optional<std::type_index> from,
                                           std::type_index to) const = 0;
};

// Swaps at once for every pair.
class BaseTransitionMatrix : public TransitionMatrix {
public:
    TransitionAnimation transition(std::optional<std::type_index> from,
                                   std::type_index to) const override;
};

// The main window's matrix: between two translator screens the outgoing
// screen reveals the incoming one to the left (whichever way along the list
// the user moves); to or from any other screen a short crossfade; nothing
// to animate when the area was empty.
class FlowTransitionMatrix : public BaseTransitionMatrix {
public:
    FlowTransitionMatrix();

    TransitionAnimation transition(std::optional<std::type_index> from,
                                   std::type_index to) const override;

    // The translator screens' controller classes: text, document, image,
    // web page, audio.
    const std::vector<std::type_index>& translatorOrder() const { return m_translatorOrder; }

private:
    std::vector<std::type_index> m_translatorOrder;
};
