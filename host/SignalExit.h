#pragma once
// SIGINT and SIGTERM end the server in order. A signal handler may do almost nothing, so it
// only writes a byte into a socket pair; the event loop reads it and calls back from there.

#include <QObject>

#include <functional>

class QSocketNotifier;

namespace kivra::host {

class SignalExit : public QObject {
public:
    // One instance per process; onSignal runs on the event loop after either signal.
    SignalExit(std::function<void()> onSignal, QObject* parent);
    ~SignalExit() override;

private:
    static void handleSignal(int signal);

    std::function<void()> m_onSignal;
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace kivra::host
