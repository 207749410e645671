#pragma once

#include <QString>

namespace pixvane {

// The outcome of an operation that can fail: success, or a message that says
// what failed and why. Engine and batch functions return this instead of
// throwing.
struct Result {
    bool ok = true;
    QString message;

    static Result success() { return {}; }
    static Result failure(QString why) { return {false, std::move(why)}; }

    explicit operator bool() const { return ok; }
};

} // namespace pixvane
