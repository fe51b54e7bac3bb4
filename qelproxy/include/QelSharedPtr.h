// Reference-counted shared pointer for objects shared between threads; header only, so a
// program outside the library shares pointers with it without any export.
#pragma once

#include <atomic>
#include <typeinfo>
#include <utility>

namespace Vantor {
namespace Memory {

class sp_counted_base {
public:
    // The count starts at 1 because the block is created by the handle that first owns the
    // pointee, so no add_ref follows construction.
    sp_counted_base() : m_useCount(1) {}
    virtual ~sp_counted_base() = default;
    sp_counted_base(const sp_counted_base&) = delete;
    sp_counted_base& operator=(const sp_counted_base&) = delete;

    virtual void dispose() = 0; // release the pointee
    // Frees the block itself; it runs only after dispose has released the pointee.
    virtual void destroy() { delete this; }
    virtual void* get_deleter(const std::type_info& ti) = 0;

    // Relaxed order is enough here: a new reference is always copied from a live one, so the count
    // cannot reach zero at the same moment.
    void add_ref() { m_useCount.fetch_add(1, std::memory_order_relaxed); }
    void release()
    {
        // fetch_sub returns the old value, so 1 means this was the last reference; acq_rel makes
        // every other owner's writes visible before dispose deletes the pointee.
        if (m_useCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            dispose();
            destroy();
        }
    }
    // Only a snapshot; other threads may change it right after it is read.
    int use_count() const { return m_useCount.load(std::memory_order_acquire); }

private:
    std::atomic<int> m_useCount;
};

template <class T>
class sp_counted_impl_p : public sp_counted_base {
public:
    explicit sp_counted_impl_p(T* p) : m_px(p) {}
    // Deletes through the type the handle was built with, not the TSharedPtr's element type.
    void dispose() override { delete m_px; }
    void* get_deleter(const std::type_info&) override { return nullptr; }

private:
    T* m_px;
};

template <class P, class D>
class sp_counted_impl_pd : public sp_counted_base {
public:
    sp_counted_impl_pd(P p, D d) : m_ptr(p), m_deleter(d) {}
    void dispose() override { m_deleter(m_ptr); }
    // Gives the stored deleter only when asked for exactly type D, otherwise null; a block built
    // without a deleter always answers null.
    void* get_deleter(const std::type_info& ti) override { return ti == typeid(D) ? &m_deleter : nullptr; }

private:
    P m_ptr;
    D m_deleter;
};

// The count handle: one pointer to a count block, null for an empty pointer.
class sp_counted_handle {
public:
    sp_counted_handle() : m_pi(nullptr) {}
    template <class Y>
    explicit sp_counted_handle(Y* p) : m_pi(nullptr)
    {
        // If the count block cannot be allocated, the pointer already handed over is deleted
        // before the exception goes on, so it does not leak.
        try {
            m_pi = new sp_counted_impl_p<Y>(p);
        } catch (...) {
            delete p;
            throw;
        }
    }
    template <class P, class D>
    sp_counted_handle(P p, D d) : m_pi(nullptr)
    {
        try {
            m_pi = new sp_counted_impl_pd<P, D>(p, d);
        } catch (...) {
            // As above: the deleter frees the pointer when the block cannot be made.
            d(p);
            throw;
        }
    }
    sp_counted_handle(const sp_counted_handle& o) : m_pi(o.m_pi)
    {
        if (m_pi)
            m_pi->add_ref();
    }
    sp_counted_handle& operator=(const sp_counted_handle& o)
    {
        if (o.m_pi != m_pi) {
            // Takes the new reference before dropping the old one: if o lives inside the object
            // the old block owns, releasing first could destroy o before m_pi is read from it.
            if (o.m_pi)
                o.m_pi->add_ref();
            if (m_pi)
                m_pi->release();
            m_pi = o.m_pi;
        }
        return *this;
    }
    ~sp_counted_handle()
    {
        if (m_pi)
            m_pi->release();
    }
    void swap(sp_counted_handle& o) { std::swap(m_pi, o.m_pi); }
    // 0 for an empty handle.
    int use_count() const { return m_pi ? m_pi->use_count() : 0; }
    void* get_deleter(const std::type_info& ti) const { return m_pi ? m_pi->get_deleter(ti) : nullptr; }
    // Compares count blocks, not the pointers they guard.
    bool operator==(const sp_counted_handle& o) const { return m_pi == o.m_pi; }

private:
    sp_counted_base* m_pi;
};

template <class T>
class TSharedPtr {
public:
    typedef T element_type;

