#pragma once
// The change signal of an observable model and its published fields: assigning a
// published field notifies every observer (the views redraw). Main thread only.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace vantile::shell {

class ChangeSignal {
public:
    using Observer = std::function<void()>;
    // Keeps the observer subscribed while the token lives.
    using Token = std::shared_ptr<Observer>;

    [[nodiscard]] Token observe(Observer observer) {
        auto token = std::make_shared<Observer>(std::move(observer));
        observers_.push_back(token);
        return token;
    }

    void notify() {
        ++changes_;
        auto observers = observers_;  // an observer may subscribe or unsubscribe
        observers_.clear();
        for (auto& weak : observers) {
            if (auto observer = weak.lock()) {
                observers_.push_back(weak);
                (*observer)();
            }
        }
    }

    // How many changes were announced (a cheap "did anything change" for loops and tests).
    uint64_t changes() const { return changes_; }

private:
    std::vector<std::weak_ptr<Observer>> observers_;
    uint64_t changes_ = 0;
};

template <typename T>
class Published {
public:
    Published(ChangeSignal& signal, T initial, std::function<void(const T&)> onSet = nullptr)
        : signal_(signal), value_(std::move(initial)), onSet_(std::move(onSet)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return value_; }
    const T& operator()() const { return value_; }
    const T* operator->() const { return &value_; }

    // Every assignment announces a change and runs the field's own hook (saving), even
    // when the value is the old one.
    void set(T value) {
        value_ = std::move(value);
        if (onSet_) onSet_(value_);
        signal_.notify();
    }
    Published& operator=(T value) {
        set(std::move(value));
        return *this;
    }
    // Changes the value in place and announces it.
    template <typename F>
    void modify(F&& change) {
        change(value_);
        if (onSet_) onSet_(value_);
        signal_.notify();
    }

private:
    ChangeSignal& signal_;
    T value_;
    std::function<void(const T&)> onSet_;
};

}  // namespace vantile::shell
