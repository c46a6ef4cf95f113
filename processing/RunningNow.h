#pragma once
// What hosted code the server's thread runs now: the app, the form, the component and the
// event. Kept in fixed buffers, so that marking costs a few short copies per call and no
// allocation, and so that the watchdog can read it from its own thread while the server's
// thread is stuck inside that very call.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kivra::processing {

// Marks one call into hosted code for as long as it lives; calls nest, and the innermost wins
// until it ends, when the outer one is marked again.
class RunningScope {
public:
    RunningScope(std::string_view app, std::string_view form, std::string_view component, std::string_view event);
    ~RunningScope();
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;

    // The texts as published, each cut to its buffer.
    using Fields = std::array<std::array<char, 96>, 4>;

private:
    RunningScope* m_outer;
    // Copies, for the outer call is marked again once an inner one ends: the texts a caller
    // hands over may be temporaries that are gone by then.
    Fields m_fields{};
};

// The numbered message of a page being answered (its instance handle "i" and its number "q"),
// for as long as it lives: should it stop the server, the page's copy sent again is known.
class NumberedMessageScope {
public:
    NumberedMessageScope(std::int64_t handle, std::int64_t number);
    ~NumberedMessageScope();
    NumberedMessageScope(const NumberedMessageScope&) = delete;
    NumberedMessageScope& operator=(const NumberedMessageScope&) = delete;

private:
    std::int64_t m_outerHandle;
    std::int64_t m_outerNumber;
};

// What runs now: the innermost call's texts (empty when none) and the numbered message being
// answered (zeros when none). Safe to call from any thread.
struct RunningCall {
    std::string app;
    std::string form;
    std::string component;
    std::string event;
    std::int64_t handle = 0;
    std::int64_t number = 0;

    bool hosted() const { return !app.empty() || !event.empty(); }
};
RunningCall runningCall();

// "app demo, form Form1, component button1, event onclick", or a text saying that no hosted
// code runs. Safe to call from any thread.
std::string describeRunning();
std::string describeCall(const RunningCall& call);

}  // namespace kivra::processing
