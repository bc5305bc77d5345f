#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/base_object.h"
#include "foundation/status.h"

namespace kestrel {

class Message;
class Transaction;

namespace class_id {
inline constexpr int32_t kAttributeCheck = 68;
}  // namespace class_id

// What the protocol knows about one server attribute: the UPS command that reads it, a time
// value, a group, whether it may be polled, a state word and the expected length of the UPS's
// answer. Only the pollable flag is read by the client.
class AttributeCheck : public BaseObject {
  public:
    AttributeCheck(int32_t code, const char* command, bool pollable, int32_t timeValue,
                   int32_t group, uint16_t state, int32_t replyLength);
    ~AttributeCheck() override;
    AttributeCheck(const AttributeCheck&) = delete;
    AttributeCheck& operator=(const AttributeCheck&) = delete;

    int32_t ClassId() const override { return class_id::kAttributeCheck; }
    // Same class id and the same attribute code.
    bool IsEqual(const BaseObject* other) const override;
    // Judges the UPS's answer to the command (the transaction's reply): 0 when acceptable,
    // else a failure code; some kinds rewrite the reply as the attribute's value text.
    virtual Status Check(Transaction* transaction, int32_t argument);
    // The first-time report of a record kind: its report code the first time in the process,
    // 3 on later calls, 0 for records without a report. Destroying a record of the kind arms
    // the report again.
    virtual int32_t ReportOnce();

    int32_t Code() const { return code_; }
    const std::string& Command() const { return command_; }
    bool Pollable() const { return pollable_; }
    int32_t TimeValue() const { return timeValue_; }
    int32_t Group() const { return group_; }
    uint16_t State() const { return state_; }
    int32_t ReplyLength() const { return replyLength_; }

  private:
    Status LengthCheck(const Transaction& transaction) const;

    std::string command_;
    int32_t timeValue_;
    int32_t group_;
    int32_t code_;
    bool pollable_;
    uint16_t state_;
    int32_t replyLength_;
};

// One slot per attribute code 0 to 9999, each holding the code's record or nothing.
class AttributeCheckTable {
  public:
    static constexpr int32_t kSlots = 10000;

    AttributeCheckTable();
    virtual ~AttributeCheckTable();
    AttributeCheckTable(const AttributeCheckTable&) = delete;
    AttributeCheckTable& operator=(const AttributeCheckTable&) = delete;

    // The code has a record that may be polled.
    bool IsValid(int32_t code) const;
    // The code has a record.
    bool IsKnown(int32_t code) const;
    // The record of the code, null when there is none.
    const AttributeCheck* Entry(int32_t code) const;
    AttributeCheck* Entry(int32_t code) {
        return const_cast<AttributeCheck*>(std::as_const(*this).Entry(code));
    }
    int32_t EntryCount() const;

    // The message that the next reply is decoded into; not owned.
    void SetCurrent(Message* message) { current_ = message; }
    Message* Current() const { return current_; }

  protected:
    // Empties every slot, then fills in the protocol's records.
    void FillTable();

  private:
    // On the heap: codecs live on small thread stacks too.
    std::vector<std::unique_ptr<AttributeCheck>> entries_;
    Message* current_ = nullptr;
};

}  // namespace kestrel
