#pragma once

#include "foundation/observable.h"

namespace kestrel::testing {

// An object that counts its own destruction, for the ownership rules of lists and registries.
class Counted : public Observable {
  public:
    explicit Counted(int* destroyed = nullptr, int id = 0) : destroyed_(destroyed), id_(id) {}
    ~Counted() override {
        if (destroyed_ != nullptr) {
            ++*destroyed_;
        }
    }
    int Id() const { return id_; }

  private:
    int* destroyed_;
    int id_;
};

}  // namespace kestrel::testing
