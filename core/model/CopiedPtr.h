// CCopiedPtr, the deep-copying owning pointer that lets value types such as
// the voxel document hold heap objects known to them only by declaration.

#ifndef KUBRIX_COPIEDPTR_H
#define KUBRIX_COPIEDPTR_H

#include <cstddef>
#include <memory>
#include <utility>

// An owning pointer that copies what it points to. Lets a class that is
// copied by value own an optional heap object without writing its own copy
// operations: every copy gets its own object, never a shared or dangling one.
//
// How to copy and delete the object is taken where a pointer is handed over,
// so the class that holds it needs only a declaration of T: the voxel
// document holds its meshes without knowing the mesh classes.
template <class T>
class CCopiedPtr {
public:
    CCopiedPtr() = default;
    CCopiedPtr(std::nullptr_t) {}
    template <class U>
    explicit CCopiedPtr(std::unique_ptr<U> p)
    {
        Take(p.release());
    }
    CCopiedPtr(const CCopiedPtr& o) : Ops(o.Ops)
    {
        if (o.P) P = o.Ops->Copy(o.P);
    }
    CCopiedPtr(CCopiedPtr&& o) noexcept : P(o.P), Ops(o.Ops) { o.P = nullptr; }
    ~CCopiedPtr() { reset(); }

    CCopiedPtr& operator=(const CCopiedPtr& o)
    {
        if (this != &o) {
            CCopiedPtr copy(o);
            std::swap(P, copy.P);
            std::swap(Ops, copy.Ops);
        }
        return *this;
    }
    CCopiedPtr& operator=(CCopiedPtr&& o) noexcept
    {
        if (this != &o) {
            reset();
            P = o.P;
            Ops = o.Ops;
            o.P = nullptr;
        }
        return *this;
    }
    template <class U>
    CCopiedPtr& operator=(std::unique_ptr<U> p)
    {
        reset(p.release());
        return *this;
    }
    CCopiedPtr& operator=(std::nullptr_t)
    {
        reset();
        return *this;
    }

    void reset()
    {
        if (P) Ops->Delete(P);
        P = nullptr;
    }
    template <class U>
    void reset(U* p)
    {
        reset();
        Take(p);
    }

    T* get() const { return P; }
    T& operator*() const { return *P; }
    T* operator->() const { return P; }
    explicit operator bool() const { return P != nullptr; }

private:
    struct Operations {
        T* (*Copy)(const T*);
        void (*Delete)(T*);
    };
    template <class U>
    static const Operations* OperationsOf()
    {
        static const Operations ops{[](const T* p) -> T* { return new U(*static_cast<const U*>(p)); },
                                    [](T* p) { delete static_cast<U*>(p); }};
        return &ops;
    }
    template <class U>
    void Take(U* p)
    {
        P = p;
        Ops = OperationsOf<U>();
    }

    T* P = nullptr;
    const Operations* Ops = nullptr;
};

#endif