    TSharedPtr() : m_px(nullptr) {}
    // Takes a newly created object (deleted when the count block cannot be made).
    template <class Y>
    explicit TSharedPtr(Y* p) : m_px(p), m_pn(p) {}
    // The deleter is called on the pointer instead of deleting it.
    template <class Y, class D>
    TSharedPtr(Y* p, D d) : m_px(p), m_pn(p, d) {}
    TSharedPtr(const TSharedPtr& o) = default;
    template <class Y>
    TSharedPtr(const TSharedPtr<Y>& o) : m_px(o.m_px), m_pn(o.m_pn) {}
    // Shares o's count block but points at p (for casts).
    template <class Y>
    TSharedPtr(const TSharedPtr<Y>& o, T* p) : m_px(p), m_pn(o.m_pn) {}

    TSharedPtr& operator=(const TSharedPtr& o)
    {
        m_px = o.m_px;
        // All counting is done by the handle's own assignment.
        m_pn = o.m_pn;
        return *this;
    }
    template <class Y>
    TSharedPtr& operator=(const TSharedPtr<Y>& o)
    {
        m_px = o.m_px;
        m_pn = o.m_pn;
        return *this;
    }

    // Swapping with a temporary releases the old block when the temporary dies, after this pointer
    // already holds its new state.
    void reset() { TSharedPtr().swap(*this); }
    template <class Y>
    void reset(Y* p)
    {
        TSharedPtr(p).swap(*this);
    }
    void swap(TSharedPtr& o)
    {
        std::swap(m_px, o.m_px);
        m_pn.swap(o.m_pn);
    }

    T* get() const { return m_px; }
    T* operator->() const { return m_px; }
    T& operator*() const { return *m_px; }
    // Tests the stored pointer, not the block: an aliasing pointer made with a null p over a live
    // block is false.
    explicit operator bool() const { return m_px != nullptr; }
    int use_count() const { return m_pn.use_count(); }
    template <class D>
    D* get_deleter() const
    {
        return static_cast<D*>(m_pn.get_deleter(typeid(D)));
    }

private:
    template <class Y>
    friend class TSharedPtr;
    T* m_px;
    sp_counted_handle m_pn;
};

template <class T, class U>
bool operator==(const TSharedPtr<T>& a, const TSharedPtr<U>& b)
{
    // Compares stored pointers; two pointers into one block that point at different objects
    // compare unequal.
    return a.get() == b.get();
}
template <class T, class U>
bool operator!=(const TSharedPtr<T>& a, const TSharedPtr<U>& b)
{
    return a.get() != b.get();
}
template <class T, class U>
bool operator<(const TSharedPtr<T>& a, const TSharedPtr<U>& b)
{
    return a.get() < b.get();
}

template <class T, class U>
TSharedPtr<T> staticPointerCast(const TSharedPtr<U>& p)
{
    // No check is made; the result shares p's block, so the object lives as long as either pointer
    // does.
    return TSharedPtr<T>(p, static_cast<T*>(p.get()));
}
template <class T, class U>
TSharedPtr<T> dynamicPointerCast(const TSharedPtr<U>& p)
{
    T* q = dynamic_cast<T*>(p.get());
    // A failed cast gives an empty pointer that shares no block, so its use_count is 0.
    return q ? TSharedPtr<T>(p, q) : TSharedPtr<T>();
}

} // namespace Memory
} // namespace Vantor
