#pragma once
// Shared pieces of the link tests: prompt and popup services that record, and a wait that
// keeps the event loop running.

#include "base/Helpers.h"
#include "support/Wait.h"

#include <QElapsedTimer>
#include <QStringList>

struct RecordingPrompts : PromptService {
    QStringList infos;
    void info(const QString &text) override { infos << text; }
    bool askYesNo(const QString &) override { return false; }
};

struct CountingPopup : BusyPopupService {
    int shown = 0, hidden = 0;
    void show() override { ++shown; }
    void hide() override { ++hidden; }
};

// Installs both services for the lifetime of a test.
struct InstalledServices {
    RecordingPrompts prompts;
    CountingPopup popup;
    InstalledServices() {
        setPromptService(&prompts);
        setBusyPopupService(&popup);
    }
    ~InstalledServices() {
        setPromptService(nullptr);
        setBusyPopupService(nullptr);
    }
};

template <class Pred> bool waitUntil(Pred done, int timeoutMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        waitProcessingEvents(5);
    }
    return true;
}
