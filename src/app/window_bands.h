#pragma once
// The texts of the status, options and counts bands, drawn by the paint of the main window
// after the band fills, in the colours their rules give.
#include <string_view>

#include "core/parameters.h"
#include "platform/ui/ui_port.h"

namespace qdx {

// The title band: version, application name, credit line.
void gf_paintTitleBand(Painter& painter);
// The lamps, the simulator and RealTraffic lines, the livery and airport counts.
void lf_paintStatusBand(Painter& painter);
void lf_paintQnh(Painter& painter);
// "live: {:3}" while traffic flows.
void lf_paintLiveCount(Painter& painter);
// The labels of the option controls, each at its control's row.
void lf_paintOptionLabels(Painter& painter);
// The park airport, its stand file and the counts of parked aircraft.
void lf_paintCountsBand(Painter& painter);

// gf_textOut in black when the control is enabled, else in grey.
void gf_textOutEnabled(Painter& painter, int x, int y, std::string_view text, bool enabled);

// The address to which the collected unrecognised airports (tblo.zip) are to be mailed.
// Not stored: a setting of the window's own until the settings table takes it in.
StringParameter& gf_tbloMailAddress();

inline constexpr std::string_view creditLine = "Live traffic by RealTraffic";

}  // namespace qdx
