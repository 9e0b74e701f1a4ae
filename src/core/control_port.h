#pragma once
// What the settings need of the window's controls. The window layer implements it and
// installs it once its controls exist; until then (and in tests without a window) the
// settings only keep their values.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qdx {

using ControlId = std::uint16_t;

class ControlPort {
public:
    virtual ~ControlPort() = default;
    virtual bool hasControl(ControlId id) = 0;
    // Check boxes: only the program sets the mark.
    virtual void setCheck(ControlId id, bool checked) = 0;
    virtual void setText(ControlId id, std::string_view text) = 0;
    // nullopt when the text cannot be read (distinct from an empty text).
    virtual std::optional<std::string> getText(ControlId id) = 0;
    virtual void enable(ControlId id, bool on) = 0;
    // Drop-down lists. A programmatic selection raises no notification.
    virtual void comboReset(ControlId id) = 0;
    virtual void comboAdd(ControlId id, std::string_view text) = 0;
    virtual bool comboSelectIndex(ControlId id, int index) = 0;
    virtual bool comboSelectExact(ControlId id, std::string_view text) = 0;
    virtual bool comboSelectPrefix(ControlId id, std::string_view prefix) = 0;  // case-blind
    virtual int comboSelection(ControlId id) = 0;                               // -1: none
};

// The installed port, or nullptr.
ControlPort* gf_controlPort();
void gf_setControlPort(ControlPort* port);

}  // namespace qdx
