/*
 * Compares a dialog's binding table with its template without opening a window. TableProblems
 * turns each row into the control ids it occupies, looks them up in the template and matches their
 * kinds through TemplateKindFor. It gathers problems as texts and does not stop at the first, so a
 * caller sees them all at once. DefaultButtons is a separate query on the template alone.
 */
#pragma once

// Display-free check of a dialog's binding table against its template: every row names a
// template control of a kind its bound control can drive, and no control is bound twice.

#include <algorithm>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "console/dialogs/dialog_builder.h"
#include "xvt/resource.h"

namespace kestrel::testing {

// Several control kinds share one template kind, as the text, date and number fields all sit on
// WC_EDIT. The switch has no default; a value outside the enumeration falls through to -1.
inline int32_t TemplateKindFor(ControlKind kind) {
    switch (kind) {
        case ControlKind::kText:
            return WC_TEXT;
        case ControlKind::kEdit:
        case ControlKind::kFiltered:
        case ControlKind::kDate:
        case ControlKind::kDecimal:
        case ControlKind::kNumber:
            return WC_EDIT;
        case ControlKind::kCheckBox:
            return WC_CHECKBOX;
        case ControlKind::kComboBox:
            return WC_LISTBUTTON;
        case ControlKind::kValueList:
            return WC_LISTEDIT;
        case ControlKind::kRadioGroup:
            return WC_RADIOBUTTON;
        case ControlKind::kListBox:
        case ControlKind::kDualList:
            return WC_LBOX;
    }
    return -1;
}

// The problems found, one text each; empty when the table fits the template.
inline std::vector<std::string> TableProblems(std::span<const ControlSpec> table,
                                              const xvt_res::DialogTemplate& dialog) {
    std::vector<std::string> problems;
    std::set<int32_t> bound;
    // Checks one id and records it in `bound`, even when the template lacks it. Two rows naming a
    // missing control 7 therefore give three texts: twice that it is not in the template, once
    // that it is bound twice.
    auto expect = [&](int32_t id, ControlKind kind) {
        auto found = std::find_if(dialog.items.begin(), dialog.items.end(),
                                  [id](const xvt_res::DialogItem& item) { return item.id == id; });
        if (found == dialog.items.end()) {
            problems.push_back("control " + std::to_string(id) + " is not in the template");
        } else if (found->kind != TemplateKindFor(kind)) {
            problems.push_back("control " + std::to_string(id) + " has another kind");
        }
        if (!bound.insert(id).second) {
            problems.push_back("control " + std::to_string(id) + " is bound twice");
        }
    };
    for (const ControlSpec& spec : table) {
        // A radio group is checked through its buttons, each of which must be a radio button of
        // the template; the row's own id is not looked up.
        if (spec.kind == ControlKind::kRadioGroup) {
            for (int32_t button : spec.rules.buttons) {
                expect(button, spec.kind);
            }
        } else if (spec.kind == ControlKind::kDualList) {
            // A dual list takes five consecutive ids: with spec.id 10, the list boxes are 10 and
            // 14 and the push buttons between them 11, 12 and 13.
            expect(spec.id, spec.kind);
            expect(spec.id + 4, spec.kind);
            for (int32_t button = spec.id + 1; button <= spec.id + 3; ++button) {
                auto found =
                    std::find_if(dialog.items.begin(), dialog.items.end(),
                                 [button](const xvt_res::DialogItem& i) { return i.id == button; });
                // A control of another kind under a button's id is also reported as missing.
                if (found == dialog.items.end() || found->kind != WC_PUSHBUTTON) {
                    problems.push_back("button " + std::to_string(button) + " is missing");
                }
            }
        } else {
            expect(spec.id, spec.kind);
        }
    }
    return problems;
}

// The ids of the template's default buttons, in template order.
inline std::vector<int32_t> DefaultButtons(const xvt_res::DialogTemplate& dialog) {
    std::vector<int32_t> ids;
    for (const xvt_res::DialogItem& item : dialog.items) {
        // The flag is tested as a bit, so other flags on the item do not matter. All matches are
        // returned, which lets a caller tell none or several from exactly one.
        if (item.flags & CTL_FLAG_DEFAULT) {
            ids.push_back(item.id);
        }
    }
    return ids;
}

}  // namespace kestrel::testing
