/*
 * Judges, loads and saves a text as a bounded number, converting units on the way. Notify turns a
 * stored text into the display unit before showing it, and GetValue turns the shown text back. The
 * bounds are kept in the stored unit, so Validate converts a copy of the text before comparing.
 * Both converters are optional and must be set before the first value arrives, or that value is
 * shown unconverted.
 */
#include "ui/attribute_decimal_field.h"

#include <algorithm>
#include <cstdio>

#include "foundation/attribute_update.h"
#include "ui/bound_text.h"

namespace kestrel {

namespace {

// 0 and 40 both give 31, while 10 stays 10.
int32_t WorkingLimit(int32_t maxLength) {
    return maxLength <= 0 || maxLength > AttributeDecimalField::kWorkingChars
               ? AttributeDecimalField::kWorkingChars
               : maxLength;
}

}  // namespace

AttributeDecimalField::AttributeDecimalField(ResourceDialog* dialog, int32_t id, int32_t code,
                                             uint32_t flags, double minimum, double maximum,
                                             int32_t maxLength)
    : FilteredTextField(dialog, id, code, flags, kAllowed, nullptr, WorkingLimit(maxLength)),
      minimum_(minimum),
      maximum_(std::max(minimum, maximum)) {}

void AttributeDecimalField::SetConverters(UnitConverter toDisplay, UnitConverter toStored) {
    toDisplay_ = toDisplay;
    toStored_ = toStored;
}

int32_t AttributeDecimalField::Notify(AttributeUpdate* update) {
    if (update && update->Code() == AttributeCode()) {
        std::string text = update->GetValue() ? update->GetValue() : "";
        // An empty text means no value, and a converter would make a number of it.
        if (toDisplay_ && !text.empty()) {
            toDisplay_(text);
        }
        SetValueText(text);
    }
    return 0;
}

Status AttributeDecimalField::GetValue(std::string& out) {
    out = ReadText();
    if (toStored_ && !out.empty()) {
        toStored_(out);
    }
    return Status::kOk;
}

int32_t AttributeDecimalField::Check() {
    return Changed() && Title().empty() ? 0 : FilteredTextField::Check();
}

int32_t AttributeDecimalField::Validate(const std::string& text, int32_t mode, int32_t quiet) {
    // Characters and form are judged as typed: a unit converter reads any text as a number.
    if (!FilteredTextField::Validate(text, mode, 0)) {
        return 0;
    }
    // While typing, a sign or a point alone may still become a number; a text to keep must be
    // one (empty is no value, which Check judges).
    const bool typing = mode <= 0 || mode == kTyping || mode >= 5;
    if (typing ? !HasDecimalForm(text) : !text.empty() && !IsDecimalNumber(text)) {
        if (mode == kLeaving) {
            xvt_dm_post_error("%s Is Not A Valid Number", text.c_str());
        }
        return 0;
    }
    // Bounds wait until the text is complete: with a minimum of 10, the 1 that begins 15 would
    // otherwise be refused.
    if (typing) {
        return 1;
    }
    std::string copy = text;
    if (toStored_ && !copy.empty()) {
        toStored_(copy);
    }
    if (!InDecimalRange(copy, minimum_, maximum_)) {
        if (mode == kLeaving && !quiet) {
            char low[64];
            char high[64];
            std::snprintf(low, sizeof low, "%3.2f", minimum_);
            std::snprintf(high, sizeof high, "%3.2f", maximum_);
            std::string lowText = low;
            std::string highText = high;
            // The bounds are stored-unit numbers, so they go through toDisplay_ to match what the
            // user typed; without a converter 2.5 reads 2.50.
            if (toDisplay_) {
                toDisplay_(lowText);
                toDisplay_(highText);
            }
            xvt_dm_post_error("Value must be between %s and %s", lowText.c_str(), highText.c_str());
        }
        return 0;
    }
    return 1;
}

}  // namespace kestrel
