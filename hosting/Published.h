#pragma once
// Published properties: values that tell their component when a write changes them, so that
// a component's change counter follows everything the page can show. They read and write
// like plain fields (Label1->Caption = "x", std::string s = Edit1->Text, Button1->Left += 8).

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#define KY_VCL_API __attribute__((visibility("default")))

namespace kivra::hosting {

class TComponent;

// Counts one change of the property at address property on its component (nullptr: none).
KY_VCL_API void kyPropertyChanged(TComponent* owner, const void* property);
// The component of a property kept apart from it (see PublishedOwner).
KY_VCL_API void kyKeepFarOwner(const void* property, TComponent* owner);
KY_VCL_API void kyForgetFarOwner(const void* property);
KY_VCL_API TComponent* kyFarOwner(const void* property);

// Where a published value finds its component: the distance from the component to the value,
// which lives inside it (a member, or a member's member such as a font's). Four bytes where a
// pointer takes eight halve a number or a switch, in every control of every live page. A
// value too far from its component for the distance (one made apart from it) has the
// component kept for it in a table instead. It is the first member of its value, so the two
// share an address, under which a far component is kept.
class PublishedOwner {
public:
    explicit PublishedOwner(TComponent* owner)
    {
        if (!owner)
            return;
        const std::ptrdiff_t distance = reinterpret_cast<const char*>(this) - reinterpret_cast<const char*>(owner);
        if (distance != 0 && distance > kFar && distance <= INT32_MAX) {
            m_distance = static_cast<std::int32_t>(distance);
        } else {
            m_distance = kFar;
            kyKeepFarOwner(this, owner);
        }
    }
    PublishedOwner(const PublishedOwner&) = delete;
    PublishedOwner& operator=(const PublishedOwner&) = delete;
    ~PublishedOwner()
    {
        if (m_distance == kFar)
            kyForgetFarOwner(this);
    }
    TComponent* get() const
    {
        if (m_distance == 0)
            return nullptr;
        if (m_distance == kFar)
            return kyFarOwner(this);
        return reinterpret_cast<TComponent*>(const_cast<char*>(reinterpret_cast<const char*>(this)) - m_distance);
    }

private:
    static constexpr std::int32_t kFar = INT32_MIN;
    std::int32_t m_distance = 0;  // 0: no component
};

template <class T>
class Published {
public:
    explicit Published(TComponent* owner, T value = T())
        : m_owner(owner)
        , m_value(std::move(value))
    {
    }
    Published(const Published&) = delete;

    // A write counts only when it changes the value.
    Published& operator=(const T& value)
    {
        if (!(m_value == value)) {
            m_value = value;
            kyPropertyChanged(m_owner.get(), this);
        }
        return *this;
    }
    Published& operator=(T&& value)
    {
        if (!(m_value == value)) {
            m_value = std::move(value);
            kyPropertyChanged(m_owner.get(), this);
        }
        return *this;
    }
    Published& operator=(const Published& other) { return *this = other.m_value; }

    operator const T&() const { return m_value; }
    const T& get() const { return m_value; }

    // Text properties pass where a std::string_view is expected.
    operator std::string_view() const
        requires std::same_as<T, std::string>
    {
        return m_value;
    }
    bool empty() const
        requires std::same_as<T, std::string>
    {
        return m_value.empty();
    }
    std::size_t size() const
        requires std::same_as<T, std::string>
    {
        return m_value.size();
    }
    const char* c_str() const
        requires std::same_as<T, std::string>
    {
        return m_value.c_str();
    }
    void clear()
        requires std::same_as<T, std::string>
    {
        *this = T();
    }

    template <class U>
    Published& operator+=(const U& delta)
        requires requires(T t, const U& u) { t += u; }
    {
        T next = m_value;
        next += delta;
        return *this = std::move(next);
    }
    template <class U>
    Published& operator-=(const U& delta)
        requires requires(T t, const U& u) { t -= u; }
    {
        T next = m_value;
        next -= delta;
        return *this = std::move(next);
    }
    Published& operator++()
        requires std::integral<T>
    {
        return *this = static_cast<T>(m_value + 1);
    }
    Published& operator--()
        requires std::integral<T>
    {
        return *this = static_cast<T>(m_value - 1);
    }
    T operator++(int)
        requires std::integral<T>
    {
        const T old = m_value;
        ++*this;
        return old;
    }
    T operator--(int)
        requires std::integral<T>
    {
        const T old = m_value;
        --*this;
        return old;
    }

    // Compared with whatever the value compares with, so that Tag == 0 is not ambiguous.
    template <class U>
    friend bool operator==(const Published& a, const U& b)
        requires(!std::same_as<U, Published>) && requires(const T& t, const U& u) { t == u; }
    {
        return a.m_value == b;
    }
    friend bool operator==(const Published& a, const Published& b) { return a.m_value == b.m_value; }
    template <class Stream>
    friend Stream& operator<<(Stream& out, const Published& p)
        requires requires(Stream& s, const T& t) { s << t; }
    {
        out << p.m_value;
        return out;
    }
    friend std::string operator+(const Published& a, std::string_view b)
        requires std::same_as<T, std::string>
    {
        return a.m_value + std::string(b);
    }
    friend std::string operator+(std::string_view a, const Published& b)
        requires std::same_as<T, std::string>
    {
        return std::string(a) + b.m_value;
    }
    friend std::string operator+(const Published& a, const char* b)
        requires std::same_as<T, std::string>
    {
        return a.m_value + b;
    }
    friend std::string operator+(const char* a, const Published& b)
        requires std::same_as<T, std::string>
    {
        return a + b.m_value;
    }
    friend std::string operator+(const Published& a, const std::string& b)
        requires std::same_as<T, std::string>
    {
        return a.m_value + b;
    }
    friend std::string operator+(const std::string& a, const Published& b)
        requires std::same_as<T, std::string>
    {
        return a + b.m_value;
    }
    friend std::string operator+(const Published& a, const Published& b)
        requires std::same_as<T, std::string>
    {
        return a.m_value + b.m_value;
    }

private:
    PublishedOwner m_owner;
    T m_value;
};

// A published event: a handler that is called like a function and tested like a pointer.
// Handlers cannot be compared, so every assignment counts as a change, except clearing
// an event that has none. Most events of most controls stay unassigned, so the handler
// lives on the heap only once one is assigned: a pointer, not a whole function object, in
// every control of every live page.
template <class F>
class PublishedEvent {
public:
    explicit PublishedEvent(TComponent* owner)
        : m_owner(owner)
    {
    }
    PublishedEvent(const PublishedEvent&) = delete;

    PublishedEvent& operator=(F handler)
    {
        if (handler || m_handler) {
            if (handler)
                m_handler = std::make_unique<F>(std::move(handler));
            else
                m_handler.reset();
            kyPropertyChanged(m_owner, this);
        }
        return *this;
    }
    PublishedEvent& operator=(std::nullptr_t) { return *this = F(); }
    PublishedEvent& operator=(const PublishedEvent& other) { return *this = other.get(); }

    explicit operator bool() const { return m_handler != nullptr; }
    operator const F&() const { return get(); }
    const F& get() const
    {
        static const F none;
        return m_handler ? *m_handler : none;
    }

    // Calling an event that has no handler raises std::bad_function_call, as calling an
    // empty function does.
    template <class... Args>
    decltype(auto) operator()(Args&&... args) const
    {
        return get()(std::forward<Args>(args)...);
    }

private:
    TComponent* m_owner;
    std::unique_ptr<F> m_handler;
};

}  // namespace kivra::hosting
