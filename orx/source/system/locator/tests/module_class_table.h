// Every class id the services module answers: the switch that answers it and the interfaces its
// objects answer besides 0, the first naming the primary one.
#pragma once

#include <iterator>

#include "orx/iobject.h"

namespace module_classes {

enum class Switch { kSerialization, kSystem, kRemoting, kRootLocator };

struct ModuleClass {
    orx::clsid_t class_id;
    Switch owner;
    // Unused places are 0.
    orx::iid_t interfaces[5];
};

inline constexpr ModuleClass kModuleClasses[] = {
    {0x7BBEDF0D, Switch::kSerialization, {0x239FC1DB, 0x08C25A9C}},
    {0x79131E29, Switch::kSerialization, {0x16FB48D6, 0x7CC64BFF}},
    {0x66053A85, Switch::kSerialization, {0xE2F30FB9}},
    {0xA5FD79B7, Switch::kSerialization, {0xED899BA4}},
    {0x0D08A85C, Switch::kSerialization, {0x2D52630A, 0xFA2D0570}},
    {0x624D978F, Switch::kSerialization, {0x570372FA}},
    {0x6332D8FD, Switch::kSerialization, {0x47EAA67D}},
    {0x3138F78D, Switch::kSerialization, {0x6E70FD8A}},
    {0x51EFB850, Switch::kSerialization, {0xCFD465F9}},
    {0x1B494082, Switch::kSystem, {0x0BAD44EB, 0x25854FBA, 0xFE614BF3}},
    {0x81AC2EDF, Switch::kSystem, {0xA574505F, 0x3A5CCEFF, 0x9B94957F, 0xDAF44635, 0xE6F54175}},
    {0x16FAFD30, Switch::kSystem, {0x6EF3329B, 0xFA0CE748}},
    {0x3D3C6B28, Switch::kSystem, {0x029286C5, 0x46295B21}},
    {0x45D26B24, Switch::kSystem, {0x029286C5}},
    {0x4887D3F5, Switch::kSystem, {0xDCF1A7DF}},
    {0x50346620, Switch::kSystem, {0x8B877874}},
    {0x50BCFEFB, Switch::kSystem, {0x140002B4}},
    {0x525425F5, Switch::kSystem, {0xA53230CB, 0xFE7DA4E6}},
    {0x59E90960, Switch::kSystem, {0x75D05098, 0xA96F285B, 0x3E301F74}},
    {0x88130F32, Switch::kSystem, {0x58FA01BF, 0x7E948C48, 0x9375D75A, 0xFE5341D4, 0xFE614BF3}},
    {0x9EC3658A, Switch::kSystem, {0x029286C5, 0x70C7905A}},
    {0xA762E747, Switch::kSystem, {0x1DAA4E9A, 0x128A5ADA, 0xCDF64FDF, 0xD70A98E2, 0xFE614BF3}},
    {0xB493890B, Switch::kSystem, {0x140002B4}},
    {0xC916B7E2, Switch::kSystem, {0x9AEB6639}},
    {0xCA52FE06, Switch::kSystem, {0xA53230CB, 0xFE7DA4E6}},
    {0xCFC85774, Switch::kSystem, {0x4ECB4CA0}},
    {0xD175B2A3, Switch::kSystem, {0x029286C5, 0xC0D69049}},
    {0xD7F83506, Switch::kSystem, {0xA53230CB, 0x9F0EFFD8, 0xFE7DA4E6}},
    {0xE7E1F030, Switch::kSystem, {0x029286C5, 0xFFE4F9EC}},
    {0xE8A0F48B, Switch::kSystem, {0xA53230CB, 0xFE7DA4E6}},
    // The timers, answered by the system switch through the timer's own.
    {0x002849BC, Switch::kSystem, {0xCCD50778}},
    {0x0BD71EB0, Switch::kSystem, {0xCCD50778}},
    {0x2839FB5E, Switch::kRemoting, {0x75D05098, 0xA96F285B}},
    {0x27C14243, Switch::kRootLocator, {0x84B5BC07, 0xFE614BF3}},
};

// Nine serialization classes, twenty-one system ones (the timers among them), the remoting
// class and the root locator.
static_assert(std::size(kModuleClasses) == 34);

// The row of `class_id`; null when the module has none.
inline const ModuleClass* FindModuleClass(orx::clsid_t class_id)
{
    for (const ModuleClass& c : kModuleClasses) {
        if (c.class_id == class_id)
            return &c;
    }
    return nullptr;
}

}  // namespace module_classes
