#ifndef KUBRIX_COPIEDPTR_H
#define KUBRIX_COPIEDPTR_H

#include <memory>
#include <utility>

// An owning pointer that copies what it points to. Lets a class that is
// copied by value own an optional heap object without writing its own copy
// operations: every copy gets its own object, never a shared or dangling one.
template <class T>
class CCopiedPtr : public std::unique_ptr<T> {
public:
    CCopiedPtr() = default;
    explicit CCopiedPtr(std::unique_ptr<T> p) : std::unique_ptr<T>(std::move(p)) {}
    CCopiedPtr(const CCopiedPtr& o) : std::unique_ptr<T>(o ? std::make_unique<T>(*o) : nullptr) {}
    CCopiedPtr(CCopiedPtr&&) noexcept = default;
    CCopiedPtr& operator=(const CCopiedPtr& o)
    {
        if (this != &o) this->reset(o ? new T(*o) : nullptr);
        return *this;
    }
    CCopiedPtr& operator=(CCopiedPtr&&) noexcept = default;
    CCopiedPtr& operator=(std::unique_ptr<T> p)
    {
        std::unique_ptr<T>::operator=(std::move(p));
        return *this;
    }
};

#endif
