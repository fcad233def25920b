#include "editor/QuellumUI.h"

namespace morvane::audio
{

QuellumUI::QuellumUI(BaseAudioProcessor* processorToUse) : ProcessorUI(processorToUse)
{
    addAndMakeVisible(header);
    header.attach(this);
    header.addListener(this);
    availableLanguages = {editing::UILanguage::English,
                          editing::UILanguage::German,
                          editing::UILanguage::French,
                          editing::UILanguage::Spanish,
                          editing::UILanguage::Italian,
                          editing::UILanguage::Japanese,
                          editing::UILanguage::SimplifiedChinese,
                          editing::UILanguage::TraditionalChinese};
    setSize(minimumWidth, minimumHeight);
}

QuellumUI::~QuellumUI()
{
    detachFromProcessor();
    header.removeListener(this);
}

void QuellumUI::updateParameterControls()
{
    header.repaint();
}

void QuellumUI::paint(juce::Graphics& g)
{
    paintBackground(g, getWidth(), getHeight());
}

void QuellumUI::resized()
{
    ProcessorUI::resized();
    header.setBounds(0, 0, getWidth(), ProcessorHeaderComponent::headerHeight);
}

ProcessorUI* createQuellumUI(BaseAudioProcessor& processor)
{
    return new QuellumUI(&processor);
}

} // namespace morvane::audio
