/*
 * Checks how observers are registered by code and how an update reaches those listed for its code.
 * The first Register creates the subject's registry, which holds one list of observers for each
 * code; Notify walks the list that matches the update, and Unregister takes an observer off it. A
 * list that becomes empty stays in the registry, which affects later answers and the order of
 * codes. Several tests change the registry from inside a notification, using an observer that runs
 * a given action.
 */
#include "foundation/observable.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "foundation/attribute_update.h"
#include "foundation/status.h"
#include "tests/foundation/counting.h"

namespace kestrel {
namespace {

// Records every update it is handed, and can run an action from inside Notify.
class Recorder : public Observable {
  public:
    // Without a log the recorder just counts calls; with one it appends its id, so recorders
    // sharing a log show the order in which they were called.
    explicit Recorder(std::vector<int>* log = nullptr, int id = 0) : log_(log), id_(id) {}
    int32_t Notify(AttributeUpdate* update) override {
        ++calls;
        lastCode = update->Code();
        if (log_ != nullptr) {
            log_->push_back(id_);
        }
        // Runs after the call is recorded, so an observer whose action unregisters it still
        // appears in the log for this walk.
        if (onNotify) {
            onNotify();
        }
        return 0;
    }
    int calls = 0;
    int32_t lastCode = -1;
    std::function<void()> onNotify;

