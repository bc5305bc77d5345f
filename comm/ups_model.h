#pragma once

#include <cstdint>
#include <string>

#include "foundation/base_object.h"
#include "foundation/status.h"

namespace kestrel {

namespace class_id {
inline constexpr int32_t kUpsModel = 131;
}  // namespace class_id

// What a UPS of a model can do, from its model code alone: the first three characters decide.
// The console falls back on Capability when the server gives no value. Characters are taken
// as unsigned bytes; a position past the end of the code holds no character, so no predicate
// on it holds.
class UpsModel : public BaseObject {
  public:
    explicit UpsModel(const char* code = nullptr);
    explicit UpsModel(const std::string& code) : code_(code) {}

    int32_t ClassId() const override { return class_id::kUpsModel; }

    virtual bool FirstIs2() const;
    virtual bool FirstIs3() const;
    virtual bool FirstIs4() const;
    virtual bool FirstIs3Or4() const;
    virtual bool FirstIs6() const;
    virtual bool FirstIs7() const;
    virtual bool FirstIs8() const;
    virtual bool FirstIs9() const;
    virtual bool FirstIs0() const;
    virtual bool FirstIs5() const;
    virtual bool ThirdIsD() const;
    virtual bool ThirdIsA() const;
    virtual bool ThirdIsM() const;
    virtual bool ThirdIsI() const;
    virtual bool ThirdIsJ() const;
    virtual bool FirstIs0Or5() const;
    virtual bool Reserved1() const { return false; }
    virtual bool Reserved2() const { return false; }
    // True when configuration id 1 reads "Simple" (any case). Read once per process: a change
    // of the signalling type shows after a restart.
    virtual bool IsSimpleSignalling() const;
    virtual bool SecondAtoP() const;
    virtual bool SecondQtoV() const;
    virtual bool SecondFromW() const;
    // "1", or "0" when the first character is "0" or "5".
    virtual void Not0Or5Text(std::string& buffer) const;
    // The name of the model's family from the configuration (id 400 plus the first character's
    // code), or "Unknown UPS".
    virtual void ModelName(std::string& buffer) const;
    // The character code in decimal, "0" when there is none.
    virtual void FirstCharCode(std::string& buffer) const;
    virtual void ThirdCharCode(std::string& buffer) const;
    // 0 when there is none.
    virtual unsigned char SecondChar() const;
    // Null clears.
    virtual void SetCode(const char* code);
    // Writes the answer for an attribute code into `buffer`; some codes have no answer for
    // some models and leave it as it was. Always 0.
    [[nodiscard]] virtual int32_t Capability(int32_t code, std::string& buffer) const;

    const std::string& Code() const { return code_; }

  private:
    // The character at a position, 0 past the end.
    unsigned char At(std::size_t position) const;

    std::string code_;
};

}  // namespace kestrel
