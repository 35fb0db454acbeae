// What a use case reports to either front end: success, or the message to
// show (a string-table id), the cause that goes under it and the errno behind
// that cause. The window shows the cause under 詳細, the command line after
// the message.
#pragma once

#include <string>

class CConfFile;

struct Outcome {
    int message = 0;    // Str::...; 0 on success
    std::string cause;  // "/x/dest.conf: No space left on device", a server's words, or ""
    int error = 0;      // the errno behind cause, 0 without one
    // The input a refusal points at (a front end's own field number), 0 for none.
    int field = 0;

    bool Ok() const { return message == 0; }
    static Outcome Success() { return {}; }
    static Outcome Fail(int message, std::string cause = {}, int error = 0) { return {message, std::move(cause), error}; }
    static Outcome Refuse(int message, int field) { return {message, {}, 0, field}; }
    // A change of the store that failed: busy, entry gone, or otherFailure
    // with the system's cause.
    static Outcome FromStore(const CConfFile& store, int otherFailure);
};
