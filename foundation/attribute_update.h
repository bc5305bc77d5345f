#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/base_object.h"
#include "foundation/object_list.h"

namespace kestrel {

// One attribute code with its value text (which may be absent).
class AttributeValue : public BaseObject {
  public:
    AttributeValue(int32_t code, const char* text);
    AttributeValue(int32_t code, const std::string& text);
    AttributeValue(int32_t code, int32_t number);
    AttributeValue(const AttributeValue&) = default;
    AttributeValue& operator=(const AttributeValue&) = default;

    int32_t ClassId() const override { return class_id::kAttributeValue; }
    // Same class id and the same code; the texts are not compared.
    bool IsEqual(const BaseObject* other) const override;

    // The text, or null when absent.
    const char* Text() const { return text_ ? text_->c_str() : nullptr; }
    int32_t Code() const { return code_; }
    // kNotResolved and no change for an absent text; else stores a copy and returns 0.
    [[nodiscard]] int32_t SetText(const char* text);

  private:
    std::optional<std::string> text_;
    int32_t code_;
};

// What observers receive: a sequence number, an attribute code with its value text, and
// sub-values in the order they were added. Updates are never shared between threads: one that
// crosses threads is copied and the copy is deleted by its receiver.
class AttributeUpdate : public BaseObject {
  public:
    AttributeUpdate(int32_t code, const char* text);
    AttributeUpdate(int32_t code, const std::string& text);
    AttributeUpdate(int32_t code, int32_t number);
    // A deep copy that keeps the source's sequence number.
    AttributeUpdate(const AttributeUpdate& other);
    AttributeUpdate& operator=(const AttributeUpdate&) = delete;
    ~AttributeUpdate() override;

    int32_t ClassId() const override { return class_id::kAttributeUpdate; }
    // Same class id and the same attribute code.
    bool IsEqual(const BaseObject* other) const override;

    const char* GetValue() const { return value_.Text(); }
    int32_t Code() const { return value_.Code(); }
    uint32_t Sequence() const { return sequence_; }
    const AttributeValue& Value() const { return value_; }
    AttributeValue& Value() { return value_; }
    const ObjectList& SubValues() const { return subValues_; }

    // The text of the first sub-value with the code, null when there is none.
    const char* FindSubValue(int32_t code) const;
    // Replaces the text of the sub-value with the code, or appends one; kNotResolved for an absent
    // text.
    [[nodiscard]] int32_t SetSubValue(int32_t code, const char* text);
    [[nodiscard]] int32_t SetSubValue(int32_t code, int32_t number);
    // Appends a sub-value without looking for one with the same code; an absent text adds none.
    void AddSubValue(int32_t code, const char* text);
    void AppendSubValue(std::unique_ptr<AttributeValue> value);

  private:
    AttributeValue* FindSub(int32_t code) const;

    uint32_t sequence_;
    AttributeValue value_;
    ObjectList subValues_;
};

}  // namespace kestrel
