// Callback objects: a bound member function or a plain function, copied by value
// and called later, possibly on another thread. Header only, so a program outside the
// library hands its callbacks in the same form.
#pragma once

#include "QelExport.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <typeinfo>
#include <utility>

namespace Vantor {
namespace Infra {

enum : uint32_t {
    TFUNCTION_EMPTY = 0,
    TFUNCTION_MEMBER = 1,
    TFUNCTION_PLAIN = 2,
    TFUNCTION_FIRST_TAG = 16, // kinds from here on are tagged member functions
    TFUNCTION_ANY_TAG = 0xFFFFFFFFu // matches every tagged kind; never called
};

// The calling thread's callback tag (tagged kinds store theirs before each call).
QEL_EXPORT void setCurrentFunctionTag(uint32_t tag);

// Prints the message for a call on an empty or invalid callback.
inline void reportInvalidFunction(uint32_t kind, const char* typeName)
{
    std::printf("FUNCTION_FUNCTION::operator() invalid function type : %u, typeid : %s\n", kind,
                typeName ? typeName : "(null)");
}

template <class R, class... A> class TFunction {
public:
    TFunction() = default;

    // Member function on an object: kind 1, or a tag (16 and above) that is stored as
    // the calling thread's function tag on every call.
    template <class X, class Y>
    TFunction(R (X::*f)(A...), Y* object, uint32_t kind = TFUNCTION_MEMBER)
        : m_object(static_cast<X*>(object)), m_kind(kind), m_typeName(typeid(f).name()), m_invoke(&callMember<X>)
    {
        static_assert(sizeof f <= sizeof m_target, "member function pointer too wide");
        std::memcpy(m_target, &f, sizeof f);
    }

    // Plain function: kind 2.
    TFunction(R (*f)(A...)) // NOLINT: implicit on purpose, like a function pointer
        : m_kind(f ? TFUNCTION_PLAIN : TFUNCTION_EMPTY), m_typeName(typeid(f).name()), m_invoke(&callPlain)
    {
        std::memcpy(m_target, &f, sizeof f);
    }

    R operator()(A... args) const
    {
        if (m_kind == TFUNCTION_MEMBER || m_kind == TFUNCTION_PLAIN)
            return m_invoke(*this, std::forward<A>(args)...);
        if (m_kind >= TFUNCTION_FIRST_TAG && m_kind != TFUNCTION_ANY_TAG) {
            setCurrentFunctionTag(m_kind);
            return m_invoke(*this, std::forward<A>(args)...);
        }
        reportInvalidFunction(m_kind, m_typeName);
        return R();
    }

    bool operator==(const TFunction& o) const
    {
        if (m_kind < TFUNCTION_FIRST_TAG || o.m_kind < TFUNCTION_FIRST_TAG) {
            if (m_kind != o.m_kind)
                return false;
            if (m_kind == TFUNCTION_MEMBER)
                return sameTarget(o) && m_object == o.m_object;
            if (m_kind == TFUNCTION_PLAIN)
                return sameTarget(o);
            return true;
        }
        if (m_kind != o.m_kind && m_kind != TFUNCTION_ANY_TAG && o.m_kind != TFUNCTION_ANY_TAG)
            return false;
        return sameTarget(o) && m_object == o.m_object;
    }
    bool operator!=(const TFunction& o) const { return !(*this == o); }

    bool empty() const { return m_kind == TFUNCTION_EMPTY; }
    uint32_t kind() const { return m_kind; }

private:
    bool sameTarget(const TFunction& o) const { return std::memcmp(m_target, o.m_target, sizeof m_target) == 0; }

    template <class X> static R callMember(const TFunction& f, A... args)
    {
        R (X::*pmf)(A...);
        std::memcpy(&pmf, f.m_target, sizeof pmf);
        return (static_cast<X*>(f.m_object)->*pmf)(std::forward<A>(args)...);
    }

    static R callPlain(const TFunction& f, A... args)
    {
        R (*pf)(A...);
        std::memcpy(&pf, f.m_target, sizeof pf);
        return pf(std::forward<A>(args)...);
    }

    alignas(void*) unsigned char m_target[2 * sizeof(void*)] = {};
    void* m_object = nullptr;
    uint32_t m_kind = TFUNCTION_EMPTY;
    const char* m_typeName = nullptr;
    R (*m_invoke)(const TFunction&, A...) = nullptr;
};

template <class R> using TFunction0 = TFunction<R>;
template <class R, class A1> using TFunction1 = TFunction<R, A1>;
template <class R, class A1, class A2> using TFunction2 = TFunction<R, A1, A2>;
template <class R, class A1, class A2, class A3> using TFunction3 = TFunction<R, A1, A2, A3>;
template <class R, class A1, class A2, class A3, class A4> using TFunction4 = TFunction<R, A1, A2, A3, A4>;
template <class R, class A1, class A2, class A3, class A4, class A5>
using TFunction5 = TFunction<R, A1, A2, A3, A4, A5>;
template <class R, class A1, class A2, class A3, class A4, class A5, class A6>
using TFunction6 = TFunction<R, A1, A2, A3, A4, A5, A6>;

} // namespace Infra
} // namespace Vantor
