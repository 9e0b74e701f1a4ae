/*
 * Keeps the state of the controls in a map under one mutex and passes successful changes on to the
 * backend. The model's public methods take the lock, look the control up, check its kind and then
 * copy or change its state. Nothing refers into the map once the lock is released, since reads
 * return copies. The port's operations change the model first and then notify the backend, which
 * can read the new state back from the model.
 */
#include "platform/ui/control_model.h"

namespace qdx {
namespace {

// Independent of the locale: 'Q' becomes 'q', while the bytes of a multi-byte UTF-8 character pass
// unchanged.
char lf_lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// An empty prefix matches any text, so selecting by an empty prefix picks the first item of a list
// that has one.
bool lf_startsWithCaseBlind(std::string_view text, std::string_view prefix) {
    if (prefix.size() > text.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lf_lowerAscii(text[i]) != lf_lowerAscii(prefix[i])) return false;
    }
    return true;
}

}  // namespace

// The caller must hold mutex_, which is not recursive, so locking here would deadlock. The pointer
// may be used only while the lock is held.
ControlState* ControlModel::find(ControlId id) {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : &it->second;
}

const ControlState* ControlModel::find(ControlId id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : &it->second;
}

bool ControlModel::add(const ControlSpec& spec) {
    std::lock_guard lock(mutex_);
    // A second control with the same id is refused and the first keeps its state.
    if (controls_.count(spec.id) != 0) return false;
    ControlState s;
    s.spec = spec;
    s.enabled = spec.enabled;
    // A checked flag in the spec counts for check boxes only, and a caption becomes the text of
    // push buttons only; the text of other kinds starts empty.
    s.checked = spec.kind == ControlKind::CheckBox && spec.checked;
    if (spec.kind == ControlKind::PushButton) s.text = spec.caption;
    controls_.emplace(spec.id, std::move(s));
    return true;
}

bool ControlModel::has(ControlId id) const {
    std::lock_guard lock(mutex_);
    return find(id) != nullptr;
}

std::optional<ControlState> ControlModel::snapshot(ControlId id) const {
    std::lock_guard lock(mutex_);
    const auto* c = find(id);
    if (!c) return std::nullopt;
    // The whole state is copied in one locked step, so its fields belong together even while other
    // threads write.
    return *c;
}

std::vector<ControlId> ControlModel::ids() const {
    std::lock_guard lock(mutex_);
    std::vector<ControlId> out;
    out.reserve(controls_.size());
    for (const auto& [id, c] : controls_) out.push_back(id);
    return out;
}

bool ControlModel::setCheck(ControlId id, bool checked) {
    std::lock_guard lock(mutex_);
    auto* c = find(id);
    if (!c || c->spec.kind != ControlKind::CheckBox) return false;
    c->checked = checked;
    return true;
}

bool ControlModel::setText(ControlId id, std::string_view text) {
    std::lock_guard lock(mutex_);
    auto* c = find(id);
    if (!c) return false;
    if (c->spec.kind == ControlKind::DropDownList) {
        // A drop-down list has no free text: writing a text selects the item that has it.
        for (std::size_t i = 0; i < c->items.size(); ++i) {
            if (c->items[i] == text) {
                c->selection = static_cast<int>(i);
                return true;
            }
        }
        // No item has this text: the call fails and the earlier selection stays.
        return false;
    }
    c->text = std::string(text);
    return true;
}

bool ControlModel::enable(ControlId id, bool on) {
    std::lock_guard lock(mutex_);
    auto* c = find(id);
    if (!c) return false;
    c->enabled = on;
    return true;
}

bool ControlModel::comboReset(ControlId id) {
    std::lock_guard lock(mutex_);
    auto* c = find(id);
    if (!c || c->spec.kind != ControlKind::DropDownList) return false;
    c->items.clear();
    // The selection must go with the items, because getText uses it as an index into them without
    // a further range check.
    c->selection = -1;
    return true;
}

bool ControlModel::comboAdd(ControlId id, std::string_view text) {
    std::lock_guard lock(mutex_);
    auto* c = find(id);
    if (!c || c->spec.kind != ControlKind::DropDownList) return false;
    // The selection does not move: the first item added to an empty list is not selected by
    // itself.
    c->items.emplace_back(text);
    return true;
}

bool ControlModel::comboSelectIndex(ControlId id, int index) {
    std::lock_guard lock(mutex_);
    auto* c = find(id);
    if (!c || c->spec.kind != ControlKind::DropDownList) return false;
    // With three items, -1 to 2 are accepted. The cast keeps the comparison signed; against an
    // unsigned size, -1 would turn into a huge number and be refused.
    if (index < -1 || index >= static_cast<int>(c->items.size())) return false;
    c->selection = index;
    return true;
}