  private:
    std::vector<int>* log_;
    int id_;
};

TEST(ObservableTest, DuplicateRegistrationGives67AndKeepsOneEntry) {
    Observable subject;
    Recorder observer;
    EXPECT_EQ(subject.Register(210, &observer), status::kOk);
    EXPECT_EQ(subject.Register(210, &observer), status::kAlreadyRegistered);
    EXPECT_EQ(subject.Register(207, &observer), status::kOk);
    ASSERT_NE(subject.Registry(), nullptr);
    // CountFor gives the observers of one code, while List()->Count() gives the number of codes:
    // 210 with one observer, plus 207, makes 1 and 2.
    EXPECT_EQ(subject.Registry()->CountFor(210), 1);
    EXPECT_EQ(subject.Registry()->List()->Count(), 2);

    AttributeUpdate update(210, "8");
    EXPECT_EQ(0, subject.Notify(&update));
    EXPECT_EQ(observer.calls, 1);
}

TEST(ObservableTest, UnregisterResults) {
    Observable untouched;
    Recorder observer, stranger;
    // Unregistering at a subject that never had an observer succeeds and does not create a
    // registry.
    EXPECT_EQ(untouched.Unregister(210, &observer), status::kOk);
    EXPECT_EQ(untouched.Registry(), nullptr);

    Observable subject;
    EXPECT_EQ(0, subject.Register(210, &observer));
    EXPECT_EQ(subject.Unregister(999, &observer), status::kBadHeader);
    // A code that has a list answers kOk even if the observer is not on it; kBadHeader is for a
    // code without a list, such as 999 above.
    EXPECT_EQ(subject.Unregister(210, &stranger), status::kOk);
    EXPECT_EQ(subject.Unregister(210, &observer), status::kOk);
    EXPECT_EQ(subject.Registry()->CountFor(210), 0);
    // An emptied code keeps its list.
    EXPECT_EQ(subject.Registry()->List()->Count(), 1);
    // Because the empty list for 210 remains, leaving a second time gives kOk and not kBadHeader.
    EXPECT_EQ(subject.Unregister(210, &observer), status::kOk);
}

TEST(ObservableTest, NotifyReachesOnlyTheCodesObserversInRegistrationOrder) {
    std::vector<int> order;
    Recorder first(&order, 1), second(&order, 2), third(&order, 3), other(&order, 9);
    Observable subject;
    // The recorder with id 2 is registered before the one with id 1, so the expected 2, 1, 3 can
    // come only from the order of registration. Id 9 watches 207 and must not appear.
    EXPECT_EQ(0, subject.Register(210, &second));
    EXPECT_EQ(0, subject.Register(210, &first));
    EXPECT_EQ(0, subject.Register(207, &other));
    EXPECT_EQ(0, subject.Register(210, &third));

    AttributeUpdate update(210, "1");
    EXPECT_EQ(subject.Notify(&update), status::kOk);
    EXPECT_EQ(order, (std::vector<int>{2, 1, 3}));

    order.clear();
    // An update for a code that nobody registered is no error: it answers kOk and calls nobody.
    // The same holds below for a subject without any registration.
    AttributeUpdate unknown(4242, "x");
    EXPECT_EQ(subject.Notify(&unknown), status::kOk);
    EXPECT_TRUE(order.empty());

    Observable empty;
    EXPECT_EQ(empty.Notify(&update), status::kOk);
}

TEST(ObservableTest, DestroyingTheSubjectDeletesNoObserver) {
    int destroyed = 0;
    // Both observers are on the stack and outlive the subject. The first is listed under two
    // codes, so a subject that deleted its observers would delete it twice.
    testing::Counted a(&destroyed), b(&destroyed);
    {
        Observable subject;
        EXPECT_EQ(0, subject.Register(1, &a));
        EXPECT_EQ(0, subject.Register(1, &b));
        EXPECT_EQ(0, subject.Register(2, &a));
    }
    EXPECT_EQ(destroyed, 0);
}

TEST(ObservableTest, ForEachCodeCopiesTheCodesInOrder) {
    Recorder observer;
    Observable source;
    EXPECT_EQ(0, source.Register(7008, &observer));
    EXPECT_EQ(0, source.Register(210, &observer));
    EXPECT_EQ(0, source.Register(207, &observer));

    // Overrides Register to write down what it is given, so the calls that ForEachCode makes on
    // its target can be compared.
    class CodeLog : public Observable {
      public:
        int32_t Register(int32_t code, Observable* who) override {
            codes.push_back(code);
            observers.push_back(who);
            return 0;
        }
        std::vector<int32_t> codes;
        std::vector<Observable*> observers;
    } target;
    Recorder argument;
    // Registers the argument at the target once for each code of the source. The source's own
    // observers are not passed on, and the codes come in the order of their first registration,
    // not sorted.
    EXPECT_EQ(source.Registry()->ForEachCode(&target, &argument), status::kOk);
    EXPECT_EQ(target.codes, (std::vector<int32_t>{7008, 210, 207}));
    EXPECT_EQ(target.observers, (std::vector<Observable*>(3, &argument)));
}

TEST(ObservableTest, ObservedCodesLeaveOutCodesWhoseObserversAllLeft) {
    Recorder a, b;
    Observable source;
    EXPECT_EQ(0, source.Register(7008, &a));
    EXPECT_EQ(0, source.Register(210, &a));
    EXPECT_EQ(0, source.Register(210, &b));
    EXPECT_EQ(0, source.Register(207, &b));
    EXPECT_EQ(0, source.Unregister(7008, &a));
    EXPECT_EQ(0, source.Unregister(210, &a));
    // Code 7008 has lost its one observer and is left out; 210 has lost one of two and stays.
    EXPECT_EQ(source.Registry()->ObservedCodes(), (std::vector<int32_t>{210, 207}));
    EXPECT_EQ(0, source.Register(7008, &b));  // the code's old list serves again, in its old place
    EXPECT_EQ(source.Registry()->ObservedCodes(), (std::vector<int32_t>{7008, 210, 207}));
}

TEST(ObservableTest, ObserverMayUnregisterItselfOrOthersDuringNotify) {
    std::vector<int> order;
    Observable subject;
    Recorder first(&order, 1), second(&order, 2), third(&order, 3);
    EXPECT_EQ(0, subject.Register(210, &first));
    EXPECT_EQ(0, subject.Register(210, &second));
    EXPECT_EQ(0, subject.Register(210, &third));
    // The first removes itself and the third; the third must not be called in this walk.
    first.onNotify = [&] {
        EXPECT_EQ(0, subject.Unregister(210, &first));
        EXPECT_EQ(0, subject.Unregister(210, &third));
    };
    AttributeUpdate update(210, "1");
    EXPECT_EQ(0, subject.Notify(&update));
    // The walk has to go on to the second observer although the entry it stood on was removed
    // during the call.
    EXPECT_EQ(order, (std::vector<int>{1, 2}));

    order.clear();
    EXPECT_EQ(0, subject.Notify(&update));
    // Both removals last beyond the walk, so the next update reaches the second observer alone.
    EXPECT_EQ(order, (std::vector<int>{2}));
}

TEST(ObservableTest, ObserverMayRegisterNewCodesDuringNotify) {
    Observable subject;
    Recorder first, late;
    EXPECT_EQ(0, subject.Register(210, &first));
    // Code 211 has no list yet, so this adds one to the registry while the walk for 210 is still
    // under way. Code 210 is notified once here, since a repeat would get kAlreadyRegistered.
    first.onNotify = [&] { EXPECT_EQ(0, subject.Register(211, &late)); };
    AttributeUpdate update(210, "1");
    EXPECT_EQ(0, subject.Notify(&update));
    AttributeUpdate next(211, "2");
    EXPECT_EQ(0, subject.Notify(&next));
    EXPECT_EQ(late.calls, 1);
    EXPECT_EQ(late.lastCode, 211);
}

TEST(ObserverListTest, AddUsesEqualityAndRegisterIsInert) {
    Recorder a, b, stranger;
    // A list is created together with its first observer, which is why the count is 1 before any
    // Add.
    ObserverList list(210, &a);
    EXPECT_EQ(list.ClassId(), 24);
    EXPECT_EQ(list.Code(), 210);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Add(&a), status::kAlreadyRegistered);
    EXPECT_EQ(list.Add(&b), status::kOk);
    // A code list has no registry of its own: registering at it, even for its own code, makes
    // nobody an observer, and unregistering takes nobody off it.
    EXPECT_EQ(0, list.Register(210, &stranger));
    EXPECT_EQ(0, list.Register(1, &stranger));
    EXPECT_EQ(0, list.Unregister(210, &a));
    EXPECT_EQ(list.Registry(), nullptr);
    EXPECT_EQ(list.Count(), 2);
    AttributeUpdate update(210, "1");
    EXPECT_EQ(0, list.Notify(&update));
    EXPECT_EQ(stranger.calls, 0);
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(list.Remove(&b), status::kOk);
    // Removing an observer that is no longer listed also answers kOk and leaves the count alone.
    EXPECT_EQ(list.Remove(&b), status::kOk);
    EXPECT_EQ(list.Count(), 1);
}

}  // namespace
}  // namespace kestrel
