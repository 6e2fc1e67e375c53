#pragma once
#include <QMutex>

#include <atomic>
#include <utility>

// A value that several threads read and write: every access takes the value's
// own lock, so a reader never sees half a value. update() runs a
// read-modify-write under the same lock.
template <class T>
class LockedValue
{
public:
    LockedValue() = default;
    explicit LockedValue(T initial) : mValue(std::move(initial)) {}
    LockedValue(const LockedValue &) = delete;
    LockedValue &operator=(const LockedValue &) = delete;

    T get() const
    {
        QMutexLocker lock(&mMutex);
        return mValue;
    }
    void set(T value)
    {
        QMutexLocker lock(&mMutex);
        mValue = std::move(value);
    }
    template <class Function>
    auto update(Function &&function)
    {
        QMutexLocker lock(&mMutex);
        return function(mValue);
    }

private:
    mutable QMutex mMutex;
    T mValue{};
};

// A property with a getter of the property's name and a setter, kept in a
// LockedValue (KAVORA_LOCKED_PROPERTY) or in an atomic (KAVORA_ATOMIC_PROPERTY,
// for flags and numbers). Both leave the class in the public section.
#define KAVORA_LOCKED_PROPERTY(Type, name, setter)                                  \
public:                                                                              \
    Type name() const { return m_##name.get(); }                                     \
    void setter(Type value) { m_##name.set(std::move(value)); }                      \
                                                                                     \
private:                                                                             \
    LockedValue<Type> m_##name;                                                      \
                                                                                     \
public:

#define KAVORA_ATOMIC_PROPERTY(Type, name, setter, initial)                          \
public:                                                                              \
    Type name() const { return m_##name.load(); }                                    \
    void setter(Type value) { m_##name.store(value); }                               \
                                                                                     \
private:                                                                             \
    std::atomic<Type> m_##name{initial};                                             \
                                                                                     \
public:
