#pragma once

#include "ui/resource_dialog.h"

namespace kestrel {

class AttributeValue;
class MessageItem;
class RecordDefaults;

// A resource dialog over an in-memory record: values come from the record, else from the
// defaults source, and confirmed changes go into the defaults source. Without a record it is a
// plain resource dialog; without a defaults source, saving sends the record as it was handed in.
class RecordDialog : public ResourceDialog {
  public:
    static constexpr const char* kNoDefault = "NoDefault";

    RecordDialog(Observable* owner, int32_t rid, Message* record, RecordDefaults* defaults);

    // To the defaults source; 0 (buffer untouched) without one.
    [[nodiscard]] int32_t Set(int32_t code, const std::string& value) override;
    [[nodiscard]] int32_t Get(int32_t code, std::string& buffer) override;
    void LoadValues() override;
    // Without a defaults source: the record's group write. Otherwise the first failure of the
    // defaults source's writes, 0 when all went in.
    Status SaveValues() override;
    Status GetGroup(Message& message) override;
    Status SetGroup(Message& message) override;

    virtual int32_t MatchesItem(int32_t code, const MessageItem* item);
    // The record item that belongs to the code goes to `item` (null when none); the result is
    // its sub-value of the code when the item is another code's, else null. Without a record
    // `item` is left alone.
    virtual const AttributeValue* FindInRecord(int32_t code, const MessageItem*& item);

  protected:
    RecordDefaults* Defaults() const { return defaults_; }

  private:
    Message* record_;
    RecordDefaults* defaults_;
};

}  // namespace kestrel
