#pragma once
// The three edit boxes of the options band (install path, blocked callsign, destination)
// with the Enter key, the commands that share their state (unblock, block the chosen
// callsign) and the serving of the Re-read request on the session worker.
#include <optional>
#include <string>
#include <string_view>

#include "core/geodesy.h"
#include "platform/ui/ui_port.h"

namespace qdx {

// The control's text; nullopt, with a log line, when there is no such control or its text
// cannot be read or is not UTF-8. A failed read is never taken for an empty entry.
std::optional<std::string> lf_getTextFromId(ControlId id);

// The Enter key in one of the three edit boxes (window thread); false for another control.
// Nothing is raised out of it.
bool lf_editProc(ControlId id);

void lf_newInstallPath(const std::string& text);
void lf_blockCallsign();
void lf_unblockCallsign();
void lf_blockSelectedCallsign(const std::string& callsign);
void lf_setDestinationFromEdit();
// Also called by the session start-up, on the worker, for a stored destination.
void lf_setDestination(const std::string& code, const LatLon& position);
// Session worker: serves a pending Re-read request unless static parking is suspended.
void lf_rereadDestination();

}  // namespace qdx
