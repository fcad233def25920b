#pragma once

#include <clocale>
#include <string>

/** Switches the process to a locale with a ',' decimal separator for one scope, as a host may
    do; restores the previous locale afterwards. active() is false when no such locale is
    installed, and tests that need it then skip. */
class CommaDecimalLocale
{
public:
    CommaDecimalLocale()
    {
        previous = std::setlocale(LC_ALL, nullptr);
        for (char const* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8"})
            if (std::setlocale(LC_ALL, name) != nullptr)
            {
                active_ = std::localeconv()->decimal_point[0] == ',';
                if (active_)
                    return;
            }
        std::setlocale(LC_ALL, previous.c_str());
    }

    ~CommaDecimalLocale() { std::setlocale(LC_ALL, previous.c_str()); }

    CommaDecimalLocale(CommaDecimalLocale const&) = delete;
    CommaDecimalLocale& operator=(CommaDecimalLocale const&) = delete;

    bool active() const noexcept { return active_; }

private:
    std::string previous;
    bool active_ = false;
};
