#pragma once
// The state of every child control, kept by the backend itself rather than asked of the
// widgets, so that any thread can read and write it without waiting for the window thread.
// The backends show it: the headless one only keeps it, the FLTK one copies it into its
// widgets on the window thread.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/ui_port.h"

namespace qdx {

struct ControlState {
    ControlSpec spec;
    bool enabled = true;
    bool checked = false;
    std::string text;  // edit box text or button caption
    std::vector<std::string> items;
    int selection = -1;
    bool failReads = false;  // headless tests: text reads of this control fail
};

class ControlModel {
public:
    bool add(const ControlSpec& spec);
    bool has(ControlId id) const;
    std::optional<ControlState> snapshot(ControlId id) const;
    std::vector<ControlId> ids() const;

    // Each returns whether the control exists and is of a kind the operation applies to.
    bool setCheck(ControlId id, bool checked);
    bool setText(ControlId id, std::string_view text);
    bool enable(ControlId id, bool on);
    bool comboReset(ControlId id);
    bool comboAdd(ControlId id, std::string_view text);
    // -1 clears the selection. False (and no change) for an index outside the list.
    bool comboSelectIndex(ControlId id, int index);
    bool comboSelectExact(ControlId id, std::string_view text);
    // The first item that begins with the prefix, compared without regard to (ASCII) case.
    bool comboSelectPrefix(ControlId id, std::string_view prefix);

    std::optional<std::string> getText(ControlId id) const;
    std::optional<bool> isEnabled(ControlId id) const;
    std::optional<bool> isChecked(ControlId id) const;
    int comboSelection(ControlId id) const;
    int comboCount(ControlId id) const;
    std::optional<std::string> comboItemText(ControlId id, int index) const;

    bool setReadFailure(ControlId id, bool fail);

private:
    ControlState* find(ControlId id);
    const ControlState* find(ControlId id) const;

    mutable std::mutex mutex_;
    std::map<ControlId, ControlState> controls_;
};

// What both backends share: the control operations on the model. A backend learns of every
// change through controlChanged, called after the model's lock is released.
class UiPortBase : public UiPort {
public:
    bool createControl(const ControlSpec& spec) final;

    bool hasControl(ControlId id) final { return model_.has(id); }
    void setCheck(ControlId id, bool checked) final;
    void setText(ControlId id, std::string_view text) final;
    std::optional<std::string> getText(ControlId id) final { return model_.getText(id); }
    void enable(ControlId id, bool on) final;
    void comboReset(ControlId id) final;
    void comboAdd(ControlId id, std::string_view text) final;
    bool comboSelectIndex(ControlId id, int index) final;
    bool comboSelectExact(ControlId id, std::string_view text) final;
    bool comboSelectPrefix(ControlId id, std::string_view prefix) final;
    int comboSelection(ControlId id) final { return model_.comboSelection(id); }

    std::optional<bool> isEnabled(ControlId id) final { return model_.isEnabled(id); }
    std::optional<bool> isChecked(ControlId id) final { return model_.isChecked(id); }
    int comboCount(ControlId id) final { return model_.comboCount(id); }
    std::optional<std::string> comboItemText(ControlId id, int index) final {
        return model_.comboItemText(id, index);
    }

protected:
    // The backend's part of creating a control (the model already holds it).
    virtual bool createNativeControl(const ControlSpec& spec) = 0;
    virtual void controlChanged(ControlId id) = 0;

    ControlModel model_;

private:
    bool changed(ControlId id, bool applied) {
        if (applied) controlChanged(id);
        return applied;
    }
};

}  // namespace qdx
