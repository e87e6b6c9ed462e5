#pragma once
// Shared pieces of the link tests: prompt and popup services that record, and a wait that
// keeps the event loop running.

#include "shell/publicfun.h"

#include <QElapsedTimer>
#include <QStringList>

struct RecordingPrompts : PromptService {
    QStringList infos;
    void info(const QString &text) override { infos << text; }
    bool askYesNo(const QString &) override { return false; }
};

struct CountingPopup : WaitPopupService {
    int shown = 0, hidden = 0;
    void show() override { ++shown; }
    void hide() override { ++hidden; }
};

// Installs both services for the lifetime of a test.
struct InstalledServices {
    RecordingPrompts prompts;
    CountingPopup popup;
    InstalledServices() {
        SetPromptService(&prompts);
        SetWaitPopupService(&popup);
    }
    ~InstalledServices() {
        SetPromptService(nullptr);
        SetWaitPopupService(nullptr);
    }
};

template <class Pred> bool WaitUntil(Pred done, int timeoutMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        DelayPumping(5);
    }
    return true;
}