// Compares case and length exactly. Of several equal items the first is selected, and without a
// match the selection stays as it was.
bool ControlModel::comboSelectExact(ControlId id, std::string_view text) {
    std::lock_guard lock(mutex_);
    auto* c = find(id);
    if (!c || c->spec.kind != ControlKind::DropDownList) return false;
    for (std::size_t i = 0; i < c->items.size(); ++i) {
        if (c->items[i] == text) {
            c->selection = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

bool ControlModel::comboSelectPrefix(ControlId id, std::string_view prefix) {
    std::lock_guard lock(mutex_);
    auto* c = find(id);
    if (!c || c->spec.kind != ControlKind::DropDownList) return false;
    for (std::size_t i = 0; i < c->items.size(); ++i) {
        if (lf_startsWithCaseBlind(c->items[i], prefix)) {
            c->selection = static_cast<int>(i);
            return true;
        }
    }
    return false;
}

std::optional<std::string> ControlModel::getText(ControlId id) const {
    std::lock_guard lock(mutex_);
    const auto* c = find(id);
    // An unknown control or a simulated read failure gives nullopt, which differs from the empty
    // string of a list with no selection.
    if (!c || c->failReads) return std::nullopt;
    if (c->spec.kind == ControlKind::DropDownList) {
        if (c->selection < 0) return std::string();
        return c->items[static_cast<std::size_t>(c->selection)];
    }
    return c->text;
}

std::optional<bool> ControlModel::isEnabled(ControlId id) const {
    std::lock_guard lock(mutex_);
    const auto* c = find(id);
    if (!c) return std::nullopt;
    return c->enabled;
}

std::optional<bool> ControlModel::isChecked(ControlId id) const {
    std::lock_guard lock(mutex_);
    const auto* c = find(id);
    if (!c || c->spec.kind != ControlKind::CheckBox) return std::nullopt;
    return c->checked;
}

int ControlModel::comboSelection(ControlId id) const {
    std::lock_guard lock(mutex_);
    const auto* c = find(id);
    // The result -1 stands for an unknown id and a wrong kind as well as for a list with nothing
    // selected.
    if (!c || c->spec.kind != ControlKind::DropDownList) return -1;
    return c->selection;
}

int ControlModel::comboCount(ControlId id) const {
    std::lock_guard lock(mutex_);
    const auto* c = find(id);
    if (!c || c->spec.kind != ControlKind::DropDownList) return -1;
    return static_cast<int>(c->items.size());
}

std::optional<std::string> ControlModel::comboItemText(ControlId id, int index) const {
    std::lock_guard lock(mutex_);
    const auto* c = find(id);
    if (!c || c->spec.kind != ControlKind::DropDownList || c->failReads) return std::nullopt;
    if (index < 0 || index >= static_cast<int>(c->items.size())) return std::nullopt;
    return c->items[static_cast<std::size_t>(index)];
}

bool ControlModel::setReadFailure(ControlId id, bool fail) {
    std::lock_guard lock(mutex_);
    auto* c = find(id);
    if (!c) return false;
    // Affects getText and comboItemText; snapshot and the other queries go on working.
    c->failReads = fail;
    return true;
}

bool UiPortBase::createControl(const ControlSpec& spec) {
    // The model comes first because the native part may read the control's state from it; a
    // duplicate id stops here, before a second widget is made.
    if (!model_.add(spec)) return false;
    return createNativeControl(spec);
}

// In these forwarders the model call is an argument, so it has finished and released its lock
// before controlChanged runs. A backend that takes a snapshot there would otherwise deadlock.
void UiPortBase::setCheck(ControlId id, bool checked) { changed(id, model_.setCheck(id, checked)); }
void UiPortBase::setText(ControlId id, std::string_view text) { changed(id, model_.setText(id, text)); }
void UiPortBase::enable(ControlId id, bool on) { changed(id, model_.enable(id, on)); }
void UiPortBase::comboReset(ControlId id) { changed(id, model_.comboReset(id)); }
void UiPortBase::comboAdd(ControlId id, std::string_view text) { changed(id, model_.comboAdd(id, text)); }
bool UiPortBase::comboSelectIndex(ControlId id, int index) { return changed(id, model_.comboSelectIndex(id, index)); }
bool UiPortBase::comboSelectExact(ControlId id, std::string_view text) {
    return changed(id, model_.comboSelectExact(id, text));
}
bool UiPortBase::comboSelectPrefix(ControlId id, std::string_view prefix) {
    return changed(id, model_.comboSelectPrefix(id, prefix));
}

}  // namespace qdx
