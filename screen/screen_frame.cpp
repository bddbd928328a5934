// The choice of screen for a frame, and the frame drawn from its snapshot.
#include "zolt/mpc_view.h"

namespace zolt::mpc {

ScreenRenderer chooseRenderer(const WorkflowScreenState& workflow, bool capture, bool sequenceView, Page page)
{
    // When the edited oscillator no longer has the editor's type, the editor area falls back to
    // the sound page. This check comes before every other choice.
    if (workflow.enabled && workflow.area == static_cast<std::uint32_t>(Area::Editor) && !workflow.assigned)
        return ScreenRenderer::Sound;
    // The last sequence page, SESSION, gets the session screen even without a capture region.
    if (workflow.enabled && workflow.area == static_cast<std::uint32_t>(Area::Sequencer) &&
        workflow.sequencePage == sequencePages - 1)
        return ScreenRenderer::Session;
    if (capture && !sequenceView && page == Page::Sources)
        return ScreenRenderer::Sources;
    if (capture && !sequenceView && page == Page::Library)
        return ScreenRenderer::Library;
    // Sources and Library are picked only when the sequence view is off, so an active sequence
    // view wins over those pages.
    if (capture && sequenceView)
        return ScreenRenderer::Sequence;
    return ScreenRenderer::Sound;
}

void drawScreenFrame(Screen& screen, const ScreenFrame& frame)
{
    const ScreenState& sound = frame.sound;
    switch (frame.renderer) {
    case ScreenRenderer::Sound: screen.render(sound); return; // draws its own overlay
    case ScreenRenderer::Sources: screen.renderSources(frame.sources); break;
    case ScreenRenderer::Library: screen.renderLibrary(frame.library); break;
    case ScreenRenderer::Sequence: screen.renderSequence(frame.sequence); break;
    case ScreenRenderer::Session: screen.renderSession(sound.workflow.sessionStatus, sound.workflow.dirty); break;
    }
    // Every renderer other than Sound gets the overlay here. The session screen's status and dirty
    // flag also come from the sound snapshot, so frame.sound must always be filled.
    screen.workflowOverlay(sound.workflow, sound.preset, sound.page, sound.fmOperator);
}

} // namespace zolt::mpc
