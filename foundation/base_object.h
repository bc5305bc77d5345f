#pragma once

#include <cstdint>

namespace kestrel {

// The root of the class tree: a status word, a class id and an equality test.
class BaseObject {
  public:
    BaseObject() = default;
    BaseObject(const BaseObject&) = default;
    BaseObject& operator=(const BaseObject&) = default;
    virtual ~BaseObject() = default;

    // 1 unless a class says otherwise; objects of different ids are never equal where a class
    // compares them.
    virtual int32_t ClassId() const { return 1; }
    // Identity unless a class says otherwise.
    virtual bool IsEqual(const BaseObject* other) const { return other == this; }

    // 0 while healthy, else the status code of the last failure.
    int32_t StatusWord() const { return status_; }
    void SetStatus(int32_t status) { status_ = status; }

  protected:
    int32_t status_ = 0;
};

// Class ids of the foundation classes.
namespace class_id {
inline constexpr int32_t kAttributeValue = 3;
inline constexpr int32_t kObserverList = 24;
inline constexpr int32_t kAttributeUpdate = 34;
inline constexpr int32_t kTimedUpdate = 35;
inline constexpr int32_t kLockedFile = 40;
inline constexpr int32_t kSchemaItem = 45;
inline constexpr int32_t kObjectListNode = 62;
inline constexpr int32_t kNamePair = 97;
inline constexpr int32_t kTimerEntry = 100;
}  // namespace class_id

}  // namespace kestrel
