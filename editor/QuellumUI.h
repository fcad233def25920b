#pragma once

#include "editor/ProcessorHeaderComponent.h"
#include "editor/ProcessorUI.h"

namespace morvane::audio
{

/**
 * The plug-in's editor: the header bar over the product panel. The panel is still empty;
 * the editor opens at its minimum size of 800 x 500 and grows from there.
 */
class QuellumUI : public ProcessorUI, public ProcessorHeaderComponent::Listener
{
public:
    static constexpr int minimumWidth = 800;
    static constexpr int minimumHeight = 500;

    explicit QuellumUI(BaseAudioProcessor* processor);
    ~QuellumUI() override;

    void updateParameterControls() override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    ProcessorHeaderComponent& getHeader() noexcept { return header; }

private:
    ProcessorHeaderComponent header;
};

/** A new editor for processor; the caller owns it. */
ProcessorUI* createQuellumUI(BaseAudioProcessor& processor);

} // namespace morvane::audio
