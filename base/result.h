#pragma once
// A value or the reason why there is none. Used where the caller decides what the host sees.
#include <QString>
#include <optional>
#include <utility>

template <typename T> struct Result {
    std::optional<T> value;
    QString error;

    static Result ok(T v) { return Result{std::move(v), {}}; }
    static Result fail(QString why) { return Result{std::nullopt, std::move(why)}; }
    explicit operator bool() const { return value.has_value(); }
    const T& operator*() const { return *value; }
    T& operator*() { return *value; }
    const T* operator->() const { return &*value; }
};

// Success or a readable reason.
struct Status {
    bool ok = true;
    QString error;
    static Status success() { return {}; }
    static Status failure(QString why) { return Status{false, std::move(why)}; }
    explicit operator bool() const { return ok; }
};
