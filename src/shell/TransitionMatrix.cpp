/*
 * Picks the main flow area's animation from the exact runtime types of the outgoing and incoming
 * controllers. The base matrix never animates. The flow matrix gives nothing for an empty area, a
 * leftward Reveal when both types are among its five translator controllers, and a crossfade
 * otherwise.
 */
#include "shell/TransitionMatrix.h"

#include "flows/translators/audio/AudioTranscriberController.h"
#include "flows/translators/doc/DocTranslatorController.h"
#include "flows/translators/image/ImageTranslatorController.h"
#include "flows/translators/site/SiteTranslatorController.h"
#include "flows/translators/text/TextTranslatorController.h"

#include <algorithm>

TransitionAnimation BaseTransitionMatrix::transition(std::optional<std::type_index>,
                                                     std::type_index) const {
    return transition::None{};
}

FlowTransitionMatrix::FlowTransitionMatrix()
    : m_translatorOrder{typeid(TextTranslatorController), typeid(DocTranslatorController),
                        typeid(ImageTranslatorController), typeid(SiteTranslatorController),
                        typeid(AudioTranscriberController)} {}

TransitionAnimation FlowTransitionMatrix::transition(std::optional<std::type_index> from,
                                                     std::type_index to) const {
    if (!from)
        return transition::None{};
    // Exact classes: a subclass of a translator screen is not one.
    const auto listed = [this](std::type_index type) {
        // Only membership matters, not position in the list. Example: text to image and image to
        // text both give the same Reveal, while image to any unlisted controller, in either
        // direction, gives the crossfade.
        return std::find(m_translatorOrder.begin(), m_translatorOrder.end(), type) !=
               m_translatorOrder.end();
    };
    if (!listed(*from) || !listed(to))
        return transition::Crossfade{0.2};
    return transition::Reveal{SlideDirection::left, 0.3, 0.9, 0.15, 0.05};
}
