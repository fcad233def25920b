#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace morvane::localization
{

/** The process-wide translation of the core's user-visible texts (option labels, speaker
    names, "Invalid"). Empty at load: then every text translates to itself.

    Thread-safe: the host may ask for parameter texts on any thread while a new plug-in
    instance installs the translator on the message thread. A call copies the installed
    function under a short lock and runs it outside the lock. Not for the audio thread
    (it allocates the result). */
class Translator
{
public:
    using Function = std::function<std::string(std::string const&)>;

    constexpr Translator() noexcept = default;
    Translator(Translator const&) = delete;
    Translator& operator=(Translator const&) = delete;

    /** The installed function's result for text, or text itself when none is installed.
        Allocates: the result. Locks: the translator's own mutex, briefly. */
    std::string operator()(std::string const& text) const;

    /** Installs function in place of the current one (an empty function uninstalls).
        Allocates: a shared copy of the function. */
    void set(Function function);

    /** Uninstalls the function. */
    void clear();

    /** True while a function is installed. */
    explicit operator bool() const;

private:
    std::shared_ptr<Function const> current() const;

    mutable std::mutex mutex;
    std::shared_ptr<Function const> function;
};

/** The translator every caller in the core goes through; installed by the plug-in shell. */
extern Translator g_translator;

} // namespace morvane::localization
