#pragma once
// SEAM until the settings land: the two window-position settings MAIN_WINDOW_X and
// MAIN_WINDOW_Y, with the shape of an integer setting (name, default, limits, current value)
// and the parts of the parameters.xml store that the window needs: reading one entry
// (clamped to the limits) and saving one entry. When the settings arrive, MainWindowState
// takes their IntParameter and these go.
#include <cstdint>
#include <filesystem>

#include <pugixml.hpp>

namespace qdx {

struct SeamIntParameter {
    const char* name;
    std::int32_t defaultValue;
    std::int32_t minimum;
    std::int32_t maximum;
    std::int32_t value;

    constexpr SeamIntParameter(const char* n, std::int32_t d, std::int32_t lo, std::int32_t hi)
        : name(n), defaultValue(d), minimum(lo), maximum(hi), value(d) {}

    std::int32_t clamp(std::int64_t v) const;
    // The entry's value clamped to the limits, or the default when there is no entry; true
    // when the entry was found. Logs "{}={}" when `logging` is set and the program is not stopping.
    bool readXml(const pugi::xml_document& doc, bool logging);
};

// parameters.xml in the data folder.
std::filesystem::path gf_seamParametersPath();
// Loads parameters.xml (default parse options, automatic encoding); false when it does not load.
bool gf_seamLoadParameters(pugi::xml_document& doc);
// Stores the current value in parameters.xml and logs it. A parameters.xml that exists but
// does not parse is left alone, so that the user's settings in it are not lost.
void gf_seamWriteIntParameter(const SeamIntParameter& p);

}  // namespace qdx
