/*
 * Maps two integers to one of four check factories, two check kinds times two mask formats. The
 * format is tested first, so the switch on the kind only has to pick a template, and an unknown
 * value of either throws before a factory is made.
 */
#include "um/check_factory.h"

#include "um/check_factories.h"
#include "um/joint_url_masks.h"
#include "um/legacy_url_masks.h"

namespace um::easy {

std::shared_ptr<CheckFactoryI> CreateCheckFactory(std::int32_t kind, std::int32_t format)
{
    using db::mask::JointURLMasks;
    using db::mask::LegacyURLMasks;
    // Once the next test has passed, a false `joint` can only mean Legacy.
    const bool joint = format == static_cast<std::int32_t>(MaskFormat::Joint);
    if (!joint && format != static_cast<std::int32_t>(MaskFormat::Legacy))
        throw Error("Not implemented yet");
    switch (kind) {
    case static_cast<std::int32_t>(CheckKind::DeterministicAntiPhishing):
        if (joint)
            return std::make_shared<DAPCheckFactory<JointURLMasks>>();
        return std::make_shared<DAPCheckFactory<LegacyURLMasks>>();
    case static_cast<std::int32_t>(CheckKind::ParentalControl):
        if (joint)
            return std::make_shared<ParCtlCheckFactory<JointURLMasks>>();
        return std::make_shared<ParCtlCheckFactory<LegacyURLMasks>>();
    default:
        throw Error("Not implemented yet");
    }
}

}  // namespace um::easy
