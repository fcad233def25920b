#pragma once

#include "core/audio/AudioFormat.h"
#include "core/audio/ConcurrentListenerList.h"
#include "core/audio/ParameterDescription.h"
#include "core/audio/ProcessingInfo.h"
#include "core/audio/ProcessorDataElement.h"
#include "core/audio/ProcessorParameter.h"
#include "core/audio/Signal.h"
#include "core/audio/UniqueIdentifier.h"
#include "core/editing/PropertyContainer.h"
#include "core/files/InputStream.h"
#include "core/files/OutputStream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace morvane::audio
{

class ProcessorUI;

/** The interface through which the shell, the settings manager and the editor drive an audio
    processor: formats, parameters addressed by index, listeners, reset and flush, blocks, and
    the binary processor state.

    Parameters are members of the subclass, listed in `parameters` by its constructor; the
    list does not change afterwards. Their values are atomic, so parameter calls may come from
    the host's audio or message thread while the audio code reads values. The listener list is
    safe against registering and unregistering on the message thread while another thread
    announces (see ConcurrentListenerList); listeners are called on the thread that made the
    change, in registration order.

    State stream (little-endian, no header): int32 P, then P pairs (int32 index, float32 value);
    then, only for a processor that is also a BaseCustomData, the uint64 customDataTag, an int32
    element count M and M elements (int32 name length, name bytes, int32 data length, data). */
class BaseAudioProcessor : public PropertyContainer
{
public:
    /** Told about parameter changes, gestures, loaded settings and format changes. Each call
        comes on the thread that made the change (parameter changes may come from the host's
        audio thread: only set flags or post there). Not owned by the processor. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** (index, value as requested, sender) after a notified value change. */
        virtual void parameterChanged(int, float, void*) {}
        /** A gesture on the parameter begins. */
        virtual void parameterStartGesture(int) {}
        /** The gesture ends. */
        virtual void parameterEndGesture(int) {}
        /** A state was loaded (or the settings were replaced as a whole). */
        virtual void settingsChanged() {}
        /** (input, output) after the formats changed. */
        virtual void formatChanged(AudioFormat const&, AudioFormat const&) {}
    };

    BaseAudioProcessor() = default;
    ~BaseAudioProcessor() override = default;

    /** (input, output). When both equal the current formats, returns true and does nothing.
        Otherwise copies both, tells every listener formatChanged and returns true.
        Message thread; allocates. */
    virtual bool setFormat(AudioFormat const& input, AudioFormat const& output);

    /** Stores the block size the host announced. */
    virtual void setEstimatedBlockSize(int blockSize);

    /** Latencies; all 0 here. Any thread; allocates nothing. */
    virtual ProcessingInfo getProcessingInfo();

    /** How many of the latest input samples process may still share (its queues keep the
        caller's blocks instead of copying them) once it returned, in any mode the current
        format allows: a caller that reuses its input stores keeps the blocks that carry
        that many samples untouched. 0 here (nothing kept). Message thread; allocates
        nothing. */
    virtual int getRetainedInputSamples();

    /** 1. */
    virtual int getNumOfInputs();
    /** 1. */
    virtual int getNumOfOutputs();
    /** false. */
    virtual bool allowChannelCountChange();

    /** (index, min out, max out) from the parameter; 0 and 0 for an index without one.
        Throws std::out_of_range "Parameter index" outside the list. */
    virtual void getParameterRange(int index, float& minimum, float& maximum);

    /** True when index is inside the list and names a parameter; never throws. */
    virtual bool hasParameter(int index);

    /** The parameter's value as a float; 0 for an index without one. Throws std::out_of_range
        "Parameter index" outside the list. Any thread; allocates nothing. */
    virtual float getParameterValue(int index);

    /** (index, value, sender, notify). Throws std::out_of_range "Parameter index" outside the
        list; nothing for an index without a parameter or for a NaN value. When the value
        differs from the current one by more than 0.5 * 10^-decimals, stores it (clamped by
        the parameter, which sets its changed flag) and, when notify is set, tells every
        listener parameterChanged with the value as requested. Any thread; allocates nothing;
        takes no lock. */
    virtual void setParameterValue(int index, float value, void* sender, bool notify);

    /** Every listener's parameterStartGesture(index), then setParameterValue(index, value,
        null, true), then every listener's parameterEndGesture(index). Throws as
        setParameterValue before telling anybody. */
    virtual void setParameterValueAndNotifyAsGesture(int index, float value);

    /** Sets the parameter to its default as a gesture; nothing for an index without one.
        Throws as setParameterValue. */
    virtual void resetParameterValue(int index);

    /** The parameter's description, or the absent-index record (valid false). Allocates. */
    virtual ParameterDescription getParameterDescription(int index);

    /** The parameter's text for value, or empty for an index without one. Allocates. */
    virtual std::string formatParameterValue(int index, float value);

    /** The size of the parameter list, entries without a parameter included. */
    virtual int getNumOfParameters();

    /** Clears processing state; nothing here. */
    virtual void reset();
    /** Called by the shell once a preparation is complete (formats, block size, reset): a
        processor runs what its blocks will run, so that every store they use is touched and
        the first blocks fault no memory in, and leaves the state a reset leaves. Nothing
        here. Message thread; allocates what the blocks would. */
    virtual void prepareWorkingMemory();
    /** Drops pending output; nothing here. */
    virtual void flush();
    /** The host's transport position in samples; ignored here. */
    virtual void setProcessingPosition(long long position);

    /** (block, bypass): the list form with a one-element input list; returns its first output
        (an empty signal if it made none). Audio thread; allocates: the one-element lists. */
    virtual Signal32 process(Signal32 const& block, bool bypass);

    /** (inputs, outputs, bypass): outputs become copies of the inputs (sharing their stores).
        Audio thread; allocates when outputs must grow. */
    virtual void process(std::vector<Signal32> const& inputs, std::vector<Signal32>& outputs, bool bypass);

    /** Offline analysis of a block; false here (nothing analysed). */
    virtual bool analyze(Signal32 const& block, bool bypass);

    /** Writes the processor state stream. The state is built in memory first and written in
        one go, so a failure leaves nothing half written. False only for a null stream, a
        failed write or an error while collecting custom data. Message thread; allocates. */
    virtual bool saveState(std::shared_ptr<files::OutputStream> stream);

    /** Reads a processor state stream. The whole stream is parsed and checked first (every
        count and length against the bytes that remain, before anything is allocated); only a
        complete, valid state is applied (see checkState), otherwise nothing changes and the result
        is false. Parameter values are set exactly as saved, without notification and without the
        change threshold of setParameterValue, then the custom elements, then every listener
        hears settingsChanged. A custom part that does not start with customDataTag is left
        unread, the stream positioned at it. Never throws. Message thread; allocates. */
    virtual bool loadState(std::shared_ptr<files::InputStream> stream);

    /** What loadState would accept, without applying anything: true when the stream holds a
        complete, valid state (parameter indices within the list, finite values, custom data
        the processor accepts), the stream then positioned after it as loadState leaves it;
        false otherwise, the stream back where it was. Never throws. Message thread;
        allocates. */
    bool checkState(std::shared_ptr<files::InputStream> stream);

    /** A state stream parsed in full and checked, ready to apply. */
    struct ParsedState
    {
        /** (index, value) pairs as saved: indices within the list, finite values. */
        std::vector<std::pair<std::int32_t, float>> values;
        /** Whether the stream held the custom-data section (customDataTag and its elements). */
        bool hasCustomData = false;
        std::vector<ProcessorDataElement> elements;
    };

    /** Parses and checks a state stream exactly as loadState does, into state, applying
        nothing: true leaves the stream after the state; false (a truncated or malformed stream,
        an index outside the list, a value that is not finite, custom data the processor
        refuses) leaves it where it was. The one parser of the state format: whoever stores
        the state inside a larger stream reads its part with this. May throw what a
        subclass's custom-data check throws. Message thread; allocates. */
    bool parseState(files::InputStream& stream, ParsedState& state);

    /** Reads an element list as the state's custom-data section holds it: int32 count, then
        for each a string name, an int32 byte count and the bytes; every count and length is
        checked against the bytes that remain before anything is allocated. False for a
        truncated or malformed list. May throw std::length_error from a string read. */
    static bool readDataElements(files::InputStream& stream, std::vector<ProcessorDataElement>& elements);

    /** Written before the custom-data section of the state and compared when loading. */
    static constexpr std::uint64_t customDataTag = 0x96a005eb045dd0afull;

    /** Empty. */
    virtual std::string getName();
    /** All zero bytes. */
    virtual UUID getUniqueIdentifier();
    /** false. */
    virtual bool hasUserInterface();
    /** null; a product processor returns a new editor that the caller owns. */
    virtual ProcessorUI* createUserInterface();

    /** Appends listener (not owned). Message thread; may briefly wait for announcements in
        progress on other threads. */
    void addListener(Listener* listener);

    /** Removes every entry equal to listener. When this returns, no announcement will call it
        any more, so it may be destroyed; safe from inside a callback. Message thread. */
    void removeListener(Listener* listener);

    using PropertyContainer::addListener;
    using PropertyContainer::removeListener;

    /** Calls function(Listener&) for every listener in registration order. Any thread;
        allocates nothing; takes no lock. */
    template <typename Function>
    void forEachListener(Function&& function)
    {
        listeners.forEach([&function](void* entry) { function(*static_cast<Listener*>(entry)); });
    }

    /** Every listener's parameterChanged(index, value, sender). */
    void notifyParameterChanged(int index, float value, void* sender);
    /** Every listener's parameterStartGesture(index). */
    void notifyParameterStartGesture(int index);
    /** Every listener's parameterEndGesture(index). */
    void notifyParameterEndGesture(int index);
    /** Every listener's settingsChanged(). */
    void notifySettingsChanged();
    /** Every listener's formatChanged(input, output). */
    void notifyFormatChanged(AudioFormat const& input, AudioFormat const& output);

    /** The current formats. Message thread (or under the subclass's processing lock). */
    AudioFormat const& getInputFormat() const noexcept { return inputFormat; }
    AudioFormat const& getOutputFormat() const noexcept { return outputFormat; }

    /** The block size the host announced; -1 before any. */
    int getEstimatedBlockSize() const noexcept { return estimatedBlockSize; }

    /** The parameter at index, or null (also outside the list). */
    ProcessorParameter* getParameter(int index) const noexcept;

protected:
    AudioFormat inputFormat;
    AudioFormat outputFormat;
    int estimatedBlockSize = -1;
    /** Entry i is parameter i; null means no parameter at that index. Filled by the subclass
        constructor (the parameters are its members) and not changed afterwards. */
    std::vector<ProcessorParameter*> parameters;

private:
    ProcessorParameter* checkedParameter(int index) const;

    ConcurrentListenerList listeners;
};

} // namespace morvane::audio
