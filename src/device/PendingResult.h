#pragma once
// The outcome of something that takes the instrument's time: a command on the device's queue,
// a channel operation, the handshake. Whoever started it connects to finished() (or looks at
// isFinished() first) and reads the outcome from the derived class; nobody waits for it.
//
// Held by std::shared_ptr: the one who started it keeps a reference until it finished and its
// finished() handlers ran, so a caller that only connects a handler need not keep one itself.
// finished() is always emitted from the event loop, never from inside the call that finished it
// (a refusal finishes at once, and its caller has still connected in time).

#include <QObject>

#include <memory>

class PendingResult : public QObject, public std::enable_shared_from_this<PendingResult> {
    Q_OBJECT
public:
    using QObject::QObject;
    bool isFinished() const { return m_finished; }

signals:
    void finished();

protected:
    // Marks it finished (once; later calls do nothing) and emits finished() from the event loop.
    // False when it had finished already.
    bool markFinished();

private:
    bool m_finished = false;
};

// A result with nothing to tell but that it finished (the handshake: its outcome is the state it
// leaves behind).
class PlainResult : public PendingResult {
public:
    using PendingResult::PendingResult;
    void finish() { markFinished(); }
};
