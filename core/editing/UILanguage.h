#pragma once

#include <cstdint>

namespace morvane::editing
{

/** The language of the user interface. Values are stored in settings files, so they never
    change; any language not listed is shown in English. */
enum class UILanguage : std::int32_t
{
    English = 0,
    German = 1,
    French = 2,
    Spanish = 3,
    Italian = 4,
    SimplifiedChinese = 5,
    TraditionalChinese = 6,
    Japanese = 7
};

} // namespace morvane::editing
