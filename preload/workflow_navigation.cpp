/*
 * Keeps track of which page the user is on in each area. Areas other than the editor keep one
 * index each in areaPage. The editor keeps one index per row and column of editorPage, where the
 * row comes from the source type and the column from the oscillator, so each target remembers its
 * own page. step cycles through the list from areaPages, chooseOsc jumps to another oscillator of
 * the same type and keeps the page, and knobFx walks the editor through its targets.
 */
#include "zolt/workflow_navigation.h"

namespace zolt::mpc {

namespace {

// Row of editorPage for an editor type: type - 1 for 1..5, the last row for
// type 0 (Off).
std::uint32_t editorRow(std::uint32_t type)
{
    // Types beyond noiseType are also treated as Off.
    if (type == 0 || type > noiseType)
        return editorTypeCount - 1;
    return type - 1;
}

// Column of editorPage: the oscillator, or 0 for the noise source.
std::uint32_t editorColumn(std::uint32_t type, std::uint32_t slot)
{
    return type == noiseType ? 0 : slot % oscillatorCount;
}

} // namespace

Area WorkflowNavigation::currentArea() const
{
    // An out-of-range area reads as Library.
    return area < areaCount ? static_cast<Area>(area) : Area::Library;
}

std::uint32_t& WorkflowNavigation::indexSlot()
{
    if (currentArea() != Area::Editor)
        return areaPage[area % areaCount];
    return editorPage[editorRow(type)][editorColumn(type, slot)];
}

std::uint32_t WorkflowNavigation::index() const
{
    if (currentArea() != Area::Editor)
        return areaPage[area % areaCount];
    return editorPage[editorRow(type)][editorColumn(type, slot)];
}

Page WorkflowNavigation::page() const
{
    const PageList list = areaPages(currentArea(), type, slot);
    // The index is taken modulo the list length, so an index kept from a longer list still picks a
    // page.
    return list.pages[index() % list.count];
}

void WorkflowNavigation::step(bool forward)
{
    const std::uint32_t count = areaPages(currentArea(), type, slot).count;
    std::uint32_t& at = indexSlot();
    // Going back adds count - 1 instead of subtracting, which avoids unsigned wrap. With count 4
    // and at 0, the result is 3.
    at = (at % count + (forward ? 1 : count - 1)) % count;
}

void WorkflowNavigation::rememberSlot()
{
    // Off and noise have no oscillator to remember.
    if (type != 0 && type < noiseType)
        editorSlot[type - 1] = slot % oscillatorCount;
}

void WorkflowNavigation::validate(const SourceTypes& sources)
{
    slot %= oscillatorCount;
    if (type != noiseType)
        type = sources(slot);
    rememberSlot();
}

bool WorkflowNavigation::assigned(const SourceTypes& sources) const
{
    if (type == 0)
        return false;
    if (type == noiseType)
        return true;
    return sources(slot) == type;
}

void WorkflowNavigation::chooseOsc(bool forward, const SourceTypes& sources)
{
    if (type == 0 || type >= noiseType)
        return;
    const std::uint32_t remembered = index();
    const std::uint32_t from = slot % oscillatorCount;
    // The offsets try the next oscillator, then the one after it, then the current one. Going
    // forward from slot 2 of three, that order is 0, 1, 2.
    const std::uint32_t order[oscillatorCount] = {forward ? 1u : 2u, forward ? 2u : 1u, 0u};
    for (const std::uint32_t offset : order) {
        const std::uint32_t candidate = (from + offset) % oscillatorCount;
        if (sources(candidate) == type) {
            slot = candidate;
            rememberSlot();
            // The remembered page is written into the new oscillator's slot, so switching
            // oscillators keeps the same page.
            indexSlot() = remembered;
            return;
        }
    }
}

void WorkflowNavigation::knobFx(const SourceTypes& sources)
{
    if (currentArea() == Area::Assign) {
        type = sources(slot);
        rememberSlot();
    }
    // The first press from another area only enters the editor.
    if (currentArea() != Area::Editor) {
        area = static_cast<std::uint32_t>(Area::Editor);
        return;
    }
    // Cycles the editor target: each oscillator moves to the next one, the last oscillator moves
    // to noise, and noise moves back to oscillator 0.
    if (type == noiseType) {
        slot = 0;
        type = 0;
    } else if (slot % oscillatorCount == oscillatorCount - 1) {
        type = noiseType;
    } else {
        slot = slot % oscillatorCount + 1;
        type = 0;
    }
}

} // namespace zolt::mpc
