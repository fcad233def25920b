// The smallest JUCE plug-in: one automatable parameter and a pass-through block. Loaded
// under the same host as Quellum 3, it shows what the framework itself costs per block.

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{

// Each override does the least the framework accepts: no editor, tail, MIDI or saved state, and
// one unnamed program. The constructor registers the parameter, processBlock reads it on each call
// and applies it as one gain pass, and prepareToPlay and releaseResources have nothing to allocate
// or free.
class BaselineProcessor : public juce::AudioProcessor
{
public:
    BaselineProcessor()
        : juce::AudioProcessor(BusesProperties()
                                   .withInput("Input", juce::AudioChannelSet::stereo(), true)
                                   .withOutput("Output", juce::AudioChannelSet::stereo(), true))
    {
        // The base class takes ownership of the parameter, so this raw pointer stays valid for the
        // processor's life and must not be deleted here. The default of 1.0 leaves samples
        // unchanged, while 0.5 would halve them.
        addParameter(gain = new juce::AudioParameterFloat(juce::ParameterID("gain", 1), "Gain", 0.0f, 1.0f, 1.0f));
    }

    juce::String const getName() const override { return "Quellum Baseline"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    bool isBusesLayoutSupported(BusesLayout const& layouts) const override
    {
        // Input and output must match because processBlock works in place and has no mixing step.
        return layouts.getMainInputChannelSet() == layouts.getMainOutputChannelSet() &&
               !layouts.getMainOutputChannelSet().isDisabled();
    }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override { buffer.applyGain(gain->get()); }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    juce::String const getProgramName(int) override { return {}; }
    void changeProgramName(int, juce::String const&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(void const*, int) override {}

private:
    juce::AudioParameterFloat* gain = nullptr;
};

} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new BaselineProcessor();
}
